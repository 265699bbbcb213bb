// The console's input side, as the Windows console keeps it: the input mode word (processed
// input, line input, echo), the input buffer of keyboard events (presses and releases), the line
// being typed with its echo, and the lines handed over, which reads take from.
import { characterOfByte } from './codepage.js';
import { KEY_UP } from './keys.js';
import { copyPart } from './redirected_input.js';

// The console's input mode word, as SetConsoleMode has it.
export const MODE_PROCESSED_INPUT = 1;
export const MODE_LINE_INPUT = 2;
export const MODE_ECHO_INPUT = 4;
const MODE_DEFAULT = MODE_PROCESSED_INPUT | MODE_LINE_INPUT | MODE_ECHO_INPUT;

export class ConsoleInput {
  // echo(text) shows typed text; column() is the cursor's column; onWait(kind) is told when a
  // read ('line' or 'key') starts to wait for the person at the page.
  constructor({ echo, column, onWait }) {
    this.echoText = echo;
    this.column = column;
    this.onWait = onWait;
    this.mode = MODE_DEFAULT;
    this.events = [];        // keyboard events not yet taken
    this.line = [];          // the line being typed, its bytes
    this.lineColumns = [];   // and the columns each one's echo took
    this.lines = [];         // lines handed over (with CR LF), the first read from lineAt on
    this.lineAt = 0;
    this.waiting = null;     // { kind: 'line' | 'key', resolve }
    this.closed = false;
  }

  // A read takes the lines handed over (as redirected_input.js's copyTo does): -1 when it must
  // wait for one.
  copyTo(target, at, room) {
    if (this.lines.length === 0) return -1;
    const n = copyPart(this.lines[0], this.lineAt, target, at, room);
    this.lineAt += n;
    if (this.lineAt === this.lines[0].length) {
      this.lines.shift();
      this.lineAt = 0;
    }
    return n;
  }

  // Resolves when a line has been handed over.
  load() {
    return new Promise((resolve) => {
      this.wait('line', resolve);
      this.pump();
    });
  }

  // The next keyboard event, or a promise of it.
  nextKey() {
    if (this.events.length > 0) return this.events.shift();
    return new Promise((resolve) => this.wait('key', resolve));
  }

  wait(kind, resolve) {
    this.waiting = { kind, resolve };
    this.onWait(kind);
  }

  // A waiting read is never answered once the run has ended.
  close() {
    this.closed = true;
    this.waiting = null;
  }

  // True when no key waits to be taken and a read waits for one.
  idle() {
    return this.events.length === 0 && this.waiting !== null;
  }

  // A keyboard event reaches the input buffer.
  receive(event) {
    if (this.closed) return;
    this.events.push(event);
    this.pump();
  }

  pump() {
    const waiting = this.waiting;
    if (!waiting || this.closed) return;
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

  echo(text) {
    if (this.mode & MODE_ECHO_INPUT) this.echoText(text);
  }

  // Line editing: a character is added and echoed, Backspace takes the last one back, Enter
  // hands the line over.  True when a line has been handed over.
  edit(event) {
    const c = event.character;
    if (c === 0x0D) {
      this.echo('\r\n');
      this.lines.push(Uint8Array.from([...this.line, 0x0D, 0x0A]));
      this.line = [];
      this.lineColumns = [];
      return true;
    }
    if (c === 0x08) {
      if (this.line.length === 0) return false;
      this.line.pop();
      this.echo('\b \b'.repeat(this.lineColumns.pop()));
      return false;
    }
    let text;
    if (c === 0x09) text = ' '.repeat(8 - (this.column() % 8));
    else if (c === 0x1A) text = '^Z';
    else if (c >= 0x20 && c !== 0x7F) text = characterOfByte(c);
    else return false;
    this.line.push(c);
    this.lineColumns.push(text.length);
    this.echo(text);
    return false;
  }
}
