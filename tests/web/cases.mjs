// What the browser tests expect of the page: the dialogue's texts and statuses, the table of
// byte inputs given as files, and the key table's rows with the codes they must give.
import { readFile } from 'node:fs/promises';

export const PROMPT = 'vvedite glavniy kooficent, credniy kooficent i svobodniy chlen\r\n';
export const TAIL = 'The author of this programm is Vorsald Imta\r\nTo exit press any key\r\n';
export const DOMAIN_REPORT = '\r\nsqrt: DOMAIN error\r\n';
export const roots = (x1, x2) => `x1=${x1}\r\nx2=${x2}\r\n${TAIL}`;
export const fault = (what) => `\r\nfloating-point fault: ${what}\r\n`;

// Statuses as the page shows them: the Windows status read as a signed int.
export const signed = (status) => String(status | 0);
export const NO_CONSOLE = signed(0xFFFFFFFF);
export const INTERRUPTED = signed(0xC000013A);
export const INVALID = signed(0xC0000090);
export const ZERO_DIVIDE = signed(0xC000008E);
export const OVERFLOW = signed(0xC0000091);

// A file's bytes reach standard input unchanged, through the file chooser and by drag and drop,
// where the text box gives lines ended by a line feed.
export const FILE_CASES = [
  { name: 'CrLfLineEnds', bytes: '1\r\n-3\r\n2\r\n', out: PROMPT + roots('2', '1'), boxOut: PROMPT + roots('2', '1') },
  { name: 'LoneCarriageReturnVanishesInsideANumber', bytes: '1 -3\r2\n', out: PROMPT + roots('32', '0'),
    boxOut: PROMPT + roots('2', '1') },
  { name: 'CarriageReturnJoinsTheDigitsOfMinusTwelve', bytes: '-1\r2 0 3\n', out: PROMPT + roots('-0.5', '0.5'),
    boxOut: PROMPT + roots('0', '2') },
  { name: 'CarriageReturnsAroundASign', bytes: '\r1\r \r-\r3 2', out: PROMPT + roots('2', '1') },
  { name: 'CtrlZEndsTheInput', bytes: '1 2\x1A3\n', out: PROMPT + roots('0', '-2') },
  { name: 'CtrlZFirstIsAnEmptyInput', bytes: '\x1A1 -3 2', out: PROMPT, err: fault('invalid operation'),
    status: INVALID },
  { name: 'NulAfterTheNumbers', bytes: '1 -3 2\0', out: PROMPT + roots('2', '1') },
  { name: 'NulFirstIsNoNumber', bytes: '\0 1 -3 2', out: PROMPT, err: fault('invalid operation'), status: INVALID },
  { name: 'NulStopsTheSecondNumber', bytes: '1\0 -3 2', out: PROMPT + roots('0', '0') },
  { name: 'HighBytesAfterTheNumbers', bytes: '1 -3 2\xFF\xFE\x80\n', out: PROMPT + roots('2', '1') },
  { name: 'HighByteFirstIsNoNumber', bytes: '\xE01 -3 2', out: PROMPT, err: fault('invalid operation'),
    status: INVALID },
];

export const bytesOf = (text) => Buffer.from(text, 'latin1');

// The key table run against the key probe.  Each row is a key press and the virtual-key code and
// state (0 Normal, 1 Shift, 2 Ctrl, 3 Alt) under which the key table must give its code; a
// letter without modifiers gives its character instead.  The expected codes come from the key
// table's transcription, tests/console/key_table.tsv.
export const NORMAL = 0;
export const SHIFT = 1;
export const CTRL = 2;
export const ALT = 3;
export const MODIFIER_OF_STATE = ['', 'Shift+', 'Control+', 'Alt+'];

