// Keyboard events as the console sees them: the key record the program reads (its code, key,
// flags and character), the keys that the page itself acts on, and the key that types a
// character on the US layout.
import { byteOf } from './codepage.js';

// Flag bits of a key as the program reads it (platform/web/browser_key.h).
export const KEY_SHIFT = 1 << 0;
export const KEY_CTRL = 1 << 1;
export const KEY_ALT = 1 << 2;
export const KEY_ALTGRAPH = 1 << 3;
export const KEY_RIGHT_CTRL = 1 << 4;
export const KEY_RIGHT_ALT = 1 << 5;
export const KEY_CAPS_LOCK = 1 << 6;
export const KEY_NUM_LOCK = 1 << 7;
export const KEY_SCROLL_LOCK = 1 << 8;
export const KEY_UP = 1 << 9;

// The character the console makes of a key press, in the code page: what the key types, the
// control character of Ctrl with a letter, and the characters of Enter, Tab, Backspace and Esc;
// 0 for keys that type nothing.  A character outside the code page becomes "?".
const NAMED_CHARACTERS = { Enter: 0x0D, Tab: 0x09, Backspace: 0x08, Escape: 0x1B };
export function characterOf(e) {
  if (e.key === 'Backspace' && e.ctrlKey) return 0x7F;
  if (e.key in NAMED_CHARACTERS) return NAMED_CHARACTERS[e.key];
  if ([...e.key].length !== 1) return 0;
  const byte = byteOf(e.key);
  const controlCharacter = /^[a-zA-Z@[\\\]^_]$/.test(e.key);
  if (e.ctrlKey && !e.getModifierState('AltGraph') && controlCharacter) return byte & 0x1F;
  return byte;
}

const plainChord = (e) => !e.altKey && !e.metaKey && !e.getModifierState('AltGraph');

// Ctrl+Break: browsers name the key Pause (with Ctrl held) or Cancel.
export function isBreak(e) {
  return (e.code === 'Pause' && e.ctrlKey) || e.key === 'Cancel';
}

// Ctrl+V, Ctrl+Shift+V and Shift+Insert.
export function isPasteKey(e) {
  const ctrlV = e.ctrlKey && e.code === 'KeyV';
  const shiftInsert = e.shiftKey && !e.ctrlKey && e.code === 'Insert';
  return plainChord(e) && (ctrlV || shiftInsert);
}

export function isInterruptKey(e) {
  return e.ctrlKey && plainChord(e) && e.code === 'KeyC';
}

// Ctrl+. (the full stop key, with or without Shift) moves the focus out of the console: it has no
// code in the key table and (as on the Windows console) types nothing into a line, so a run never
// needs it.
export function isLeaveConsoleKey(e) {
  return e.ctrlKey && plainChord(e) && e.code === 'Period';
}

export const isLoneModifier = (code) => /^(Shift|Control|Alt|Meta)(Left|Right)?$/.test(code);

// The key that types a character on the US layout, and whether with Shift; an accented Latin
// letter is typed on its letter's key.  A character of no key gives the code ''.
const US_KEYS = {
  ' ': 'Space', '-': 'Minus', '=': 'Equal', '[': 'BracketLeft', ']': 'BracketRight',
  '\\': 'Backslash', ';': 'Semicolon', "'": 'Quote', ',': 'Comma', '.': 'Period', '/': 'Slash',
  '`': 'Backquote',
};
const US_SHIFTED_KEYS = {
  ')': 'Digit0', '!': 'Digit1', '@': 'Digit2', '#': 'Digit3', '$': 'Digit4', '%': 'Digit5',
  '^': 'Digit6', '&': 'Digit7', '*': 'Digit8', '(': 'Digit9', '_': 'Minus', '+': 'Equal',
  '{': 'BracketLeft', '}': 'BracketRight', '|': 'Backslash', ':': 'Semicolon', '"': 'Quote',
  '<': 'Comma', '>': 'Period', '?': 'Slash', '~': 'Backquote',
};
export function physicalKeyOf(c) {
  if (/^[0-9]$/.test(c)) return { code: `Digit${c}`, shift: false };
  if (c in US_KEYS) return { code: US_KEYS[c], shift: false };
  if (c in US_SHIFTED_KEYS) return { code: US_SHIFTED_KEYS[c], shift: true };
  const letter = c.normalize('NFD')[0];
  if (!/^[a-zA-Z]$/.test(letter)) return { code: '', shift: false };
  return { code: `Key${letter.toUpperCase()}`, shift: c !== c.toLowerCase() && c === letter };
}

// What a key types on the US layout, by its code: for a key press whose `key` the browser leaves
// "Unidentified" (WebKitGTK does so for Tab with a modifier).  null for a code it does not know.
const NAMED_KEYS = new Set(['Tab', 'Enter', 'Escape', 'Backspace', 'Insert', 'Delete', 'Home',
  'End', 'PageUp', 'PageDown', 'ArrowLeft', 'ArrowUp', 'ArrowRight', 'ArrowDown', 'Pause',
  'ContextMenu', 'PrintScreen', 'CapsLock', 'NumLock', 'ScrollLock']);
const CHARACTERS_OF_CODE = {};  // code: [plain, with Shift]
for (const [c, code] of Object.entries(US_KEYS)) CHARACTERS_OF_CODE[code] = [c, c];
for (let d = 0; d <= 9; ++d) CHARACTERS_OF_CODE[`Digit${d}`] = [String(d), String(d)];
for (const [c, code] of Object.entries(US_SHIFTED_KEYS)) CHARACTERS_OF_CODE[code][1] = c;
// The keypad as with Num Lock off, where Shift makes it type (WebKitGTK leaves keypad 5 unnamed).
const KEYPAD_EDITING = ['Insert', 'End', 'ArrowDown', 'PageDown', 'ArrowLeft', 'Clear',
  'ArrowRight', 'Home', 'ArrowUp', 'PageUp'];
const KEYPAD_OPERATORS = {
  NumpadDivide: '/', NumpadMultiply: '*', NumpadSubtract: '-', NumpadAdd: '+',
};
export function keyOfCode(code, shift) {
  if (NAMED_KEYS.has(code) || /^F([1-9]|1[0-9]|2[0-4])$/.test(code)) return code;
  if (code === 'NumpadEnter') return 'Enter';
  const keypad = /^Numpad([0-9])$/.exec(code);
  if (keypad) return shift ? keypad[1] : KEYPAD_EDITING[keypad[1]];
  if (code === 'NumpadDecimal') return shift ? '.' : 'Delete';
  const operator = KEYPAD_OPERATORS[code];
  if (operator) return operator;
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return shift ? letter[1] : letter[1].toLowerCase();
  return CHARACTERS_OF_CODE[code]?.[shift ? 1 : 0] ?? null;
}
