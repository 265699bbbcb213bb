// The page: its state line, the exit status and its meaning, the log that screen readers read,
// the progress of a long input, and the ways to start a run (at the console, from a file chosen
// or dropped, from the text box).
import { encode } from './codepage.js';
import { ConsoleView } from './console_view.js';
import { ProgramThread, ThreadRun } from './program_thread.js';
import { BytesInput, FileInput, ReaderThreads } from './redirected_input.js';
import { statusHex, statusMeaning, statusNumber } from './status.js';
import { Run } from './wasi_host.js';

// The live region keeps this many of the last lines announced.
const ANNOUNCED_LINES = 20;
// A redirected input still being read this long after the start shows its progress, in ms.
const PROGRESS_AFTER_MS = 250;
// The threads that read a chosen or dropped file: a browser reads from several at once faster;
// one core is left to the program.
const READER_THREADS = Math.max(1, Math.min(4, (navigator.hardwareConcurrency ?? 2) - 1));

const byId = (id) => document.getElementById(id);

export class Page {
  constructor() {
    this.run = null;
    this.runs = 0;      // runs started since the page loaded
    this.progressAfterMs = PROGRESS_AFTER_MS;
    // Figures of the page, in ms: loaded (the module compiled, from the script's start), toPrompt
    // (navigation to the first wait at the console), and of the last run: runToPrompt (to its
    // first wait at the console), toFirstOutput (to its first write), lastRun (start to end),
    // lastRunReading (the part of it spent waiting for a file's bytes: the browser reads them);
    // progressShown is the last progress text shown.
    this.timings = { progressShown: '' };
    this.statusElement = byId('status');
    this.statusCode = byId('status-code');
    this.statusMeaning = byId('status-meaning');
    this.stateLine = byId('state-line');
    this.announcer = byId('announcer');
    this.announcedLine = '';   // the start of a line written and not yet announced
    this.progressLine = byId('progress-line');
    this.progress = byId('progress');
    this.progressText = byId('progress-text');
  }

  async open() {
    const started = performance.now();
    this.view = new ConsoleView({ element: byId('terminal'), keyBarElement: byId('key-bar'),
      onLeave: () => this.leaveConsole() });
    this.view.textarea.setAttribute('aria-describedby', 'console-keys');
    const response = await fetch('quadratic.wasm');
    this.module = await WebAssembly.compile(await response.arrayBuffer());
    this.timings.loaded = performance.now() - started;
    // Without workers (where a browser refuses them), a file is read on the page's thread.
    try {
      this.readerThreads = new ReaderThreads(READER_THREADS);
    } catch {
      this.readerThreads = null;
    }
    // A chosen file's run goes on a thread of its own where the browser allows it.
    try {
      this.programThread = new ProgramThread(this.module);
    } catch {
      this.programThread = null;
    }
    byId('run').addEventListener('click', () => this.startAtConsole());
    byId('run-redirected').addEventListener('click', () => {
      this.start(new BytesInput(encode(byId('stdin').value)), 'the text box');
    });
    const chooser = byId('stdin-file');
    chooser.addEventListener('change', () => {
      if (chooser.files.length > 0) this.startFile(chooser.files[0]);
      chooser.value = '';
    });
    // A file dropped anywhere on the page is standard input too.
    document.addEventListener('dragover', (e) => {
      if (e.dataTransfer.types.includes('Files')) e.preventDefault();
    });
    document.addEventListener('drop', (e) => {
      if (e.dataTransfer.files.length === 0) return;
      e.preventDefault();
      this.startFile(e.dataTransfer.files[0]);
    });
    await this.startAtConsole();
  }

  startAtConsole() { return this.start(null); }

  // A file's bytes, unchanged, as standard input, read a chunk at a time while the program runs:
  // on the program's thread, or where it has not started (or the file is not a Blob, which a
  // worker cannot be given), on the page's.
  startFile(file) {
    const source = `the file ${file.name} (${file.size} bytes)`;
    if (this.programThread?.ready && file instanceof Blob) {
      return this.begin(source, (host) => new ThreadRun(this.programThread, file,
        this.readerThreads, host));
    }
    return this.start(new FileInput(file, this.readerThreads), source);
  }

  // input: null for the console, else a redirected input (redirected_input.js).
  start(input, source) {
    return this.begin(input === null ? null : source, (host) => new Run(this.module, input, host));
  }