export function keyRows() {
  const rows = [];
  const inAllStates = (name, vk) => {
    for (let state = NORMAL; state <= ALT; ++state) rows.push({ press: MODIFIER_OF_STATE[state] + name, vk, state });
  };
  for (let i = 0; i < 26; ++i) {
    const letter = String.fromCharCode(0x41 + i);
    const vk = 0x41 + i;
    rows.push({ press: `Key${letter}`, character: letter.toLowerCase().charCodeAt(0) });
    rows.push({ press: `Shift+Key${letter}`, vk, state: SHIFT });
    // Ctrl+W, Ctrl+N and Ctrl+T belong to the browser on a desktop; headless they reach the page.
    rows.push({ press: `Control+Key${letter}`, vk, state: CTRL });
    rows.push({ press: `Alt+Key${letter}`, vk, state: ALT });
    rows.push({ press: `Control+Shift+Key${letter}`, vk, state: CTRL });
  }
  for (let d = 0; d <= 9; ++d) inAllStates(`Digit${d}`, 0x30 + d);
  for (let f = 1; f <= 12; ++f) inAllStates(`F${f}`, 0x70 + f - 1);
  const cursor = [['PageUp', 0x21], ['PageDown', 0x22], ['End', 0x23], ['Home', 0x24], ['ArrowLeft', 0x25],
    ['ArrowUp', 0x26], ['ArrowRight', 0x27], ['ArrowDown', 0x28], ['Insert', 0x2D], ['Delete', 0x2E]];
  for (const [name, vk] of cursor) inAllStates(name, vk);
  for (const [name, vk] of [['Enter', 0x0D], ['Tab', 0x09], ['Escape', 0x1B], ['Backspace', 0x08],
    ['Space', 0x20], ['NumpadEnter', 0x0D]]) inAllStates(name, vk);
  const punctuation = [['Backslash', 0xDC], ['Slash', 0xBF], ['Minus', 0xBD], ['Equal', 0xBB],
    ['BracketLeft', 0xDB], ['BracketRight', 0xDD], ['Semicolon', 0xBA], ['Quote', 0xDE], ['Comma', 0xBC],
    ['Period', 0xBE], ['Backquote', 0xC0]];
  for (const [name, vk] of punctuation) inAllStates(name, vk);
  for (const [name, vk] of [['NumpadMultiply', 0x6A], ['NumpadAdd', 0x6B], ['NumpadSubtract', 0x6D],
    ['NumpadDivide', 0x6F]]) inAllStates(name, vk);
  // The keypad with Num Lock off names editing keys (keypad 5 is Clear, which has no code).
  const keypadEditing = [0x2D, 0x23, 0x28, 0x22, 0x25, 0x0C, 0x27, 0x24, 0x26, 0x21];
  for (let d = 0; d <= 9; ++d) {
    rows.push({ press: `Numpad${d}`, vk: keypadEditing[d], state: NORMAL });
    rows.push({ press: `Control+Numpad${d}`, vk: keypadEditing[d], state: CTRL });
  }
  rows.push({ press: 'NumpadDecimal', vk: 0x2E, state: NORMAL });
  // With Num Lock on it types digits and the decimal point (sent as the keyboard sends them).
  for (let d = 0; d <= 9; ++d) {
    for (const state of [NORMAL, CTRL, ALT]) {
      rows.push({ sent: { code: `Numpad${d}`, key: String(d), vk: 0x60 + d }, state, vk: 0x60 + d,
        press: `${MODIFIER_OF_STATE[state]}Numpad${d} (Num Lock on)` });
    }
    // Shift with the keypad types the digit where Num Lock is off.
    rows.push({ press: `Shift+Numpad${d}`, vk: 0x60 + d, state: SHIFT });
  }
  rows.push({ sent: { code: 'NumpadDecimal', key: '.', vk: 0x6E }, vk: 0x6E, state: NORMAL,
    press: 'NumpadDecimal (Num Lock on)' });
  // A letter without modifiers is what it types, in code page 437: with Caps Lock, on another
  // layout, in another alphabet.
  for (const [code, key, character] of [['KeyQ', 'Q', 0x51], ['KeyE', 'é', 0x82], ['KeyA', 'α', 0xE0],
    ['KeyW', 'ж', 0x3F]]) {
    rows.push({ sent: { code, key, vk: code.charCodeAt(3), location: 0 }, state: NORMAL, character,
      press: `${code} typing ${key}` });
  }
  rows.push({ sent: { code: 'NumpadDecimal', key: '.', vk: 0x6E }, vk: 0x6E, state: CTRL,
    press: 'Control+NumpadDecimal (Num Lock on)' });
  // Keys that never end the wait: lone modifiers, lock keys, keys without a row.
  for (const [name, vk] of [['Shift', 0x10], ['Control', 0x11], ['Alt', 0x12], ['Meta', 0x5B],
    ['CapsLock', 0x14], ['NumLock', 0x90], ['ScrollLock', 0x91], ['Pause', 0x13], ['ContextMenu', 0x5D],
    ['PrintScreen', 0x2C], ['Control+Shift', 0x10], ['Control+Alt', 0x12]]) {
    rows.push({ press: name, vk, state: NORMAL });
  }
  for (const [name, vk] of [['F13', 0x7C], ['F24', 0x87]]) {
    rows.push({ press: name, vk, state: NORMAL, sent: { code: name, key: name, vk, location: 0 } });
  }
  // Ctrl+. leaves the console (and has no code).
  for (const row of rows) if (row.press === 'Control+Period') row.leaves = true;
  return rows;
}

