// The page's side of the program: quadratic.wasm runs with its standard descriptors on a terminal
// widget that behaves as the Windows console, or on a file's bytes (or the text box's lines) given
// as redirected standard input.  The program runs on the page's thread, and its reads wait for the
// page without blocking it: Binaryen's Asyncify pass lets a waiting import unwind the program's
// stack and wind it back when the input has come (or, for a long redirected input, when the page
// has had its turn).
import { Terminal } from './xterm/xterm.mjs';

const ERRNO_SUCCESS = 0;
const ERRNO_BADF = 8;
const ERRNO_SPIPE = 70;
const FILETYPE_CHARACTER_DEVICE = 2;
const FILETYPE_REGULAR_FILE = 4;

// The console's input mode word, as SetConsoleMode has it.
const MODE_PROCESSED_INPUT = 1;
const MODE_LINE_INPUT = 2;
const MODE_ECHO_INPUT = 4;
const MODE_DEFAULT = MODE_PROCESSED_INPUT | MODE_LINE_INPUT | MODE_ECHO_INPUT;
const CONSOLE_HANDLE = 3;

// What the Windows console gives a process that Ctrl+C or Ctrl+Break ends.
const STATUS_CONTROL_C_EXIT = 0xC000013A;

// The longest time the program keeps the page's thread while it reads a redirected input, in ms.
const SLICE_MS = 10;
// A paste of more characters than this is typed from the next task on.
const PASTE_AT_ONCE = 4096;
// A paste's echo goes to the terminal in writes of at most this many characters.
const ECHO_PIECE = 4096;
// The live region keeps this many of the last lines announced.
const ANNOUNCED_LINES = 20;
// A redirected input still being read this long after the start shows its progress, in ms.
const PROGRESS_AFTER_MS = 250;

const ASYNCIFY_UNWINDING = 1;
const ASYNCIFY_REWINDING = 2;

// Flag bits of a key as the program reads it (platform/web/browser_key.h).
const KEY_SHIFT = 1 << 0;
const KEY_CTRL = 1 << 1;
const KEY_ALT = 1 << 2;
const KEY_ALTGRAPH = 1 << 3;
const KEY_RIGHT_CTRL = 1 << 4;
const KEY_RIGHT_ALT = 1 << 5;
const KEY_CAPS_LOCK = 1 << 6;
const KEY_NUM_LOCK = 1 << 7;
const KEY_SCROLL_LOCK = 1 << 8;
const KEY_UP = 1 << 9;
const KEY_SIZE = 72;  // code[32], key[32], flags, character

// The console's code page, 437: the upper half (the lower half is ASCII).
const CP437_HIGH = [
  'ÇüéâäàåçêëèïîìÄÅ', 'ÉæÆôöòûùÿÖÜ¢£¥₧ƒ', 'áíóúñÑªº¿⌐¬½¼¡«»', '░▒▓│┤╡╢╖╕╣║╗╝╜╛┐',
  '└┴┬├─┼╞╟╚╔╩╦╠═╬╧', '╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀', 'αßΓπΣσµτΦΘΩδ∞φε∩', '≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0',
].join('');
const CP437_INDEX = new Map([...CP437_HIGH].map((c, i) => [c, 0x80 + i]));

function charOfByte(byte) {
  return byte < 0x80 ? String.fromCharCode(byte) : CP437_HIGH[byte - 0x80];
}

function decode(bytes) {
  let text = '';
  for (const b of bytes) text += charOfByte(b);
  return text;
}

function encode(text) {
  const bytes = [];
  for (const c of text) {
    const cp = c.codePointAt(0);
    bytes.push(cp < 0x80 ? cp : CP437_INDEX.get(c) ?? 0x3F);
  }
  return new Uint8Array(bytes);
}

// The character the console makes of a key press, in the code page: what the key types, the
// control character of Ctrl with a letter, and the characters of Enter, Tab, Backspace and Esc;
// 0 for keys that type nothing.  A character outside the code page becomes "?".
const NAMED_CHARACTERS = { Enter: 0x0D, Tab: 0x09, Backspace: 0x08, Escape: 0x1B };
function characterOf(e) {
  if (e.key === 'Backspace' && e.ctrlKey) return 0x7F;
  if (e.key in NAMED_CHARACTERS) return NAMED_CHARACTERS[e.key];
  if ([...e.key].length !== 1) return 0;
  const byte = encode(e.key)[0];
  const altGraph = e.getModifierState('AltGraph');
  if (e.ctrlKey && !altGraph && /^[a-zA-Z@[\\\]^_]$/.test(e.key)) return byte & 0x1F;
  return byte;
}

