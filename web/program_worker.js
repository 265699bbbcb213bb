// The program's thread: a worker that runs the program with a chosen or dropped file as its
// standard input, so that the page's thread stays free for the browser (some browsers read a
// file on their reader threads only while it is).  A read takes the file's chunks as the page
// hands them over, and waits (with Asyncify, as on the page) only when the next one has not come.
// Messages from the page: { module } once (the compiled module, answered by { ready }, and by
// { warmedUp: { status, output } } once the program has run once here, below, with that run's
// status and standard output); then for
// each run { start: size }, and { chunk } for each chunk in order ({ buffer } handed over, or
// { error }).  To the page: { writes } (the program's writes, [fd, bytes] in order, a batch at a
// time), { taken } (the end in the file of each chunk taken), { position } (the bytes read, a
// slice at a time) and at the end { end: { status, waitedMs, readError } }.
import { BytesInput, ChunkInput } from './redirected_input.js';
import { Run } from './wasi_host.js';

// The writes are handed to the page at least this often while the program writes, in ms, and
// whenever it waits or ends.
const WRITES_EVERY_MS = 10;

let module = null;
let input = null;

// Once it has the module, the thread runs the program on this many blanks before 1 -3 2 from
// memory, its output let go: an engine optimises the code of a module it has run, so a page's
// first file is read by code as fast as its later ones (in WebKit a first run's program took
// about 15 ms longer for 64 MiB without it).  It takes the thread for some tens of ms after the
// page opens; a file chosen meanwhile waits for it, or cuts it short where it has not begun.
export const WARM_UP_BLANKS = 4 << 20;
let warmUpInput = null;

async function warmUp() {
  warmUpInput = new BytesInput(new TextEncoder().encode(`${' '.repeat(WARM_UP_BLANKS)}1 -3 2\n`));
  const ignore = () => {};
  let output = '';
  const run = new Run(module, warmUpInput, { write: (fd, text) => { if (fd === 1) output += text; },
    echo: ignore, column: () => 0, onWait: ignore, onReadSlice: ignore, onEnd: ignore },
  { ownThread: true });
  await run.start();
  await run.finished;
  warmUpInput = null;
  self.postMessage({ warmedUp: { status: run.status, output } });
}

function startRun(size) {
  // A warm-up that has not begun reads an empty input instead: it ends at once.
  if (warmUpInput !== null) warmUpInput.size = 0;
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
    warmUp();
  } else if (data.start !== undefined) {
    startRun(data.start);
  } else if (data.chunk !== undefined) {
    input?.deliver(data.chunk);
  }
};