// The key table's value for each row's virtual-key code and state (-1 none, 0x100 up extended),
// from the key table compiled into the probe.
// The expected codes: tests/console/key_table.tsv, the table typed apart from its code (-2: no row).
let transcription;
export async function expectedCodes(rows) {
  if (!transcription) {
    transcription = new Map();
    for (const line of (await readFile(new URL('../console/key_table.tsv', import.meta.url), 'utf8')).split('\n')) {
      const cells = line.split('\t');
      if (line.startsWith('#') || cells.length !== 6 || cells[0] === 'name') continue;
      transcription.set(parseInt(cells[1], 16), cells.slice(2).map((cell) => (cell === '-' ? -1 : parseInt(cell, 16))));
    }
  }
  return rows.map((row) => transcription.get(row.vk ?? 0)?.[row.state ?? 0] ?? -2);
}

// What the probe prints for a key table value: nothing for a key passed over, "0 n" for an
// extended key.
export const codeLine = (value) => (value < 0 ? '' : value >= 0x100 ? `0 ${value - 0x100}\r\n` : `${value}\r\n`);

// 20 MiB of blanks with the coefficients 1, -3 and 2 in a file's first chunk, in one in the middle
// and in its last: chunks delivered in another order would give other roots.
export function spreadNumbers() {
  const size = (20 << 20) + 12345;
  const bytes = Buffer.alloc(size, 0x20);
  bytes.write('1', 0);
  bytes.write('-3', 10 << 20);
  bytes.write('2\n', size - 2);
  return bytes;
}

// The table of dialogues that the native program was run with (tests/web/make_dialogues.mjs),
// each input given to the page as a file through evaluate(fn, arg) (the driver's call into the
// page); check(name, got, want) gets the first differences and their count.  Inputs and outputs
// are strings of byte values.
export async function checkNativeDialogues(evaluate, check, engine) {
  const [header, ...rows] = (await readFile(new URL('dialogues.jsonl', import.meta.url), 'utf8'))
    .trimEnd().split('\n').map((line) => JSON.parse(line));
  const got = await evaluate(async (inputs) => {
    // The terminal's rows for screen readers are kept up a frame at a time, which would make each
    // of these runs last a frame; the bytes are the same without them.
    quadratic.page.view.terminal.options.screenReaderMode = false;
    const results = [];
    for (const input of inputs) {
      await quadratic.startFile(input);
      await quadratic.finished();
      results.push([quadratic.output(1), quadratic.output(2), quadratic.status()]);
    }
    return results;
  }, rows.map(([input]) => input));
  let differing = 0;
  for (const [i, [input, out, err, status]] of rows.entries()) {
    const want = JSON.stringify([out, err, status]);
    if (JSON.stringify(got[i]) === want) continue;
    if (++differing <= 10) check(`${engine} native dialogue ${i} ${JSON.stringify(input)}`, JSON.stringify(got[i]), want);
  }
  console.log(`${engine} native dialogues: ${rows.length} (${header.edgeCases} edge cases, ${header.random} random ` +
    `of seed ${header.seed}), ${differing} differ`);
  check(`${engine} native dialogues: none differs`, differing, 0);
}