// Ctrl+Break: browsers name the key Pause (with Ctrl held) or Cancel.
function isBreak(e) {
  return (e.code === 'Pause' && e.ctrlKey) || e.key === 'Cancel';
}

// Ctrl+V, Ctrl+Shift+V and Shift+Insert.
function isPasteKey(e) {
  const plain = !e.altKey && !e.metaKey && !e.getModifierState('AltGraph');
  return plain && ((e.ctrlKey && e.code === 'KeyV') || (e.shiftKey && !e.ctrlKey && e.code === 'Insert'));
}

function isInterruptKey(e) {
  return e.ctrlKey && !e.altKey && !e.getModifierState('AltGraph') && e.code === 'KeyC';
}

// What an exit status means, in words: the key whose code it is, or how the run ended.
const STATUS_MEANINGS = {
  0xFFFFFFFF: 'no console',
  [STATUS_CONTROL_C_EXIT]: 'interrupted by Ctrl+C or Ctrl+Break',
  0xC0000090: 'floating-point fault: invalid operation',
  0xC000008E: 'floating-point fault: zero divide',
  0xC0000091: 'floating-point fault: overflow',
  0xC0000005: 'the program stopped',
};
const CODE_NAMES = {
  0: 'an extended key (a function, cursor or editing key, or Alt with a key)', 3: 'Ctrl+C',
  8: 'Backspace', 9: 'Tab', 10: 'Ctrl+Enter', 13: 'Enter', 27: 'Esc', 28: 'Ctrl+\\', 29: 'Ctrl+]',
  30: 'Ctrl+6', 31: 'Ctrl+-', 32: 'the space bar', 127: 'Ctrl+Backspace',
};
function statusMeaning(status) {
  if (status in STATUS_MEANINGS) return STATUS_MEANINGS[status];
  if (status > 0xFF) return 'an unknown status';
  if (status in CODE_NAMES) return CODE_NAMES[status];
  if (status < 0x20) return `Ctrl+${String.fromCharCode(0x40 + status)}`;
  return `the key ${charOfByte(status)}`;
}

class ExitSignal {
  constructor(status) { this.status = status; }
}

// One start of the program, from instantiation to its end.
class Run {
  constructor(page, module, input) {
    this.page = page;
    this.module = module;
    this.input = input;            // Uint8Array for redirected input, null for the console
    this.inputAt = 0;
    this.mode = MODE_DEFAULT;
    this.events = [];              // the console's input buffer: keyboard events not yet taken
    this.line = [];                // the line being typed, its bytes
    this.lineColumns = [];         // and the columns each one's echo took
    this.lineBytes = [];           // typed lines handed over, read from lineAt on
    this.lineAt = 0;
    this.waiting = null;           // { kind: 'line' | 'key', resolve }
    this.ended = false;
    this.status = null;
    this.output = { 1: [], 2: [] };  // the bytes written to standard output and error
    this.writes = { 1: [], 2: [] };  // the same, one text per write
    this.sliceStartedAt = 0;       // when the program last got the thread
    this.finished = new Promise((resolve) => { this.onFinished = resolve; });
    this.channel = new MessageChannel();
    this.taskQueue = [];
    this.channel.port1.onmessage = () => this.taskQueue.shift()();
  }

