// The program's thread as the page sees it: the worker (program_worker.js) that runs the program
// on a chosen or dropped file, and a run there, with what the page asks of a run (wasi_host.js's
// Run): its output, status, input's progress and end.  The page's reader threads read the file's
// chunks, which the page hands over to the program's thread in order.
import { decode } from './codepage.js';
import { READ_AHEAD } from './file_chunks.js';
import { chunkReader } from './redirected_input.js';
import { STATUS_CONTROL_C_EXIT, STATUS_STOPPED } from './wasi_host.js';

export class ProgramThread {
  // Ready once the worker has the module; where it cannot start (its script did not load, or the
  // module cannot be handed to it), ready stays false and the page runs the program itself.
  constructor(module) {
    this.module = module;
    this.ready = false;
    this.run = null;  // the run on the thread, while it goes on
    this.runs = 0;    // runs started on it
    this.open();
  }

  open() {
    this.worker = new Worker(new URL('./program_worker.js', import.meta.url), { type: 'module' });
    this.worker.onmessage = ({ data }) => {
      if (data.ready) this.ready = true;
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
    });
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
