// The page in Firefox and in WebKit, as in Chromium (browser_test.mjs) where these engines can be
// driven alike: every key of the key table that the engine delivers to the page, against the key
// probe (and the keys it keeps for itself, which must be the ones known); the byte table through
// the file chooser, drag and drop and the text box; the native program's 2,099 dialogues through
// the file path; a run at the console to its end; accessibility (axe-core) and leaving the
// console by keyboard alone; 64 MiB of input, timed.
// Usage: node engine_test.mjs firefox|webkit <page folder> <key probe .wasm> <node_modules>.
// Exits 77 when the engine's browser is not installed (naming the Debian package); under CI=true
// that is a failure.
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

import {
  FILE_CASES, INTERRUPTED, NO_CONSOLE, PROMPT, checkNativeDialogues, codeLine, expectedCodes, fault, keyRows,
  roots, spreadNumbers,
} from './cases.mjs';
import { launch, missingPackages } from './engines.mjs';
import { timeNative } from './native_run.mjs';
import { serve } from './static_server.mjs';

const [engineName, pageDir, probePath, nodeModules] = process.argv.slice(2);
const missing = await missingPackages(engineName);
if (missing.length > 0) {
  const ci = process.env.CI === 'true';
  console.log(`${engineName}: not installed (Debian: ${missing.join(' ')}): its browser test ` +
    `${ci ? 'fails (CI=true requires it)' : 'is skipped'}`);
  process.exit(ci ? 1 : 77);
}

// The keys each engine keeps for itself (measured; a change is a finding either way): they never
// reach the page, or the engine's input method takes them (WebKitGTK: Ctrl+Shift+U begins GTK's
// entry of a character by its Unicode number).
const KEPT = {
  firefox: [],
  webkit: ['Control+Shift+KeyU'],
};
// WebKitGTK's WebDriver sends the keypad's digits and decimal point as the keys they are with Num
// Lock off: it cannot send them as typed with Num Lock on.
const unsendable = (row) => engineName === 'webkit' && /^Numpad(\d|Decimal)$/.test(row.sent?.code ?? '');

const failures = [];
let checks = 0;
function check(name, got, want) {
  ++checks;
  if (got !== want) failures.push(`${name}\n    got:  ${JSON.stringify(got)}\n    want: ${JSON.stringify(want)}`);
}
const ms = (value, digits = 1) => (typeof value === 'number' ? `${value.toFixed(digits)} ms` : 'not measured');

const server = await serve(pageDir);
const probeServer = await serve(pageDir, { '/quadratic.wasm': probePath, '/service-worker.js': '/nonexistent' });
const browser = await launch(engineName, nodeModules);
browser.onPageError = (e) => failures.push(`page error: ${e}`);
console.log(`${browser.name}: ${browser.version}`);

// The page, loaded, without its service worker (a worker could answer the probe's requests).
async function open(url = server.url) {
  await browser.open(url);
  await until(() => window.quadratic && quadratic.state() !== 'loading');
}

// Polls fn in the page until it gives a truthy value (which is returned); no time limit but the
// test's own.
async function until(fn, arg) {
  for (;;) {
    const value = await browser.evaluate(fn, arg).catch(() => undefined);
    if (value) return value;
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}
const waitState = (state) => until((s) => quadratic.state() === s, state);
const evaluate = (fn, arg) => browser.evaluate(fn, arg);
const shownStatus = () => evaluate(() => document.getElementById('status').textContent.trim());

// WebDriver's names of keys.
const NAMED = {
  Enter: '\uE006', NumpadEnter: '\uE007', Tab: '\uE004', Escape: '\uE00C', Backspace: '\uE003', Space: ' ',
  PageUp: '\uE00E', PageDown: '\uE00F', End: '\uE010', Home: '\uE011', ArrowLeft: '\uE012', ArrowUp: '\uE013',
  ArrowRight: '\uE014', ArrowDown: '\uE015', Insert: '\uE016', Delete: '\uE017', Pause: '\uE00B',
  Shift: '\uE008', Control: '\uE009', Alt: '\uE00A', Meta: '\uE03D',
  NumpadMultiply: '\uE024', NumpadAdd: '\uE025', NumpadSubtract: '\uE027', NumpadDivide: '\uE029',
  // The keypad as with Num Lock off: its editing keys (keypad 5, Clear, has no name).
  NumpadDecimal: '\uE05D', Numpad0: '\uE05C', Numpad1: '\uE056', Numpad2: '\uE05B', Numpad3: '\uE055',
  Numpad4: '\uE058', Numpad6: '\uE05A', Numpad7: '\uE057', Numpad8: '\uE059', Numpad9: '\uE054',
  ...Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`F${i + 1}`, String.fromCharCode(0xE031 + i)])),
};
const KEYPAD_DIGIT = (d) => String.fromCharCode(0xE01A + d);  // Num Lock on: it types the digit
const US = { Backslash: '\\|', Slash: '/?', Minus: '-_', Equal: '=+', BracketLeft: '[{', BracketRight: ']}',
  Semicolon: ';:', Quote: '\'"', Comma: ',<', Period: '.>', Backquote: '`~',
  ...Object.fromEntries(Array.from({ length: 10 }, (_, d) => [`Digit${d}`, `${d}${')!@#$%^&*('[d]}`])) };