  hasConsole() { return this.input === null; }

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
        get_mode: (h) => (h === CONSOLE_HANDLE && this.hasConsole() ? this.mode : -1),
        set_mode: (h, mode) => {
          if (h !== CONSOLE_HANDLE || !this.hasConsole()) return 0;
          this.mode = mode;
          return 1;
        },
        read_key: this.suspending((h, key) => this.readKey(h, key)),
      },
    };
    this.instance = await WebAssembly.instantiate(this.module, imports);
    this.exports = this.instance.exports;
    this.suspendData = this.exports.quadratic_suspend_data();
    this.enter(() => this.exports._start());
  }

  // An import that may wait: its function gives a promise when the answer is not there yet.  The
  // program's stack is then unwound into the suspend data, and wound back (calling the import
  // again, which now returns the answer) when the promise settles.
  suspending(fn) {
    return (...args) => {
      if (this.exports.asyncify_get_state() === ASYNCIFY_REWINDING) {
        this.exports.asyncify_stop_rewind();
        return this.answer;
      }
      const result = fn(...args);
      if (!(result instanceof Promise)) return result;
      this.pending = result;
      this.exports.quadratic_suspend_data();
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
        this.page.onWaiting(this);
        this.answer = await this.pending;
        if (this.ended) return;
        this.exports.asyncify_start_rewind(this.suspendData);
        this.sliceStartedAt = performance.now();
        call();
      }
    } catch (e) {
      if (!(e instanceof ExitSignal)) {
        this.page.terminal.write(`\r\n[the program stopped: ${e}]\r\n`);
        console.error(e);
        return this.end(0xC0000005);  // as an access violation would end it
      }
      return this.end(e.status);
    }
  }

  end(status) {
    if (this.ended) return;
    this.ended = true;
    this.status = status >>> 0;
    // A read that waits is never answered: the program does not go on.
    this.waiting = null;
    // A port that listens keeps its run, and the run its memory, alive.
    this.channel.port1.close();
    this.page.onEnd(this);
    this.onFinished();
  }

  // Ctrl+C outside the key wait and Ctrl+Break at any time end the run at once: nothing more is
  // written, no shut-down step runs.
  interrupt() { this.end(STATUS_CONTROL_C_EXIT); }

  memory() { return new DataView(this.exports.memory.buffer); }

  fdFdstatGet(fd, stat) {
    if (fd < 0 || fd > 2) return ERRNO_BADF;
    const view = this.memory();
    for (let i = 0; i < 24; i += 4) view.setUint32(stat + i, 0, true);
    const device = this.hasConsole() ? FILETYPE_CHARACTER_DEVICE : FILETYPE_REGULAR_FILE;
    view.setUint8(stat, device);
    return ERRNO_SUCCESS;
  }

  fdWrite(fd, iovs, count, nwritten) {
    if (fd !== 1 && fd !== 2) return ERRNO_BADF;
    const view = this.memory();
    const memory = new Uint8Array(this.exports.memory.buffer);
    let total = 0;
    for (let i = 0; i < count; ++i) {
      const at = view.getUint32(iovs + 8 * i, true);
      const size = view.getUint32(iovs + 8 * i + 4, true);
      const bytes = memory.slice(at, at + size);
      this.output[fd].push(...bytes);
      this.writes[fd].push(decode(bytes));
      this.page.show(decode(bytes));
      this.page.announceOutput(decode(bytes));
      total += size;
    }
    view.setUint32(nwritten, total, true);
    return ERRNO_SUCCESS;
  }

  // Copies the bytes of source from position on into the read's buffers, as many as they hold;
  // the count goes to nread.  Returns the position after the bytes copied: each byte is copied
  // once, so an input is read in time linear in its size.
  copyIn(source, position, iovs, count, nread) {
    const view = this.memory();
    const memory = new Uint8Array(this.exports.memory.buffer);
    let at = position;
    for (let i = 0; i < count && at < source.length; ++i) {
      const buffer = view.getUint32(iovs + 8 * i, true);
      const size = view.getUint32(iovs + 8 * i + 4, true);
      // A view of a byte array (a copy would cost an allocation per read), a copy of a list.
      const part = source instanceof Uint8Array ? source.subarray(at, at + size) : source.slice(at, at + size);
      memory.set(part, buffer);
      at += part.length;
    }
    view.setUint32(nread, at - position, true);
    return at;
  }

  // The lines handed over, as much as the read takes; the rest stays for the next read.
  copyLines(iovs, count, nread) {
    this.lineAt = this.copyIn(this.lineBytes, this.lineAt, iovs, count, nread);
    if (this.lineAt === this.lineBytes.length) {
      this.lineBytes = [];
      this.lineAt = 0;
    }
    return ERRNO_SUCCESS;
  }

  // The next bytes of the redirected input.
  readInput(iovs, count, nread) {
    this.inputAt = this.copyIn(this.input, this.inputAt, iovs, count, nread);
    return ERRNO_SUCCESS;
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
  // long line from the console, is read in slices, as a read waits for a line at the console.
  fdRead(fd, iovs, count, nread) {
    if (fd !== 0) return ERRNO_BADF;
    if (performance.now() - this.sliceStartedAt < SLICE_MS) return this.readNow(iovs, count, nread);
    return this.nextTask().then(() => {
      if (!this.hasConsole()) this.page.onProgress(this);
      return this.readNow(iovs, count, nread);
    });
  }

  readNow(iovs, count, nread) {
    if (!this.hasConsole()) return this.readInput(iovs, count, nread);
    // The console hands over whole lines, each with its CR LF; a read takes what it has room
    // for and leaves the rest for the next.
    if (this.lineAt < this.lineBytes.length) return this.copyLines(iovs, count, nread);
    return new Promise((resolve) => {
      this.waiting = { kind: 'line', resolve: () => resolve(this.copyLines(iovs, count, nread)) };
      this.pump();
    });
  }


  readKey(h, key) {
    if (h !== CONSOLE_HANDLE || !this.hasConsole()) return 0;
    const write = (event) => {
      const view = this.memory();
      const memory = new Uint8Array(this.exports.memory.buffer);
      memory.fill(0, key, key + KEY_SIZE);
      const ascii = (text) => new TextEncoder().encode(text).subarray(0, 31);
      memory.set(ascii(event.code), key);
      memory.set(ascii(event.key), key + 32);
      view.setUint32(key + 64, event.flags, true);
      view.setUint32(key + 68, event.character, true);
      return 1;
    };
    if (this.events.length > 0) return write(this.events.shift());
    return new Promise((resolve) => {
      this.waiting = { kind: 'key', resolve: (event) => resolve(event ? write(event) : 0) };
    });
  }

  // A keyboard event reaches the console's input buffer.
  receive(event) {
    if (this.ended || !this.hasConsole()) return;
    this.events.push(event);
    this.pump();
  }

  pump() {
    const waiting = this.waiting;
    if (!waiting || this.ended) return;
    if (waiting.kind === 'key') {
      if (this.events.length === 0) return;
      this.waiting = null;
      waiting.resolve(this.events.shift());
      return;
    }
    while (this.events.length > 0) {
      const event = this.events.shift();
      if (event.flags & KEY_UP) continue;
      if (this.edit(event)) {
        this.waiting = null;
        waiting.resolve();
        return;
      }
    }
  }

  // Line editing: a character is added and echoed, Backspace takes the last one back, Enter
  // hands the line over.  True when a line has been handed over.
  edit(event) {
    const echo = (text) => { if (this.mode & MODE_ECHO_INPUT) this.page.show(text); };
    const c = event.character;
    if (c === 0x0D) {
      echo('\r\n');
      for (const byte of this.line) this.lineBytes.push(byte);
      this.lineBytes.push(0x0D, 0x0A);
      this.line = [];
      this.lineColumns = [];
      return true;
    }
    if (c === 0x08) {
      if (this.line.length === 0) return false;
      this.line.pop();
      echo('\b \b'.repeat(this.lineColumns.pop()));
      return false;
    }
    let text;
    if (c === 0x09) text = ' '.repeat(8 - (this.page.column % 8));
    else if (c === 0x1A) text = '^Z';
    else if (c >= 0x20 && c !== 0x7F) text = charOfByte(c);
    else return false;
    this.line.push(c);
    this.lineColumns.push(text.length);
    echo(text);
    return false;
  }
}

