// One run of the program: the WebAssembly instance with the WASI calls it makes (its standard
// descriptors 0, 1 and 2, the process end) and the console import module, on the page's thread
// or on a thread of its own (program_worker.js).  A read that must wait (for the person at the
// console, for the next chunk of a file, or for the page's turn) unwinds the program's stack with
// Binaryen's Asyncify and winds it back when its answer has come.
import { decode } from './codepage.js';
import { ConsoleInput } from './console_input.js';

const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const ERRNO_IO = 29;
const ERRNO_SPIPE = 70;
const FILETYPE_CHARACTER_DEVICE = 2;
const FILETYPE_REGULAR_FILE = 4;
const CONSOLE_HANDLE = 3;

// What the Windows console gives a process that Ctrl+C or Ctrl+Break ends.
export const STATUS_CONTROL_C_EXIT = 0xC000013A;
// As an access violation would end it.
export const STATUS_STOPPED = 0xC0000005;

// The longest time the program keeps the page's thread while it reads, in ms; the clock is
// looked at every CLOCK_EVERY reads.
const SLICE_MS = 10;
const CLOCK_EVERY = 32;

const ASYNCIFY_UNWINDING = 1;

const KEY_SIZE = 72;  // code[32], key[32], flags, character

class ExitSignal {
  constructor(status) { this.status = status; }
}

export class Run {
  // input: null for the console, else a redirected input (redirected_input.js).  The host is
  // told what the program writes (write(fd, text)) and what the console echoes (echo(text)), when
  // a read waits at the console (onWait(kind)), when a read begins a new slice (onReadSlice(run))
  // and when the run ends (onEnd(run)); column() is the terminal cursor's column.  On a thread
  // of its own (ownThread), a long read keeps the thread: onReadSlice comes every slice all the
  // same, without waiting for a turn.
  constructor(module, input, host, { ownThread = false } = {}) {
    this.module = module;
    this.host = host;
    this.ownThread = ownThread;
    this.console = input === null
      ? new ConsoleInput({ echo: (text) => host.echo(text), column: () => host.column(),
        onWait: (kind) => host.onWait(kind) })
      : null;
    this.input = this.console ?? input;
    this.ended = false;
    this.status = null;
    this.output = { 1: [], 2: [] };  // the bytes written to standard output and error, per write
    this.writes = { 1: [], 2: [] };  // the same as text
    this.reads = 0;
    this.readError = null;           // why a file could not be read, if it could not
    this.sliceStartedAt = 0;         // when the program last got the thread
    this.finished = new Promise((resolve) => { this.onFinished = resolve; });
    this.channel = new MessageChannel();
    this.taskQueue = [];
    this.channel.port1.onmessage = () => this.taskQueue.shift()();
  }

  hasConsole() { return this.console !== null; }

  async start() {
    const imports = {
      wasi_snapshot_preview1: {
        fd_read: this.suspending((fd, iovs, count, nread) => this.fdRead(fd, iovs, count, nread)),
        fd_write: (fd, iovs, count, nwritten) => this.fdWrite(fd, iovs, count, nwritten),
        fd_fdstat_get: (fd, stat) => this.fdFdstatGet(fd, stat),
        fd_seek: () => ERRNO_SPIPE,
        fd_close: () => ERRNO_SUCCESS,
        proc_exit: (status) => { throw new ExitSignal(status >>> 0); },
      },
      quadratic_console: {
        open: () => (this.hasConsole() ? CONSOLE_HANDLE : -1),
        close: () => {},
        get_mode: (h) => (h === CONSOLE_HANDLE && this.hasConsole() ? this.console.mode : -1),
        set_mode: (h, mode) => {
          if (h !== CONSOLE_HANDLE || !this.hasConsole()) return 0;
          this.console.mode = mode;
          return 1;
        },
        read_key: this.suspending((h, key) => this.readKey(h, key)),
      },
    };
    this.instance = await WebAssembly.instantiate(this.module, imports);
    this.exports = this.instance.exports;
    this.bytes = new Uint8Array(0);
    this.enter(() => this.exports._start());
  }

  // Views of the program's memory, made again only when the memory has grown (which leaves the
  // views before it with no bytes).
  views() {
    if (this.bytes.byteLength === 0) {
      const buffer = this.exports.memory.buffer;
      this.bytes = new Uint8Array(buffer);
      this.view = new DataView(buffer);
    }
    return this.view;
  }

  // An import that may wait: its function gives a promise when the answer is not there yet.  The
  // program's stack is then unwound into the suspend data, and wound back (calling the import
  // again, which now returns the answer) when the promise settles.
  // (The page knows when it winds the stack back, so an ordinary call costs no call into the
  // program to ask.)
  suspending(fn) {
    return (a, b, c, d) => {
      if (this.rewinding) {
        this.rewinding = false;
        this.exports.asyncify_stop_rewind();
        return this.answer;
      }
      const result = fn(a, b, c, d);
      if (typeof result === 'number') return result;
      this.pending = result;
      // The stack goes into the data from its start.
      this.suspendData = this.exports.quadratic_reset_suspend_data();
      this.exports.asyncify_start_unwind(this.suspendData);
      return 0;
    };
  }