const MODIFIERS = { Shift: '\uE008', Control: '\uE009', Alt: '\uE00A' };

// The WebDriver key actions of a row of the key table, or null when WebDriver has no name for
// its key (the lock keys, the menu and print keys, F13 and up, keypad 5 as Clear, a layout's
// letters).
function actionsOf(row) {
  const parts = row.sent ? [...(row.press.match(/^((?:Shift|Control|Alt)\+)*/)[0].split('+').filter(Boolean)),
    row.sent.code] : row.press.split('+');
  const name = parts.at(-1);
  const held = parts.slice(0, -1);
  const shift = held.includes('Shift');
  let value;
  if (row.sent) {
    if (/^Numpad\d$/.test(row.sent.code)) value = KEYPAD_DIGIT(Number(row.sent.code.slice(6)));
    else if (row.sent.code === 'NumpadDecimal') value = '\uE028';
    else if (row.sent.key === 'Q') value = 'Q';
    else return null;
  } else if (name in MODIFIERS && held.every((m) => m in MODIFIERS)) {
    value = MODIFIERS[name];
  } else if (/^Key[A-Z]$/.test(name)) {
    value = shift ? name[3] : name[3].toLowerCase();
  } else if (name in US) {
    value = US[name][shift ? 1 : 0];
  } else if (shift && /^Numpad\d$/.test(name)) {
    value = KEYPAD_DIGIT(Number(name.slice(6)));
  } else if (name in NAMED) {
    value = NAMED[name];
  } else {
    return null;
  }
  const down = held.map((m) => ({ type: 'keyDown', value: MODIFIERS[m] }));
  const up = held.map((m) => ({ type: 'keyUp', value: MODIFIERS[m] })).reverse();
  return [...down, { type: 'keyDown', value }, { type: 'keyUp', value }, ...up];
}
const tap = (value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }];
const chord = (modifier, value) => [{ type: 'keyDown', value: MODIFIERS[modifier] }, ...tap(value),
  { type: 'keyUp', value: MODIFIERS[modifier] }];

// Records every key press the page sees, so that a key the browser keeps is told from a key
// that gives a wrong code, and every key press whose default the page left to the browser.
const listen = () => evaluate(() => {
  window.seen = [];
  window.notPrevented = [];
  for (const type of ['keydown', 'keyup', 'compositionstart']) {
    document.addEventListener(type, (e) => window.seen.push(`${type} ${e.code}`), { capture: true });
  }
  window.addEventListener('keydown', (e) => { if (!e.defaultPrevented) window.notPrevented.push(e.key); });
  return true;
});