// The key that types a character on the US layout, and whether with Shift; an accented Latin
// letter is typed on its letter's key.  A character of no key gives the code ''.
const US_KEYS = {
  ' ': 'Space', '-': 'Minus', '=': 'Equal', '[': 'BracketLeft', ']': 'BracketRight', '\\': 'Backslash',
  ';': 'Semicolon', "'": 'Quote', ',': 'Comma', '.': 'Period', '/': 'Slash', '`': 'Backquote',
};
const US_SHIFTED_KEYS = {
  ')': 'Digit0', '!': 'Digit1', '@': 'Digit2', '#': 'Digit3', '$': 'Digit4', '%': 'Digit5', '^': 'Digit6',
  '&': 'Digit7', '*': 'Digit8', '(': 'Digit9', '_': 'Minus', '+': 'Equal', '{': 'BracketLeft',
  '}': 'BracketRight', '|': 'Backslash', ':': 'Semicolon', '"': 'Quote', '<': 'Comma', '>': 'Period',
  '?': 'Slash', '~': 'Backquote',
};
function physicalKeyOf(c) {
  if (/^[0-9]$/.test(c)) return { code: `Digit${c}`, shift: false };
  if (c in US_KEYS) return { code: US_KEYS[c], shift: false };
  if (c in US_SHIFTED_KEYS) return { code: US_SHIFTED_KEYS[c], shift: true };
  const letter = c.normalize('NFD')[0];
  if (/^[a-zA-Z]$/.test(letter)) return { code: `Key${letter.toUpperCase()}`, shift: c !== c.toLowerCase() && c === letter };
  return { code: '', shift: false };
}

