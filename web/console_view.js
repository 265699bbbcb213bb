// The console on the page: the terminal widget (which only draws), the keyboard events taken from
// it, the key bar, pasted text and the text of on-screen keyboards, all made into the console's
// key events for the run that reads from it.
import { Terminal } from './xterm/xterm.mjs';
import { byteOf } from './codepage.js';
import { MODE_LINE_INPUT, MODE_PROCESSED_INPUT } from './console_input.js';
import { KeyBar } from './key_bar.js';
import {
  KEY_ALT, KEY_ALTGRAPH, KEY_CAPS_LOCK, KEY_CTRL, KEY_NUM_LOCK, KEY_RIGHT_ALT, KEY_RIGHT_CTRL,
  KEY_SCROLL_LOCK, KEY_SHIFT, KEY_UP, characterOf, isBreak, isInterruptKey, isLeaveConsoleKey,
  isLoneModifier, isPasteKey, keyOfCode, physicalKeyOf,
} from './keys.js';

// The longest time a long paste keeps the page's thread, in ms.
const SLICE_MS = 10;
// A paste of more characters than this is typed from the next task on.
const PASTE_AT_ONCE = 4096;
// A paste's echo goes to the terminal in writes of at most this many characters.
const ECHO_PIECE = 4096;

export class ConsoleView {
  // onLeave() is told when the keyboard has moved the focus out of the console.
  constructor({ element, keyBarElement, onLeave }) {
    this.element = element;
    this.onLeave = onLeave;
    this.terminal = new Terminal({ cols: 80, rows: 25, cursorBlink: true, convertEol: false,
      screenReaderMode: true });
    this.screen = '';   // everything the terminal was given since the run began
    this.column = 0;
    this.run = null;    // the run reading from the console, if any
    this.typing = [];   // pasted text ({ text, at }) and the key events behind it, not yet typed
    this.typingLater = null;
    this.echoing = null;  // while a slice is typed, its echo waiting to be written
    this.rightCtrl = false;
    this.rightAlt = false;
    this.terminal.open(element);
    this.terminal.attachCustomKeyEventHandler((e) => this.onKey(e));
    this.terminal.onData((text) => this.onPaste(text));
    this.listenForText(this.terminal.textarea);
    // The terminal's rows stay readable; its own live region, which speaks every character
    // written, is silenced: the page's log speaks each line once.
    this.terminal.element.querySelector('.live-region')?.setAttribute('aria-live', 'off');
    this.keyBar = new KeyBar(keyBarElement, (key, up) => this.press(key, up));
    this.fit();
    window.addEventListener('resize', () => this.fit());
    // A right Ctrl or Alt let go while the page had no focus sends no key-up to it.
    window.addEventListener('blur', () => { this.rightCtrl = false; this.rightAlt = false; });
  }

  get textarea() { return this.terminal.textarea; }

  // A new run: the screen is cleared and the cursor blinks.
  reset(run) {
    this.run = run?.hasConsole() ? run : null;
    this.terminal.reset();
    this.typing = [];
    this.screen = '';
    this.column = 0;
    this.terminal.options.cursorBlink = true;
  }

  // The run has ended: the cursor stops (no blinking, and hidden; the text stays).
  stop() {
    this.run = null;
    this.terminal.options.cursorBlink = false;
    this.terminal.write('\x1b[?25l');
  }

  // 80 columns where they fit; on a narrower screen as many as fit in a legible size (the lines
  // wrap, the bytes are the same).
  fit() {
    const canvas = this.measure ??= document.createElement('canvas').getContext('2d');
    canvas.font = `${this.terminal.options.fontSize}px ${this.terminal.options.fontFamily}`;
    const cell = canvas.measureText('W').width;
    const room = this.element.parentElement.clientWidth - 8;  // the padding of the terminal's frame
    const cols = Math.max(20, Math.min(80, Math.floor(room / cell)));
    if (cols !== this.terminal.cols) this.terminal.resize(cols, this.terminal.rows);
  }

  show(text) {
    for (const c of text) {
      if (c === '\r') this.column = 0;
      else if (c === '\b') this.column = Math.max(0, this.column - 1);
      else if (c !== '\n') this.column = (this.column + 1) % this.terminal.cols;
    }
    if (this.echoing !== null) {
      this.echoing += text;
      return;
    }
    this.screen += text;
    this.terminal.write(text);
  }

  // Resolves when the terminal has drawn everything written to it.
  drawn() { return new Promise((resolve) => this.terminal.write('', resolve)); }

  // Pasted text is typed into the line as the console types pasted text; a line end in it is
  // Enter.  Its characters have no key of their own, so the key wait passes them over.  A long
  // paste is typed a slice at a time.
  onPaste(text) {
    if (!this.run) return;
    this.typing.push({ text: text.replace(/\r\n?/g, '\n'), at: 0 });
    // A long paste starts in a task of its own: the paste has had its share of this one.
    if (text.length <= PASTE_AT_ONCE) this.typeQueued();
    else this.typeQueuedLater();
  }

  typeQueuedLater() {
    if (this.typingLater) return;
    this.typingLater = setTimeout(() => {
      this.typingLater = null;
      this.typeQueued();
    });
  }