// The key table against the key probe: each row's keys, then 7 (which prints 55) to mark where
// the row's output ends.
async function keyTable() {
  await open(probeServer.url);
  await waitState('waiting-key');
  await listen();
  const rows = keyRows();
  const values = await expectedCodes(rows);
  const kept = [];
  const unsent = [];
  let right = 0;
  for (const [i, row] of rows.entries()) {
    const actions = actionsOf(row);
    if (!actions || unsendable(row)) {
      unsent.push(row.press);
      continue;
    }
    const want = (row.character ? `${row.character}\r\n` : codeLine(values[i])) + '55\r\n';
    const base = await evaluate(() => {
      window.seen.length = 0;
      window.notPrevented.length = 0;
      return quadratic.screen().length;
    });
    await browser.keys(actions);
    if (row.leaves) {
      await leftAndBack(row.press);
      // Tab and Shift+Tab outside the console are the browser's.
      await evaluate(() => { window.notPrevented.length = 0; return true; });
    }
    await browser.keys(tap('7'));
    const result = await until(() => window.seen.includes('keyup Digit7') && quadratic.idle() && window.seen);
    const got = (await evaluate(() => quadratic.screen())).slice(base);
    const name = `${browser.name} key ${row.press}`;
    const main = row.sent?.code ?? row.press.split('+').at(-1);
    const composed = result.some((e) => e.startsWith('compositionstart'));
    const reached = result.some((e) => e.startsWith('keydown ') && !e.endsWith('Digit7'));
    if (composed) {
      // The input method took the key: Esc leaves it.
      await browser.keys(tap(NAMED.Escape));
      await until(() => window.seen.includes('keyup Escape') && quadratic.idle());
      kept.push(row.press);
    } else if (got === want) {
      ++right;
      check(`${name}: the browser's own action prevented`, (await evaluate(() => window.notPrevented)).join(' '), '');
    } else if (!reached) {
      kept.push(row.press);
    } else {
      check(`${name} (vk 0x${(row.vk ?? 0).toString(16)}, state ${row.state ?? 'letter'}, code ${main})`, got, want);
    }
  }
  console.log(`${browser.name} key table: ${right} of ${rows.length} key presses right, kept by the browser: ` +
    `${kept.join(', ') || 'none'}; not sendable through WebDriver: ${unsent.join(', ')}`);
  check(`${browser.name}: the keys the browser keeps`, kept.join(', '), KEPT[engineName].join(', '));
  await browser.keys(chord('Control', NAMED.Pause));
  await waitState('ended');
  check(`${browser.name} probe: Ctrl+Break ends the run`, await shownStatus(), INTERRUPTED);
}

const focused = () => evaluate(() => {
  const e = document.activeElement;
  return e.classList.contains('xterm-helper-textarea') ? 'console' : e.textContent;
});

// Ctrl+. has moved the focus from the console to the key bar; Tab moves on, Shift+Tab comes back.
async function leftAndBack(how) {
  check(`${browser.name}: ${how} leaves the console for the key bar`, await focused(), 'Ctrl');
  await browser.keys(tap(NAMED.Tab));
  check(`${browser.name}: after ${how}, Tab moves on`, await focused(), 'Alt');
  await browser.keys([...chord('Shift', NAMED.Tab), ...chord('Shift', NAMED.Tab)]);
  check(`${browser.name}: after ${how}, Shift+Tab goes back to the console`, await focused(), 'console');
}

const typeText = (text) => browser.keys([...text].flatMap((c) => tap(c === '\n' ? NAMED.Enter : c)));

