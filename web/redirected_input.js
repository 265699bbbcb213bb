// Redirected standard input: the bytes of a file (read a chunk at a time while the program runs,
// so the program starts at once, however long the file) or of the text box.  A read copies what
// is there (copyTo); when nothing is, load() waits for the next chunk.  A file is read on threads
// of its own (workers, file_reader.js), so the browser's reading of it overlaps the program,
// which runs on the page's thread or on its own (program_worker.js, taking the chunks with a
// ChunkInput).
import { ChunkReader, READ_AHEAD, StreamReader } from './file_chunks.js';

const NOTHING = new Uint8Array(0);

// Copies the bytes of source from `from` on, as many as room allows, to target at `at`; the
// count.  (A read makes one view of its part, or none: a read costs little however many come.)
export function copyPart(source, from, target, at, room) {
  const n = Math.min(source.length - from, room);
  target.set(from === 0 && n === source.length ? source : source.subarray(from, from + n), at);
  return n;
}

// Each input's copyTo(target, at, room) copies to target at `at` what it has, at most room
// bytes, and gives the count: 0 at the end, -1 when it has to load() what comes next first.
export class BytesInput {
  constructor(bytes) {
    this.bytes = bytes;
    this.size = bytes.length;
    this.position = 0;
    this.waitedMs = 0;
  }

  copyTo(target, at, room) {
    if (this.position >= this.size) return 0;
    const n = copyPart(this.bytes, this.position, target, at, room);
    this.position += n;
    return n;
  }
}

// The file readers' threads (workers, file_reader.js), the page's for all its runs: a file's
// chunks are read on them in turn, side by side.  Where a worker fails (its script could not be
// loaded), its reads and all after them are made on the page's thread.
export class ReaderThreads {
  constructor(count) {
    this.workers = Array.from({ length: count },
      () => new Worker(new URL('./file_reader.js', import.meta.url), { type: 'module' }));
    this.inFlight = 2 * count;
    this.asked = new Map();  // the reads asked for and not answered, by id
    this.lastId = 0;
    this.answered = 0;       // reads answered by the workers
    this.failed = false;
    const answer = ({ data }) => {
      const read = this.asked.get(data.id);
      if (read === undefined) return;
      this.asked.delete(data.id);
      ++this.answered;
      if (data.error === undefined) read.resolve(data.buffer);
      else read.reject(new Error(data.error));
    };
    const fail = () => {
      this.failed = true;
      for (const read of this.asked.values()) read.resolve(read.here());
      this.asked.clear();
    };
    for (const worker of this.workers) {
      worker.onmessage = answer;
      worker.onerror = fail;
    }
  }

  // What reads file's slices on these threads, from now on.
  readSlices(file) {
    for (const worker of this.workers) worker.postMessage({ file });
    let turn = 0;
    return (start, end) => {
      const here = () => file.slice(start, end).arrayBuffer();
      if (this.failed) return here();
      return new Promise((resolve, reject) => {
        const id = ++this.lastId;
        this.asked.set(id, { resolve, reject, here });
        this.workers[turn++ % this.workers.length].postMessage({ id, start, end });
      });
    };
  }
}

// The taking side of a file read in chunks: the chunks (or the error) delivered in order with
// deliver(result), the bytes taken by copyTo; onTaken(end) hears of each chunk taken, end being
// where it ends in the file.
export class ChunkInput {
  constructor(size, onTaken) {
    this.size = size;
    this.position = 0;     // bytes taken
    this.chunk = NOTHING;  // the chunk being read, from position on at chunkAt
    this.chunkAt = 0;
    this.chunkEnd = 0;     // the end of the chunk being read in the file
    this.arrived = [];     // the chunks (or the error) delivered and not yet read
    this.onArrival = null;
    this.waitedMs = 0;     // the time the reads waited for chunks
    this.onTaken = onTaken;
  }

  deliver(result) {
    this.arrived.push(result);
    const waiting = this.onArrival;
    this.onArrival = null;
    waiting?.();
  }

  copyTo(target, at, room) {
    if (this.chunkAt >= this.chunk.length) return this.position >= this.size ? 0 : -1;
    const n = copyPart(this.chunk, this.chunkAt, target, at, room);
    this.chunkAt += n;
    this.position += n;
    return n;
  }

  // Rejects when the file cannot be read (it was changed or removed since it was chosen).
  async load() {
    const started = performance.now();
    let result;
    try {
      if (this.arrived.length === 0) await new Promise((resolve) => { this.onArrival = resolve; });
      result = this.arrived.shift();
    } finally {
      this.waitedMs += performance.now() - started;
    }
    if (result.error !== undefined) throw new Error(result.error);
    this.chunk = new Uint8Array(result.buffer);
    this.chunkAt = 0;
    this.chunkEnd += this.chunk.length;
    this.onTaken(this.chunkEnd);
  }
}

// What reads a file's chunks for a taker: as its stream on this thread where streamed (and the
// file is a Blob), else on the reader threads where there are threads and the file is a Blob
// (which a worker can be given), else in chunks on this thread.
export function chunkReader(file, threads, deliver, streamed = false) {
  if (streamed && file instanceof Blob) return new StreamReader(file, deliver);
  return new ChunkReader(file, deliver, threads !== null && file instanceof Blob
    ? { readSlice: threads.readSlices(file), inFlight: threads.inFlight } : {});
}

export class FileInput extends ChunkInput {
  // threads: the page's ReaderThreads, or null to read on the page's thread (so is anything
  // that is not a Blob, which a worker cannot be given).
  constructor(file, threads) {
    super(file.size, (end) => this.reader.allow(end + READ_AHEAD));
    this.reader = chunkReader(file, threads, (result) => this.deliver(result));
  }

  // The run has ended: nothing more is read.
  close() { this.reader.stop(); }
}
