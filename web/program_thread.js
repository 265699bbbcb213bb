// The program's thread as the page sees it: the worker (program_worker.js) that runs the program
// on a chosen or dropped file, and a run there, with what the page asks of a run (wasi_host.js's
// Run): its output, status, input's progress and end.  The page's reader threads read the file's
// chunks, which the page hands over to the program's thread in order.
import { decode } from './codepage.js';
import { READ_AHEAD } from './file_chunks.js';
import { chunkReader } from './redirected_input.js';
import { STATUS_CONTROL_C_EXIT, STATUS_STOPPED } from './wasi_host.js';

// Whether the page reads a file for the program's thread as the file's stream on the page's
// thread (each piece handed over as it comes) rather than on its reader threads.  WebKit's
// workers read a file only through the page's thread, so there the reader threads add a hop and
// their chunks come in bursts: the stream brings 64 MiB to the program sooner (a first run's
// 64 MiB in about 100-120 ms against 120-140).  Firefox reads a stream on the page's thread two to
// three times slower than its reader threads read, and Chromium reads fastest on them.  Both
// ways are there in every engine (each reads workers' files and streams), and which is faster
// shows only once a file has been read, too late for a page's first run: so the choice is by
// engine, WebKit being the engine that names itself AppleWebKit without Chrome (Chromium names
// AppleWebKit too).  The tests run both ways in each engine.
const ua = globalThis.navigator?.userAgent ?? '';
export const STREAM_BY_DEFAULT = /AppleWebKit\//.test(ua) && !/Chrome\/|Chromium\//.test(ua);

export class ProgramThread {
  // Ready once the worker has the module; where it cannot start (its script did not load, or the
  // module cannot be handed to it), ready stays false and the page runs the program itself.
  constructor(module) {
    this.module = module;
    this.ready = false;
    this.warmedUp = null;  // once the program has run on the thread: { status, output }
    this.streamed = STREAM_BY_DEFAULT;  // a file read as its stream on the page's thread
    this.run = null;  // the run on the thread, while it goes on
    this.runs = 0;    // runs started on it
    this.open();
  }

  open() {
    this.worker = new Worker(new URL('./program_worker.js', import.meta.url), { type: 'module' });
    this.worker.onmessage = ({ data }) => {
      if (data.ready) this.ready = true;
      else if (data.warmedUp) this.warmedUp = data.warmedUp;
      else this.run?.receive(data);
    };
    this.worker.onerror = (e) => {
      e.preventDefault?.();
      if (this.run) this.run.fail(e.message || 'the program\'s thread failed');
      else this.ready = false;
    };
    this.worker.postMessage({ module: this.module });
  }

  // A run ended before the program did (interrupted, or its thread failed): the thread is made
  // again for the next run (from the script that loaded before; what is posted to it meanwhile
  // waits for it).
  replace() {
    this.worker.terminate();
    this.run = null;
    this.open();
  }
}

// One run on the program's thread, with file as standard input; threads: the page's
// ReaderThreads, or null.  The host is told as wasi_host.js's Run tells it.
export class ThreadRun {
  constructor(thread, file, threads, host) {
    this.thread = thread;
    this.file = file;
    this.threads = threads;
    this.host = host;
    this.console = null;
    this.input = { size: file.size, position: 0, waitedMs: 0 };
    this.ended = false;
    this.status = null;
    this.output = { 1: [], 2: [] };
    this.writes = { 1: [], 2: [] };
    this.readError = null;
    this.finished = new Promise((resolve) => { this.onFinished = resolve; });
  }

  hasConsole() { return false; }

  start() {
    this.thread.run = this;
    ++this.thread.runs;
    this.thread.worker.postMessage({ start: this.file.size });
    const worker = this.thread.worker;
    this.reader = chunkReader(this.file, this.threads, (chunk) => {
      if (!this.ended) worker.postMessage({ chunk }, chunk.buffer ? [chunk.buffer] : []);
    }, this.thread.streamed);
  }

  receive(data) {
    if (this.ended) return;
    if (data.writes !== undefined) {
      for (const [fd, bytes] of data.writes) {
        const text = decode(bytes);
        this.output[fd].push(bytes);
        this.writes[fd].push(text);
        this.host.write(fd, text);
      }
    } else if (data.taken !== undefined) {
      this.reader.allow(data.taken + READ_AHEAD);
    } else if (data.position !== undefined) {
      this.input.position = data.position;
      this.host.onReadSlice(this);
    } else if (data.echo !== undefined) {
      this.host.echo(data.echo);
    } else if (data.end !== undefined) {
      const { status, waitedMs, readError } = data.end;
      this.input.waitedMs = waitedMs;
      if (readError !== undefined) this.readError = new Error(readError);
      this.thread.run = null;
      this.end(status);
    }
  }

  end(status) {
    if (this.ended) return;
    this.ended = true;
    this.status = status >>> 0;
    this.reader?.stop();
    this.host.onEnd(this);
    this.onFinished();
  }

  // The thread failed: the run ends as a program that stopped does.
  fail(message) {
    this.host.echo(`\r\n[the program stopped: ${message}]\r\n`);
    this.thread.replace();
    this.end(STATUS_STOPPED);
  }

  // A new run started: the program is stopped where it is (it may be in the middle of its
  // reads), its thread made again.
  interrupt() {
    if (this.ended) return;
    this.thread.replace();
    this.end(STATUS_CONTROL_C_EXIT);
  }
}