// A run at the console to its end, leaving the console by keyboard on the way, with axe-core's
// checks before the run reads, in the key wait and after the run.
async function consoleRun() {
  await open();
  await evaluate(async (source) => { (0, eval)(source); return true; },
    await readFile(join(nodeModules, 'axe-core', 'axe.min.js'), 'utf8'));
  const axe = async (when) => {
    const { serious, passes } = await evaluate(async () => {
      const result = await axe.run(document, { resultTypes: ['violations'] });
      return { passes: result.passes.length, serious: result.violations
        .filter((v) => v.impact === 'serious' || v.impact === 'critical')
        .map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`).join('; ') };
    });
    check(`${browser.name} axe-core ${when}: rules ran`, passes > 10, true);
    check(`${browser.name} axe-core ${when}: serious or critical violations`, serious, '');
  };
  await waitState('waiting-line');
  await axe('before the run reads');
  await browser.keys(chord('Control', '.'));
  await leftAndBack('Ctrl+. while a line is typed');
  await typeText('1 -3 9');
  await browser.keys(tap(NAMED.Backspace));
  await typeText('2\n');
  await waitState('waiting-key');
  await axe('in the key wait');
  await browser.keys(chord('Control', '.'));
  await leftAndBack('Ctrl+. in the key wait');
  await browser.keys(tap('q'));
  await waitState('ended');
  await evaluate(() => quadratic.drawn());
  check(`${browser.name}: screen`, await evaluate(() => quadratic.screen()), `${PROMPT}1 -3 9\b \b2\r\n${roots('2', '1')}`);
  check(`${browser.name}: status`, await shownStatus(), '113');
  check(`${browser.name}: the status's meaning`, await evaluate(() => document.getElementById('status-meaning').textContent),
    'the key q');
  check(`${browser.name}: the state line says the run ended`,
    await evaluate(() => document.getElementById('state-line').textContent),
    'Ended (it ran at the console). Run again with the buttons below.');
  check(`${browser.name}: the cursor stops`, await evaluate(() => quadratic.page.view.terminal.options.cursorBlink), false);
  check(`${browser.name}: the log has the lines and the end`, JSON.stringify(await evaluate(() =>
    [...document.querySelectorAll('#announcer p')].map((p) => p.textContent))), JSON.stringify([PROMPT.trimEnd(),
    'Left the console. Shift+Tab goes back to it.', 'x1=2', 'x2=1', 'The author of this programm is Vorsald Imta',
    'To exit press any key', 'Left the console. Shift+Tab goes back to it.',
    'The run has ended. Exit status 113: the key q']));
  await axe('after the run');
  // After the run Tab moves on.
  await evaluate(() => { quadratic.page.view.terminal.focus(); return true; });
  await browser.keys(tap(NAMED.Tab));
  check(`${browser.name}: after the run Tab leaves the console`, await focused(), 'Ctrl');
}

// The byte table through the file chooser, by drag and drop, and through the text box.
async function fileInput(dir) {
  await open();
  let runs = await evaluate(() => quadratic.runs());
  const ran = async (c, how) => {
    await until((n) => quadratic.runs() > n && quadratic.state() === 'ended', runs);
    runs = await evaluate(() => quadratic.runs());
    const [out, err, status] = await evaluate(() => [quadratic.output(1), quadratic.output(2),
      document.getElementById('status').textContent.trim()]);
    const name = `${browser.name} file ${c.name} (${how})`;
    check(`${name}: standard output`, out, c.out);
    check(`${name}: standard error`, err, c.err ?? '');
    check(`${name}: status`, status, c.status ?? NO_CONSOLE);
  };
  for (const c of FILE_CASES) {
    const file = join(dir, `${c.name}.txt`);
    await writeFile(file, Buffer.from(c.bytes, 'latin1'));
    await browser.chooseFile('#stdin-file', file);
    await ran(c, 'chosen');
    await evaluate(([name, bytes]) => {
      const data = new DataTransfer();
      data.items.add(new File([Uint8Array.from(bytes, (ch) => ch.charCodeAt(0))], name));
      document.body.dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
      return true;
    }, [`${c.name}.bin`, c.bytes]);
    await ran(c, 'dropped');
    if (c.boxOut !== undefined) {
      await evaluate((text) => { document.getElementById('stdin').value = text; return true; }, c.bytes);
      await browser.click('#run-redirected');
      await ran({ name: c.name, out: c.boxOut }, 'text box');
    }
  }
}

// A chosen file is read on the page's reader threads, its chunks in order, or as its stream on
// the page's thread (the engine's way by default, both tried here), and the program runs on a
// thread of its own; a file removed since it was chosen is a read error either way.  (One changed
// in place is read as it is now by WebKit, padded with zeros to its former size: the page cannot
// tell.)
async function readerThreads(dir) {
  await open();
  await until(() => quadratic.page.programThread.ready);
  check(`${browser.name} reader threads: a file read as its stream by default`,
    await evaluate(() => quadratic.page.programThread.streamed), engineName === 'webkit');
  await evaluate(() => {
    const chooser = document.createElement('input');
    chooser.type = 'file';
    chooser.id = 'kept-file';
    document.body.append(chooser);
    return true;
  });
  for (const streamed of [false, true]) {
    const how = streamed ? 'as a stream' : 'on the reader threads';
    const file = join(dir, 'spread.txt');
    await writeFile(file, spreadNumbers());
    const [runs, answered] = await evaluate((s) => {
      quadratic.page.programThread.streamed = s;
      return [quadratic.runs(), quadratic.page.readerThreads.answered];
    }, streamed);
    await browser.chooseFile('#stdin-file', file);
    await until((n) => quadratic.runs() > n && quadratic.state() === 'ended', runs);
    check(`${browser.name} read ${how}: 20 MiB with the numbers spread`,
      await evaluate(() => quadratic.output(1)), PROMPT + roots('2', '1'));
    check(`${browser.name} read ${how}: the chunks came from the threads`,
      await evaluate((n) => quadratic.page.readerThreads.answered > n + 1, answered), !streamed);
    check(`${browser.name} read ${how}: the program ran on its own thread`,
      await evaluate(() => quadratic.page.programThread.runs), streamed ? 3 : 1);
    // Removed from the disk after it was chosen (a chooser that starts no run).
    await browser.chooseFile('#kept-file', file);
    await until(() => document.getElementById('kept-file').files.length === 1);
    await rm(file);
    const removedRuns = await evaluate(() => quadratic.runs());
    await evaluate(() => {
      quadratic.page.startFile(document.getElementById('kept-file').files[0]);
      document.getElementById('kept-file').value = '';
      return true;
    });
    await until((n) => quadratic.runs() > n && quadratic.state() === 'ended', removedRuns);
    const [out, err, line] = await evaluate(() => [quadratic.output(1), quadratic.output(2),
      document.getElementById('state-line').textContent]);
    check(`${browser.name} read ${how}: a file removed since it was chosen`,
      JSON.stringify([out, err]), JSON.stringify([PROMPT, fault('invalid operation')]));
    check(`${browser.name} read ${how}: the failed read is told`,
      /The file could not be read after its first 0 bytes \(.+\)\./.test(line), true);
  }
}

// The native program's dialogues, each input given to the page as a file.
async function nativeDialogues() {
  await open();
  await checkNativeDialogues(evaluate, check, browser.name);
}

// 64 MiB of blanks before 1 -3 2 as a chosen file: the output, and the times printed.
async function largeInput(dir) {
  const file = join(dir, 'blanks-64.txt');
  await writeFile(file, Buffer.concat([Buffer.alloc(64 << 20, 0x20), Buffer.from('1 -3 2\n')]));
  await open();
  // As when a person chooses the file: after the program's thread has run the program once.
  await until(() => quadratic.page.programThread.warmedUp);
  for (let i = 0; i < 3; ++i) {
    const native = await timeNative(file, join(dir, 'native-out.txt'));
    const runs = await evaluate(() => quadratic.runs());
    await browser.chooseFile('#stdin-file', file);
    await until((n) => quadratic.runs() > n && quadratic.state() === 'ended', runs);
    const { lastRun, lastRunReading, toFirstOutput } = await evaluate(() => quadratic.timings);
    check(`${browser.name} 64 MiB: standard output`, await evaluate(() => quadratic.output(1)), PROMPT + roots('2', '1'));
    console.log(`${browser.name} 64 MiB of blanks before 1 -3 2: ${ms(lastRun, 0)} the run, of which ` +
      `${ms(lastRunReading, 0)} waiting for the file's bytes; the prompt ${ms(toFirstOutput)} after ` +
      `the start; the native program ${ms(native, 0)}`);
  }
}

const dir = await mkdtemp(join(tmpdir(), 'quadratic-engine-'));
try {
  const only = process.env.QUADRATIC_WEB_TESTS?.split(',');
  for (const test of [consoleRun, fileInput, readerThreads, nativeDialogues, keyTable, largeInput]) {
    if (only && !only.includes(test.name)) continue;
    const before = failures.length;
    const started = Date.now();
    try {
      await test(dir);
    } catch (e) {
      failures.push(`${test.name}: ${e.stack ?? e}`);
    }
    console.log(`${failures.length === before ? 'PASS' : 'FAIL'} ${browser.name} ${test.name} (${Date.now() - started} ms)`);
  }
} finally {
  await browser.close();
  await server.close();
  await probeServer.close();
  await rm(dir, { recursive: true, force: true });
}
console.log(`${checks} checks, ${failures.length} failed`);
for (const f of failures) console.log(`FAILED ${f}`);
process.exit(failures.length === 0 ? 0 : 1);