// The on-screen key bar: the keys that a phone's keyboard lacks, and Ctrl, Alt and Shift as
// sticky modifiers that hold for the next key (from the bar, the keyboard or typed text).  A tap
// keeps the focus (and the on-screen keyboard) where it is.
class KeyBar {
  constructor(element, page) {
    this.page = page;
    this.latched = { ctrl: false, alt: false, shift: false };
    this.modifiers = {};
    for (const control of element.querySelectorAll('button, summary')) {
      control.addEventListener('pointerdown', (e) => e.preventDefault());
      control.addEventListener('mousedown', (e) => e.preventDefault());
    }
    for (const button of element.querySelectorAll('button')) {
      const modifier = button.dataset.modifier;
      if (modifier) {
        this.modifiers[modifier] = button;
        button.setAttribute('aria-pressed', 'false');
        button.addEventListener('click', () => this.set(modifier, !this.latched[modifier]));
        continue;
      }
      const { code, key } = button.dataset;
      const numLock = code.startsWith('Numpad');
      button.addEventListener('click', () => {
        page.press({ code, key, numLock }, false);
        page.press({ code, key, numLock }, true);
      });
    }
  }

  set(modifier, on) {
    this.latched[modifier] = on;
    this.modifiers[modifier].setAttribute('aria-pressed', String(on));
  }

  // The latched modifiers, for one key; they are let go.
  take() {
    const latched = { ...this.latched };
    for (const modifier of Object.keys(this.latched)) if (this.latched[modifier]) this.set(modifier, false);
    return latched;
  }
}

// The page: the terminal, the status, the two ways to start a run.
class Page {
  constructor() {
    this.terminal = new Terminal({ cols: 80, rows: 25, cursorBlink: true, convertEol: false,
      screenReaderMode: true });
    this.screen = '';   // everything the terminal was given since the run began
    this.column = 0;
    this.run = null;
    this.runs = 0;      // runs started since the page loaded
    this.typing = [];   // pasted text ({ text, at }) and the key events behind it, not yet typed
    this.typingLater = null;
    this.echoing = null;  // while a slice is typed, its echo waiting to be written
    this.progressAfterMs = PROGRESS_AFTER_MS;
    this.rightCtrl = false;
    this.rightAlt = false;
    this.timings = {};
    this.statusElement = document.getElementById('status');
    this.stateLine = document.getElementById('state-line');
    this.announcer = document.getElementById('announcer');
    this.announcedLine = '';   // the start of a line written and not yet announced
    this.progressLine = document.getElementById('progress-line');
    this.progress = document.getElementById('progress');
    this.progressText = document.getElementById('progress-text');
  }

  async open() {
    const started = performance.now();
    this.terminal.open(document.getElementById('terminal'));
    this.terminal.attachCustomKeyEventHandler((e) => this.onKey(e));
    this.terminal.onData((text) => this.onText(text));
    this.listenForText(this.terminal.textarea);
    // The terminal's rows stay readable; its own live region, which speaks every character
    // written, is silenced: the page's log speaks each line once.
    const terminalLive = this.terminal.element.querySelector('.live-region');
    if (terminalLive) terminalLive.setAttribute('aria-live', 'off');
    this.keyBar = new KeyBar(document.getElementById('key-bar'), this);
    this.fitTerminal();
    window.addEventListener('resize', () => this.fitTerminal());
    // A right Ctrl or Alt let go while the page had no focus sends no key-up to it.
    window.addEventListener('blur', () => { this.rightCtrl = false; this.rightAlt = false; });
    const response = await fetch('quadratic.wasm');
    this.module = await WebAssembly.compile(await response.arrayBuffer());
    this.timings.loaded = performance.now() - started;
    document.getElementById('run').addEventListener('click', () => this.start(null));
    document.getElementById('run-redirected').addEventListener('click', () => {
      this.start(encode(document.getElementById('stdin').value), 'the text box');
    });
    const chooser = document.getElementById('stdin-file');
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
    await this.start(null);
  }

  // A file's bytes, unchanged, as standard input.
  async startFile(file) {
    const bytes = new Uint8Array(await file.arrayBuffer());
    await this.start(bytes, `the file ${file.name} (${bytes.length} bytes)`);
  }

