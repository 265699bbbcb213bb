// The program's thread: a worker that runs the program with a chosen or dropped file as its
// standard input, so that the page's thread stays free for the browser (some browsers read a
// file on their reader threads only while it is).  A read takes the file's chunks as the page
// hands them over, and waits (with Asyncify, as on the page) only when the next one has not come.
// Messages from the page: { module } once (the compiled module, answered by { ready }); then for
// each run { start: size }, and { chunk } for each chunk in order ({ buffer } handed over, or
// { error }).  To the page: { writes } (the program's writes, [fd, bytes] in order, a batch at a
// time), { taken } (the end in the file of each chunk taken), { position } (the bytes read, a
// slice at a time) and at the end { end: { status, waitedMs, readError } }.
import { ChunkInput } from './redirected_input.js';
import { Run } from './wasi_host.js';

// The writes are handed to the page at least this often while the program writes, in ms, and
// whenever it waits or ends.
const WRITES_EVERY_MS = 10;

let module = null;
let input = null;

function startRun(size) {
  let writes = [];
  let handedAt = -Infinity;
  const hand = () => {
    if (writes.length === 0) return;
    self.postMessage({ writes }, writes.map(([, bytes]) => bytes.buffer));
    writes = [];
    handedAt = performance.now();
  };
  input = new ChunkInput(size, (taken) => self.postMessage({ taken }));
  // What was written is on the page before a read waits for the next chunk.
  const load = input.load.bind(input);
  input.load = () => {
    hand();
    return load();
  };
  const run = new Run(module, input, {
    write: (fd, text, bytes) => {
      writes.push([fd, bytes.slice()]);
      if (performance.now() - handedAt >= WRITES_EVERY_MS) hand();
    },
    echo: (text) => {
      hand();
      self.postMessage({ echo: text });
    },
    column: () => 0,
    onWait: () => {},
    onReadSlice: () => {
      hand();
      self.postMessage({ position: input.position });
    },
    onEnd: () => {
      hand();
      self.postMessage({ end: { status: run.status, waitedMs: input.waitedMs,
        readError: run.readError?.message } });
      // Chunks handed over before the page heard of the end are let go.
      input = null;
    },
  }, { ownThread: true });
  run.start();
}

self.onmessage = ({ data }) => {
  if (data.module !== undefined) {
    module = data.module;
    self.postMessage({ ready: true });
  } else if (data.start !== undefined) {
    startRun(data.start);
  } else if (data.chunk !== undefined) {
    input?.deliver(data.chunk);
  }
};
