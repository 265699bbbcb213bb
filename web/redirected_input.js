// Redirected standard input: the bytes of a file (read from it a chunk at a time, so the program
// starts at once, however long the file) or of the text box.  A read takes what is ready() and
// says how much it took (take); when nothing is ready, load() brings the next chunk.
// The first chunk is small, so that the program starts at once; each one after it is twice as
// long as the one before, up to MAX_CHUNK, and the chunks up to READ_AHEAD bytes past the one
// being read are asked for at once (a browser reads them side by side: faster than one by one,
// and the memory held stays bounded).
const FIRST_CHUNK = 64 << 10;
const MAX_CHUNK = 4 << 20;
const READ_AHEAD = 64 << 20;
const NOTHING = new Uint8Array(0);

export class BytesInput {
  constructor(bytes) {
    this.bytes = bytes;
    this.size = bytes.length;
    this.position = 0;
    this.waitedMs = 0;
  }

  ready() { return this.bytes.subarray(this.position); }
  take(n) { this.position += n; }
}

export class FileInput {
  constructor(file) {
    this.file = file;
    this.size = file.size;
    this.position = 0;     // bytes taken
    this.chunk = NOTHING;  // the chunk being read, from position on at chunkAt
    this.chunkAt = 0;
    this.chunkEnd = 0;     // the end of the chunk being read in the file
    this.requested = 0;    // the end of the chunks asked for
    this.coming = [];      // the chunks asked for, in order
    this.chunkSize = FIRST_CHUNK;
    this.waitedMs = 0;     // the time the reads waited for chunks
    // The first chunk alone, so that asking for the others does not hold the start back.
    this.requestAhead(1);
  }

  // Asks for the chunks up to READ_AHEAD past the one being read (at most count of them).
  requestAhead(count = Infinity) {
    const wanted = () => this.requested < this.size && this.requested - this.chunkEnd < READ_AHEAD;
    for (let n = 0; n < count && wanted(); ++n) {
      const start = this.requested;
      this.requested = Math.min(this.size, start + this.chunkSize);
      this.chunkSize = Math.min(MAX_CHUNK, 2 * this.chunkSize);
      const read = this.file.slice(start, this.requested).arrayBuffer()
        .then((buffer) => new Uint8Array(buffer));
      // A failed read is reported when its chunk is wanted.
      read.catch(() => {});
      this.coming.push(read);
    }
  }

  // The bytes that can be read now (none at the end of the file), or null when the next chunk
  // has to come first.
  ready() {
    if (this.chunkAt < this.chunk.length) return this.chunk.subarray(this.chunkAt);
    return this.position >= this.size ? NOTHING : null;
  }

  take(n) {
    this.chunkAt += n;
    this.position += n;
  }

  // Rejects when the file cannot be read (it was changed or removed since it was chosen).
  async load() {
    const started = performance.now();
    try {
      this.chunk = await this.coming.shift();
    } finally {
      this.waitedMs += performance.now() - started;
    }
    this.chunkAt = 0;
    this.chunkEnd += this.chunk.length;
    this.requestAhead();
  }
}