  async start(input, source = 'the text box') {
    if (this.run && !this.run.ended) this.run.interrupt();
    this.terminal.reset();
    this.typing = [];
    this.screen = '';
    this.column = 0;
    this.statusElement.textContent = '';
    document.getElementById('status-code').textContent = '';
    document.getElementById('status-meaning').textContent = '';
    this.terminal.options.cursorBlink = true;
    this.announcer.replaceChildren();
    this.announcedLine = '';
    this.how = input === null ? 'at the console' : `with standard input from ${source}, no console`;
    this.stateLine.textContent = `Running ${this.how}.`;
    this.progressLine.hidden = true;
    this.timings.progressShown = '';
    this.runStartedAt = performance.now();
    this.run = new Run(this, this.module, input);
    ++this.runs;
    this.terminal.focus();
    await this.run.start();
  }

  // The run waits for the console: the first time, the prompt is on the screen.
  onWaiting(run) {
    if (run !== this.run || !run.waiting || this.timings.toPrompt !== undefined) return;
    const now = performance.now();
    this.timings.toPrompt = now;
    this.timings.runToPrompt = now - this.runStartedAt;
  }

  // The program has read a slice of a long redirected input: after a moment, the page shows how
  // far it has come.
  onProgress(run) {
    if (run !== this.run) return;
    if (this.progressLine.hidden && performance.now() - this.runStartedAt < this.progressAfterMs) return;
    const mib = (n) => (n / (1 << 20)).toFixed(1);
    this.progress.max = run.input.length;
    this.progress.value = run.inputAt;
    this.progressText.textContent = `${mib(run.inputAt)} of ${mib(run.input.length)} MiB`;
    this.progressLine.hidden = false;
    this.timings.progressShown = this.progressText.textContent;
  }

  onEnd(run) {
    if (run !== this.run) return;
    this.timings.lastRun = performance.now() - this.runStartedAt;
    this.progressLine.hidden = true;
    // The number as the command shell's ERRORLEVEL shows it: the status read as a signed int.
    this.statusElement.textContent = String(run.status | 0);
    document.getElementById('status-code').textContent =
      `(0x${run.status.toString(16).toUpperCase().padStart(8, '0')})`;
    const meaning = statusMeaning(run.status);
    document.getElementById('status-meaning').textContent = meaning;
    this.stateLine.textContent = `Ended (it ran ${this.how}). Run again with the buttons below.`;
    // The cursor stops: no blinking, and hidden (the screen's text stays as it was).
    this.terminal.options.cursorBlink = false;
    this.terminal.write('\x1b[?25l');
    if (this.announcedLine !== '') this.announce(this.announcedLine);
    this.announce(`The run has ended. Exit status ${run.status | 0}: ${meaning}`);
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
    while (this.announcer.childElementCount > ANNOUNCED_LINES) this.announcer.firstElementChild.remove();
  }

  // 80 columns where they fit; on a narrower screen as many as fit in a legible size (the lines
  // wrap, the bytes are the same).
  fitTerminal() {
    const element = document.getElementById('terminal');
    const canvas = this.measure ??= document.createElement('canvas').getContext('2d');
    canvas.font = `${this.terminal.options.fontSize}px ${this.terminal.options.fontFamily}`;
    const cell = canvas.measureText('W').width;
    const room = element.parentElement.clientWidth - 8;  // the padding of the terminal's frame
    const cols = Math.max(20, Math.min(80, Math.floor(room / cell)));
    if (cols !== this.terminal.cols) this.terminal.resize(cols, this.terminal.rows);
  }

  show(text) {
    if (this.echoing === null) this.screen += text;
    for (const c of text) {
      if (c === '\r') this.column = 0;
      else if (c === '\b') this.column = Math.max(0, this.column - 1);
      else if (c !== '\n') this.column = (this.column + 1) % this.terminal.cols;
    }
    if (this.echoing !== null) this.echoing += text;
    else this.terminal.write(text);
  }

  // Pasted text is typed into the line as the console types pasted text; a line end in it is
  // Enter.  Its characters have no key of their own, so the key wait passes them over.
  // A long paste is typed a slice at a time (see deliver).
  onText(text) {
    const run = this.run;
    if (!run || run.ended || !run.hasConsole()) return;
    this.typing.push({ text: text.replace(/\r\n?/g, '\n'), at: 0 });
    // A long paste starts in a task of its own: the paste has had its share of this one.
    if (text.length <= PASTE_AT_ONCE) this.type();
    else this.typeLater();
  }