  // A keyboard event to the run, behind any pasted text still being typed.
  deliver(event) {
    if (this.typing.length === 0) this.run.console.receive(event);
    else this.typing.push({ event });
  }

  // Types what waits in the typing queue for at most SLICE_MS, then lets the page have its turn
  // and goes on, so that a long paste does not hold the page's thread.  The slice's echo goes to
  // the terminal at its end, in pieces that the terminal can draw between its own slices.
  typeQueued() {
    this.echoing = '';
    try {
      this.typeSlice();
    } finally {
      const echo = this.echoing;
      this.echoing = null;
      this.screen += echo;
      for (let i = 0; i < echo.length; i += ECHO_PIECE) {
        this.terminal.write(echo.slice(i, i + ECHO_PIECE));
      }
    }
  }

  typeSlice() {
    const started = performance.now();
    while (this.typing.length > 0) {
      const run = this.run;
      if (!run) {
        this.typing = [];
        return;
      }
      if (performance.now() - started >= SLICE_MS) {
        this.typeQueuedLater();
        return;
      }
      const item = this.typing[0];
      if (item.event) {
        this.typing.shift();
        run.console.receive(item.event);
        continue;
      }
      for (let n = 0; n < 256 && item.at < item.text.length; ++n) {
        const c = String.fromCodePoint(item.text.codePointAt(item.at));
        item.at += c.length;
        const enter = c === '\n';
        run.console.receive(enter ? { code: 'Enter', key: 'Enter', flags: 0, character: 0x0D }
          : { code: '', key: c, flags: 0, character: byteOf(c) });
      }
      if (item.at >= item.text.length) this.typing.shift();
    }
  }

  // Keyboard events from the terminal's text area: none goes to the terminal widget, and each one
  // the console takes has the browser's own action prevented.
  onKey(e) {
    if (e.type === 'keypress') return false;
    if (e.code === 'ControlRight') this.rightCtrl = e.type === 'keydown';
    if (e.code === 'AltRight') this.rightAlt = e.type === 'keydown';
    if (isLeaveConsoleKey(e)) {
      e.preventDefault();
      if (e.type === 'keydown') this.onLeave();
      return false;
    }
    const run = this.run;
    if (!run) return false;
    // A key that an input method is composing with, or an on-screen keyboard's key whose text
    // follows as an input event (keydown 229, or no key code), is not a key press of its own.
    if (e.isComposing || e.key === 'Process' || e.keyCode === 229) return false;
    if (e.key === 'Unidentified' && e.code === '') return false;
    // While a line is typed the paste keys paste (the browser's paste reaches onPaste); in the
    // key wait they are keys like the others.
    if (isPasteKey(e) && (run.console.mode & MODE_LINE_INPUT)) return false;
    e.preventDefault();
    this.press(e, e.type === 'keyup');
    return false;
  }

  // One key press (or release) from the keyboard, the key bar or an on-screen keyboard's text,
  // with the key bar's latched modifiers added, to the run.  A key that the browser leaves
  // unnamed is named by its position on the US layout.
  press(e, up) {
    const run = this.run;
    if (!run) return;
    const latched = up || isLoneModifier(e.code) ? {} : this.keyBar.takeLatched();
    const modifierState = (name) => (e.getModifierState ? e.getModifierState(name) : false);
    const shiftKey = e.shiftKey || !!latched.shift;
    const key = { code: e.code, key: e.key, shiftKey, ctrlKey: e.ctrlKey || !!latched.ctrl,
      altKey: e.altKey || !!latched.alt, metaKey: !!e.metaKey, getModifierState: modifierState };
    if (key.key === 'Unidentified') key.key = keyOfCode(e.code, shiftKey) ?? '';
    if (latched.shift && /^[a-z]$/.test(key.key)) key.key = key.key.toUpperCase();
    if (!up) {
      if (isBreak(key)) return run.interrupt();
      if (isInterruptKey(key) && (run.console.mode & MODE_PROCESSED_INPUT)) return run.interrupt();
    }
    let flags = 0;
    if (key.shiftKey) flags |= KEY_SHIFT;
    if (key.ctrlKey) flags |= KEY_CTRL;
    if (key.altKey) flags |= KEY_ALT;
    if (modifierState('AltGraph')) flags |= KEY_ALTGRAPH;
    if (this.rightCtrl) flags |= KEY_RIGHT_CTRL;
    if (this.rightAlt) flags |= KEY_RIGHT_ALT;
    if (modifierState('CapsLock')) flags |= KEY_CAPS_LOCK;
    if (modifierState('NumLock') || e.numLock) flags |= KEY_NUM_LOCK;
    if (modifierState('ScrollLock')) flags |= KEY_SCROLL_LOCK;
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
    const inKeyWait = () => this.run && !(this.run.console.mode & MODE_LINE_INPUT);
    const stop = (e) => { e.stopImmediatePropagation(); };
    const element = this.element;
    element.addEventListener('compositionstart', (e) => {
      stop(e);
      composing = true;
      given = 0;
    }, true);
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
      const lineBreak = e.inputType === 'insertLineBreak' || e.inputType === 'insertParagraph';
      if (lineBreak) this.typeText('\n');
      else if (e.inputType === 'insertText' && e.data) this.typeText(e.data);
      clear();
    }, true);
  }
}
