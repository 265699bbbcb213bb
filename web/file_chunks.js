// A file's bytes a chunk at a time, delivered in order.
// The first chunk is small, so that the program starts at once; each one after it is four times
// as long as the one before, up to MAX_CHUNK.  Up to inFlight chunks are read side by side from
// the start (on the reader threads, each on its own: a browser reads a few pieces at once faster
// than one after the other), and none past the end that the reader allows (so the memory held
// stays bounded).
export const FIRST_CHUNK = 64 << 10;
export const MAX_CHUNK = 8 << 20;
// How far past the chunk being read the reader may go.
export const READ_AHEAD = 64 << 20;

const CHANGED = 'it has changed since it was chosen';

// What a failed read says: its message, or its name where the message is empty.
export const messageOf = (e) => String(e?.message || e?.name || e);

// A reader that reads no further than the end its taker allows, which allow(end) moves on.
class BoundedReader {
  constructor() { this.allowed = READ_AHEAD; }

  allow(end) {
    if (end <= this.allowed) return;
    this.allowed = end;
    this.readMore();
  }
}

export class ChunkReader extends BoundedReader {
  // deliver({ buffer }) gets each chunk (an ArrayBuffer) in order, or deliver({ error }) the
  // message of a failed read (the file was changed or removed since it was chosen), after which
  // nothing more comes.  readSlice(start, end) reads the bytes from start to end (a promise of
  // an ArrayBuffer): by default on this thread.
  constructor(file, deliver, { readSlice = (start, end) => file.slice(start, end).arrayBuffer(),
    inFlight = 3 } = {}) {
    super();
    this.file = file;
    this.deliver = deliver;
    this.readSlice = readSlice;
    this.inFlight = inFlight;
    this.requested = 0;         // the end of the chunks asked for
    this.chunkSize = FIRST_CHUNK;
    this.coming = [];           // the reads asked for, in order
    this.delivering = false;
    this.stopped = false;
    this.pump();
  }

  readMore() { this.pump(); }

  stop() {
    this.stopped = true;
    this.coming.length = 0;
  }

  pump() {
    while (!this.stopped && this.coming.length < this.inFlight && this.requested < this.file.size &&
           this.requested < this.allowed) {
      const start = this.requested;
      this.requested = Math.min(this.file.size, start + this.chunkSize);
      this.chunkSize = Math.min(MAX_CHUNK, 4 * this.chunkSize);
      const end = this.requested;
      const read = Promise.resolve().then(() => this.readSlice(start, end))
        .then((buffer) => ({ buffer, size: end - start }));
      // A failed read is delivered in its turn.
      read.catch(() => {});
      this.coming.push(read);
    }
    if (!this.delivering && this.coming.length > 0) this.deliverNext();
  }

  async deliverNext() {
    this.delivering = true;
    let result;
    try {
      const { buffer, size } = await this.coming[0];
      // Fewer bytes than asked for: the file is no longer what was chosen (some browsers read
      // what it is now), and the bytes it had are not there to be read.
      result = buffer.byteLength === size ? { buffer } : { error: CHANGED };
    } catch (e) {
      result = { error: messageOf(e) };
    }
    if (this.stopped) return;
    this.coming.shift();
    this.delivering = false;
    this.deliver(result);
    if (result.error === undefined) this.pump();
    else this.stop();
  }
}

// A file's bytes read as its stream on this thread, each piece delivered as it comes (deliver as
// for a ChunkReader), none read past the end that the reader allows.  Fewer or more bytes than
// the file had when it was chosen are a read error, as with a ChunkReader.
export class StreamReader extends BoundedReader {
  constructor(file, deliver) {
    super();
    this.file = file;
    this.deliver = deliver;
    this.delivered = 0;    // the end of the pieces delivered
    this.resume = null;    // the reading's wait for allow(), while it waits
    this.stopped = false;
    this.stream = file.stream().getReader();
    this.read();
  }

  stop() {
    this.stopped = true;
    this.stream.cancel().catch(() => {});
    this.readMore();
  }

  // The reading goes on where it waits for allow() (or ends, when stopped).
  readMore() {
    const resume = this.resume;
    this.resume = null;
    resume?.();
  }

  async read() {
    try {
      while (!this.stopped) {
        if (this.delivered >= this.allowed) {
          await new Promise((resolve) => { this.resume = resolve; });
          continue;
        }
        const { done, value } = await this.stream.read();
        if (this.stopped) return;
        if (done) {
          if (this.delivered !== this.file.size) this.fail(CHANGED);
          return;
        }
        if (value.length === 0) continue;
        this.delivered += value.length;
        if (this.delivered > this.file.size) return this.fail(CHANGED);
        // The piece's own buffer where the piece is all of it (so it is handed over, not copied).
        const whole = value.byteOffset === 0 && value.byteLength === value.buffer.byteLength;
        this.deliver({ buffer: whole ? value.buffer : value.slice().buffer });
      }
    } catch (e) {
      if (!this.stopped) this.fail(messageOf(e));
    }
  }

  fail(error) {
    this.deliver({ error });
    this.stop();
  }
}