  typeLater() {
    if (!this.typingLater) this.typingLater = setTimeout(() => { this.typingLater = null; this.type(); });
  }

  // A keyboard event to the run, behind any pasted text still being typed.
  deliver(event) {
    if (this.typing.length === 0) {
      this.run.receive(event);
      return;
    }
    this.typing.push({ event });
  }

  // Types what waits in the typing queue for at most SLICE_MS, then lets the page have its turn
  // and goes on, so that a long paste does not hold the page's thread.
  type() {
    // The slice's echo goes to the terminal in one write.
    this.echoing = '';
    try {
      this.typeSlice();
    } finally {
      const echo = this.echoing;
      this.echoing = null;
      this.screen += echo;
      // In pieces that the terminal can draw between its own slices.
      for (let i = 0; i < echo.length; i += ECHO_PIECE) this.terminal.write(echo.slice(i, i + ECHO_PIECE));
    }
  }

  typeSlice() {
    const started = performance.now();
    while (this.typing.length > 0) {
      const run = this.run;
      if (run.ended) {
        this.typing = [];
        return;
      }
      if (performance.now() - started >= SLICE_MS) {
        this.typeLater();
        return;
      }
      const item = this.typing[0];
      if (item.event) {
        this.typing.shift();
        run.receive(item.event);
        continue;
      }
      for (let n = 0; n < 256 && item.at < item.text.length; ++n) {
        const c = String.fromCodePoint(item.text.codePointAt(item.at));
        item.at += c.length;
        if (c === '\n') run.receive({ code: 'Enter', key: 'Enter', flags: 0, character: 0x0D });
        else run.receive({ code: '', key: c, flags: 0, character: encode(c)[0] });
      }
      if (item.at >= item.text.length) this.typing.shift();
    }
  }

  // Every keyboard event goes to the run, none to the terminal widget.
  onKey(e) {
    if (e.type === 'keypress') return false;
    if (e.code === 'ControlRight') this.rightCtrl = e.type === 'keydown';
    if (e.code === 'AltRight') this.rightAlt = e.type === 'keydown';
    const run = this.run;
    if (!run || run.ended || !run.hasConsole()) return false;
    // A key that an input method is composing with, or an on-screen keyboard's key whose text
    // follows as an input event (keydown 229), is not a key press of its own.
    if (e.isComposing || e.key === 'Process' || e.key === 'Unidentified' || e.keyCode === 229) return false;
    // While a line is typed the paste keys paste (the browser's paste reaches onText); in the key
    // wait they are keys like the others.
    if (isPasteKey(e) && (run.mode & MODE_LINE_INPUT)) return false;
    e.preventDefault();
    this.press(e, e.type === 'keyup');
    return false;
  }

  // One key press (or release) from the keyboard, the key bar or an on-screen keyboard's text,
  // with the key bar's latched modifiers added, to the run.
  press(e, up) {
    const run = this.run;
    if (!run || run.ended || !run.hasConsole()) return;
    const lone = /^(Shift|Control|Alt|Meta)(Left|Right)?$/.test(e.code);
    const latched = up || lone ? {} : this.keyBar.take();
    const key = { code: e.code, key: e.key, shiftKey: e.shiftKey || !!latched.shift,
      ctrlKey: e.ctrlKey || !!latched.ctrl, altKey: e.altKey || !!latched.alt,
      getModifierState: (name) => (e.getModifierState ? e.getModifierState(name) : false) };
    if (latched.shift && /^[a-z]$/.test(key.key)) key.key = key.key.toUpperCase();
    if (!up) {
      if (isBreak(key)) return run.interrupt();
      if (isInterruptKey(key) && (run.mode & MODE_PROCESSED_INPUT)) return run.interrupt();
    }
    let flags = 0;
    if (key.shiftKey) flags |= KEY_SHIFT;
    if (key.ctrlKey) flags |= KEY_CTRL;
    if (key.altKey) flags |= KEY_ALT;
    if (key.getModifierState('AltGraph')) flags |= KEY_ALTGRAPH;
    if (this.rightCtrl) flags |= KEY_RIGHT_CTRL;
    if (this.rightAlt) flags |= KEY_RIGHT_ALT;
    if (key.getModifierState('CapsLock')) flags |= KEY_CAPS_LOCK;
    if (key.getModifierState('NumLock') || e.numLock) flags |= KEY_NUM_LOCK;
    if (key.getModifierState('ScrollLock')) flags |= KEY_SCROLL_LOCK;
    if (up) flags |= KEY_UP;
    this.deliver({ code: key.code, key: key.key, flags, character: characterOf(key) });
  }

