// The page's script: quadratic.wasm runs with its standard descriptors on a terminal widget that
// behaves as the Windows console, or on a file's bytes (or the text box's lines) given as
// redirected standard input.  The program runs on the page's thread, and its reads wait for the
// page without blocking it (wasi_host.js); a chosen file's run goes on a thread of its own
// (program_thread.js).
import { decode, encode } from './codepage.js';
import { Page } from './page.js';
import { BytesInput } from './redirected_input.js';

const page = new Page();

function outputOf(run, fd) {
  if (!run) return '';
  const chunks = run.output[fd];
  const bytes = new Uint8Array(chunks.reduce((n, chunk) => n + chunk.length, 0));
  let at = 0;
  for (const chunk of chunks) {
    bytes.set(chunk, at);
    at += chunk.length;
  }
  return decode(bytes);
}

// For scripts and tests: the screen's text, the run's status and output, the timings.
window.quadratic = {
  page,
  screen: () => page.view.screen,
  lines: () => {
    const buffer = page.view.terminal.buffer.active;
    const lines = [];
    for (let i = 0; i < buffer.length; ++i) lines.push(buffer.getLine(i).translateToString(true));
    while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
    return lines;
  },
  state: () => {
    const run = page.run;
    if (!run) return 'loading';
    if (run.ended) return 'ended';
    const waiting = run.console?.waiting;
    return waiting ? `waiting-${waiting.kind}` : 'running';
  },
  // True when the run waits at the console with every key given to it taken.
  idle: () => {
    const run = page.run;
    return !!run && !run.ended && !!run.console?.idle() && page.view.typing.length === 0;
  },
  runs: () => page.runs,
  // Resolves when the current run has ended.
  finished: () => page.run.finished,
  status: () => (page.run && page.run.ended ? page.run.status : null),
  output: (fd) => outputOf(page.run, fd),
  writes: (fd) => (page.run ? page.run.writes[fd] : []),
  exports: () => page.run && page.run.exports,
  // Resolves when the terminal has drawn everything written to it.
  drawn: () => page.view.drawn(),
  timings: page.timings,
  start: (input) => (input === undefined || input === null ? page.startAtConsole()
    : page.start(new BytesInput(encode(input)), 'the text box')),
  // Runs with these bytes (a Uint8Array, or a string of byte values) as the file path does.
  startFile: (bytes, name = 'input') => page.startFile(new File(
    [typeof bytes === 'string' ? Uint8Array.from(bytes, (c) => c.charCodeAt(0)) : bytes], name)),
};
page.open();
// Kept for use without a network after the first visit (where the browser allows workers: a
// page served over HTTPS or from this machine).
if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('service-worker.js').catch(() => {});
}