  // A new run, made by makeRun(host); source: what its standard input is, null for the console.
  async begin(source, makeRun) {
    if (this.run && !this.run.ended) this.run.interrupt();
    this.statusElement.textContent = '';
    this.statusCode.textContent = '';
    this.statusMeaning.textContent = '';
    this.announcer.replaceChildren();
    this.announcedLine = '';
    this.how = source === null ? 'at the console'
      : `with standard input from ${source}, no console`;
    this.stateLine.textContent = `Running ${this.how}.`;
    this.progressLine.hidden = true;
    this.timings.progressShown = '';
    delete this.timings.runToPrompt;
    delete this.timings.toFirstOutput;
    delete this.timings.lastRun;
    delete this.timings.lastRunReading;
    this.runStartedAt = performance.now();
    const run = makeRun({
      write: (fd, text) => this.onWrite(run, text),
      echo: (text) => this.view.show(text),
      column: () => this.view.column,
      onWait: () => this.onWaitAtConsole(run),
      onReadSlice: () => this.onReadSlice(run),
      onEnd: () => this.onEnd(run),
    });
    this.run = run;
    this.view.reset(run);
    ++this.runs;
    this.view.terminal.focus();
    await run.start();
  }

  onWrite(run, text) {
    if (run !== this.run) return;
    this.timings.toFirstOutput ??= performance.now() - this.runStartedAt;
    this.view.show(text);
    this.announceOutput(text);
  }

  // The run waits for the console: the first time, the prompt is on the screen.
  onWaitAtConsole(run) {
    if (run !== this.run) return;
    const now = performance.now();
    this.timings.toPrompt ??= now;
    this.timings.runToPrompt ??= now - this.runStartedAt;
  }

  // The program reads a new slice of a long redirected input: after a moment, the page shows how
  // far it has come.
  onReadSlice(run) {
    if (run !== this.run || run.hasConsole()) return;
    const early = performance.now() - this.runStartedAt < this.progressAfterMs;
    if (this.progressLine.hidden && early) return;
    const mib = (n) => (n / (1 << 20)).toFixed(1);
    this.progress.max = run.input.size;
    this.progress.value = run.input.position;
    this.progressText.textContent = `${mib(run.input.position)} of ${mib(run.input.size)} MiB`;
    this.progressLine.hidden = false;
    this.timings.progressShown = this.progressText.textContent;
  }

  onEnd(run) {
    if (run !== this.run) return;
    this.timings.lastRun = performance.now() - this.runStartedAt;
    this.timings.lastRunReading = run.hasConsole() ? 0 : run.input.waitedMs;
    this.progressLine.hidden = true;
    this.statusElement.textContent = statusNumber(run.status);
    this.statusCode.textContent = statusHex(run.status);
    const meaning = statusMeaning(run.status);
    this.statusMeaning.textContent = meaning;
    // A file that could not be read to its end (changed or removed since it was chosen) is told:
    // the program saw a read error.
    const unread = run.readError ? ' The file could not be read after its first ' +
      `${run.input.position} bytes (${run.readError.message}).` : '';
    this.stateLine.textContent =
      `Ended (it ran ${this.how}).${unread} Run again with the buttons below.`;
    this.view.stop();
    if (this.announcedLine !== '') this.announce(this.announcedLine);
    this.announce(`The run has ended. Exit status ${statusNumber(run.status)}: ${meaning}`);
    // On a small screen the result may be below the fold.
    byId('status-line').scrollIntoView({ block: 'nearest' });
  }

  // Ctrl+. at the console: the focus goes to the next control, and the log says how to return.
  leaveConsole() {
    const next = document.querySelector('#key-bar button');
    next.focus();
    this.announce('Left the console. Shift+Tab goes back to it.');
  }

  // Each line the program writes goes to the live region, which assistive technology reads out.
  announceOutput(text) {
    const lines = (this.announcedLine + text).split('\n');
    this.announcedLine = lines.pop();
    for (const line of lines) if (line.trim() !== '') this.announce(line.replace(/\r/g, ''));
  }

  announce(text) {
    const entry = document.createElement('p');
    entry.textContent = text;
    this.announcer.append(entry);
    // A long run's log keeps its last lines only.
    while (this.announcer.childElementCount > ANNOUNCED_LINES) {
      this.announcer.firstElementChild.remove();
    }
  }
}