  // Text typed on an on-screen keyboard, whatever events brought it: each character is the press
  // and release of the key that types it on the US layout (a letter with an accent that of its
  // letter), so that the key wait gets its code; a line end is Enter.
  typeText(text) {
    for (const c of text.replace(/\r\n?/g, '\n')) {
      const { code, shift } = c === '\n' ? { code: 'Enter', shift: false } : physicalKeyOf(c);
      const key = c === '\n' ? 'Enter' : c;
      this.press({ code, key, shiftKey: shift }, false);
      this.press({ code, key, shiftKey: shift }, true);
    }
  }

  // The on-screen keyboard's events on the terminal's text area, taken before the terminal
  // widget's own handlers: text inserted (beforeinput/input, also after keydown 229) and text
  // composed.  While a line is typed a composition gives its text when it is finished; in the key
  // wait each composed character is a key at once.
  listenForText(area) {
    let composing = false;
    let given = 0;   // characters of the composition already given as keys
    const clear = () => { if (!composing) area.value = ''; };
    const inKeyWait = () => this.run && !(this.run.mode & MODE_LINE_INPUT);
    const stop = (e) => { e.stopImmediatePropagation(); };
    const element = document.getElementById('terminal');
    element.addEventListener('compositionstart', (e) => { stop(e); composing = true; given = 0; }, true);
    element.addEventListener('compositionupdate', (e) => {
      stop(e);
      if (!inKeyWait() || e.data.length <= given) return;
      this.typeText(e.data.slice(given));
      given = e.data.length;
    }, true);
    element.addEventListener('compositionend', (e) => {
      stop(e);
      composing = false;
      if (e.data.length > given) this.typeText(e.data.slice(given));
      given = 0;
      setTimeout(clear);
    }, true);
    // Backspace of an on-screen keyboard that sends no key press for it (the text area is empty,
    // so only the intention comes).
    element.addEventListener('beforeinput', (e) => {
      if (e.inputType !== 'deleteContentBackward' || composing) return;
      stop(e);
      e.preventDefault();
      this.press({ code: 'Backspace', key: 'Backspace' }, false);
      this.press({ code: 'Backspace', key: 'Backspace' }, true);
    }, true);
    element.addEventListener('input', (e) => {
      stop(e);
      if (e.isComposing || e.inputType === 'insertCompositionText') return;
      if (e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph') this.typeText('\n');
      else if (e.inputType === 'insertText' && e.data) this.typeText(e.data);
      clear();
    }, true);
  }

}

const page = new Page();
// For scripts and tests: the screen's text, the run's status and output, the timings.
window.quadratic = {
  page,
  screen: () => page.screen,
  lines: () => {
    const buffer = page.terminal.buffer.active;
    const lines = [];
    for (let i = 0; i < buffer.length; ++i) lines.push(buffer.getLine(i).translateToString(true));
    while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
    return lines;
  },
  state: () => {
    const run = page.run;
    if (!run) return 'loading';
    if (run.ended) return 'ended';
    return run.waiting ? `waiting-${run.waiting.kind}` : 'running';
  },
  runs: () => page.runs,
  // Resolves when the current run has ended.
  finished: () => page.run.finished,
  status: () => (page.run && page.run.ended ? page.run.status : null),
  output: (fd) => (page.run ? decode(page.run.output[fd]) : ''),
  writes: (fd) => (page.run ? page.run.writes[fd] : []),
  exports: () => page.run && page.run.exports,
  // Resolves when the terminal has drawn everything written to it.
  drawn: () => new Promise((resolve) => page.terminal.write('', resolve)),
  timings: page.timings,
  start: (input) => page.start(input === undefined || input === null ? null : encode(input)),
  // Runs with these bytes (a Uint8Array, or a string of byte values) as the file path does.
  startFile: (bytes, name = 'input') => page.startFile(new File(
    [typeof bytes === 'string' ? Uint8Array.from(bytes, (c) => c.charCodeAt(0)) : bytes], name)),
};
page.open();
// Kept for use without a network after the first visit (where the browser allows workers: a
// page served over HTTPS or from this machine).
if ('serviceWorker' in navigator) navigator.serviceWorker.register('service-worker.js').catch(() => {});