  async enter(call) {
    try {
      this.sliceStartedAt = performance.now();
      call();
      while (this.exports.asyncify_get_state() === ASYNCIFY_UNWINDING) {
        this.exports.asyncify_stop_unwind();
        this.answer = await this.pending;
        if (this.ended) return;
        this.exports.asyncify_start_rewind(this.suspendData);
        this.rewinding = true;
        this.sliceStartedAt = performance.now();
        call();
      }
    } catch (e) {
      if (!(e instanceof ExitSignal)) {
        this.host.echo(`\r\n[the program stopped: ${e}]\r\n`);
        console.error(e);
        return this.end(STATUS_STOPPED);
      }
      return this.end(e.status);
    }
  }

  end(status) {
    if (this.ended) return;
    this.ended = true;
    this.status = status >>> 0;
    // A read that waits is never answered: the program does not go on (and a file is no longer
    // read).
    this.input.close?.();
    // A port that listens keeps its run, and the run its memory, alive.
    this.channel.port1.close();
    this.host.onEnd(this);
    this.onFinished();
  }

  // Ctrl+C outside the key wait and Ctrl+Break at any time end the run at once: nothing more is
  // written, no shut-down step runs.
  interrupt() { this.end(STATUS_CONTROL_C_EXIT); }

  fdFdstatGet(fd, stat) {
    if (fd < 0 || fd > 2) return ERRNO_BADF;
    const view = this.views();
    for (let i = 0; i < 24; i += 4) view.setUint32(stat + i, 0, true);
    view.setUint8(stat, this.hasConsole() ? FILETYPE_CHARACTER_DEVICE : FILETYPE_REGULAR_FILE);
    return ERRNO_SUCCESS;
  }

  fdWrite(fd, iovs, count, nwritten) {
    if (fd !== 1 && fd !== 2) return ERRNO_BADF;
    const view = this.views();
    let total = 0;
    for (let i = 0; i < count; ++i) {
      const at = view.getUint32(iovs + 8 * i, true);
      const size = view.getUint32(iovs + 8 * i + 4, true);
      const bytes = this.bytes.slice(at, at + size);
      const text = decode(bytes);
      this.output[fd].push(bytes);
      this.writes[fd].push(text);
      this.host.write(fd, text, bytes);
      total += size;
    }
    view.setUint32(nwritten, total, true);
    return ERRNO_SUCCESS;
  }

  // Copies what the input has into the read's buffers, as much as they hold; each byte is copied
  // once, so an input is read in time linear in its size.  The count goes to nread; null when
  // nothing was there (the read must wait).
  copyReady(iovs, count, nread) {
    const view = this.views();
    let copied = 0;
    let last = 0;
    for (let i = 0; i < count; ++i) {
      let at = view.getUint32(iovs + 8 * i, true);
      let room = view.getUint32(iovs + 8 * i + 4, true);
      while (room > 0 && (last = this.input.copyTo(this.bytes, at, room)) > 0) {
        at += last;
        room -= last;
        copied += last;
      }
      if (room > 0) break;
    }
    if (copied === 0 && last < 0) return null;
    view.setUint32(nread, copied, true);
    return ERRNO_SUCCESS;
  }

  // Copies now, or once the input has loaded what comes next (a line typed, a file's chunk).
  readReady(iovs, count, nread) {
    const copied = this.copyReady(iovs, count, nread);
    if (copied !== null) return copied;
    return this.input.load().then(() => {
      this.host.onReadSlice(this);
      return this.readReady(iovs, count, nread);
    }, (error) => {
      this.readError = error;
      return ERRNO_IO;
    });
  }

  // Resolves in a task of its own, after the browser has had its turn (a message, which unlike
  // a timer is not held back when such tasks follow each other).
  nextTask() {
    return new Promise((resolve) => {
      this.taskQueue.push(resolve);
      this.channel.port2.postMessage(null);
    });
  }

  // A read that comes more than SLICE_MS after the program got the thread waits for the next
  // task, the page getting its turn (and showing a long input's progress): so a long input, or a
  // long line from the console, is read in slices.
  fdRead(fd, iovs, count, nread) {
    if (fd !== 0) return ERRNO_BADF;
    if (++this.reads % CLOCK_EVERY !== 0 || performance.now() - this.sliceStartedAt < SLICE_MS) {
      return this.readReady(iovs, count, nread);
    }
    if (this.ownThread) {
      this.sliceStartedAt = performance.now();
      this.host.onReadSlice(this);
      return this.readReady(iovs, count, nread);
    }
    return this.nextTask().then(() => {
      this.host.onReadSlice(this);
      return this.readReady(iovs, count, nread);
    });
  }

  readKey(h, key) {
    if (h !== CONSOLE_HANDLE || !this.hasConsole()) return 0;
    const event = this.console.nextKey();
    if (event instanceof Promise) return event.then((e) => this.writeKey(e, key));
    return this.writeKey(event, key);
  }

  // The key event into the program's key record.
  writeKey(event, key) {
    const view = this.views();
    this.bytes.fill(0, key, key + KEY_SIZE);
    const ascii = (text) => new TextEncoder().encode(text).subarray(0, 31);
    this.bytes.set(ascii(event.code), key);
    this.bytes.set(ascii(event.key), key + 32);
    view.setUint32(key + 64, event.flags, true);
    view.setUint32(key + 68, event.character, true);
    return 1;
  }
}
