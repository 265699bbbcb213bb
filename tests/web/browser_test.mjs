// The page in headless Chromium: the dialogue typed at the page's console and checked byte for
// byte, line editing, paste, the interrupt keys, the end of a run, redirected input from the text
// box and from files (byte tables, the native program's dialogues, long inputs with the page's
// thread watched), accessibility, touch screens, offline use, and tables of key presses whose codes
// must be the key table's.  Usage: node browser_test.mjs <page folder> <key probe .wasm>
// <node_modules>.  Exits 77 when no chromium is on PATH.  QUADRATIC_WEB_TESTS, a comma-separated
// list of the parts' function names (touch,offline), runs those parts alone.
import { mkdtemp, readdir, readFile, rm, stat, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { pathToFileURL } from 'node:url';

import {
  ALT, CTRL, FILE_CASES, INTERRUPTED, INVALID, NORMAL, NO_CONSOLE, OVERFLOW, PROMPT,
  SHIFT, ZERO_DIVIDE, DOMAIN_REPORT, bytesOf, checkNativeDialogues, codeLine, expectedCodes, fault, keyRows,
  roots, spreadNumbers,
} from './cases.mjs';
import { findOnPath } from './engines.mjs';
import { timeNative } from './native_run.mjs';
import { serve } from './static_server.mjs';

const [pageDir, probePath, nodeModules] = process.argv.slice(2);

const chromiumPath = await findOnPath('chromium');
if (!chromiumPath) {
  console.log('no chromium on PATH: the browser test is skipped');
  process.exit(77);
}
const { chromium } = await import(pathToFileURL(join(nodeModules, 'playwright-core', 'index.mjs')).href);

const server = await serve(pageDir);
const browser = await chromium.launch({ executablePath: chromiumPath });
const probeBytes = await readFile(probePath);
const failures = [];
let checks = 0;

// A figure for the log; one that is missing says so.
const ms = (value, digits = 1) => (typeof value === 'number' ? `${value.toFixed(digits)} ms` : 'not measured');

function check(name, got, want) {
  ++checks;
  if (got !== want) failures.push(`${name}\n    got:  ${JSON.stringify(got)}\n    want: ${JSON.stringify(want)}`);
}

// The service worker stays out of all but the offline test: requests it answered would pass the
// test's routes by.
async function openPage({ probe = false, beforeLoad = async () => {} } = {}) {
  const context = await browser.newContext({ serviceWorkers: 'block' });
  const page = await context.newPage();
  await beforeLoad(page);
  page.on('pageerror', (e) => failures.push(`page error: ${e}`));
  if (probe) {
    await page.route('**/quadratic.wasm', (route) =>
      route.fulfill({ body: probeBytes, contentType: 'application/wasm' }));
  }
  await page.goto(server.url);
  await page.waitForFunction(() => window.quadratic && quadratic.state() !== 'loading');
  return page;
}

// No time limit here can fail on a slow machine: the waits end when the page has done its work.
const waitState = (page, state) =>
  page.waitForFunction((s) => quadratic.state() === s, state, { timeout: 120000 });
// Every key given to the run has been taken (or the run has ended).
const settled = (page) =>
  page.waitForFunction(() => quadratic.idle() || quadratic.state() === 'ended', null, { timeout: 120000 });
const focused = (page) => page.evaluate(() => {
  const e = document.activeElement;
  return e.classList.contains('xterm-helper-textarea') ? 'console' : e.textContent;
});

// Ctrl+. has moved the focus from the console to the key bar; Shift+Tab brings it back.
async function leftAndBack(page, how) {
  check(`${how} leaves the console for the key bar`, await focused(page), 'Ctrl');
  await page.keyboard.press('Tab');
  check(`after ${how}, Tab moves on`, await focused(page), 'Alt');
  await page.keyboard.press('Shift+Tab');
  await page.keyboard.press('Shift+Tab');
  check(`after ${how}, Shift+Tab goes back to the console`, await focused(page), 'console');
}
const screen = (page) => page.evaluate(() => quadratic.screen());
const shownStatus = async (page) => (await page.textContent('#status')).trim();

// Types what a person would: '\n' is Enter, '\b' Backspace, '\t' Tab, {press} one key
// combination, {paste} a text pasted into the terminal.
async function typeInput(page, parts) {
  for (const part of parts) {
    if (typeof part === 'object') {
      if (part.paste !== undefined) await page.evaluate((text) => quadratic.page.view.terminal.paste(text), part.paste);
      else await page.keyboard.press(part.press);
      continue;
    }
    for (const c of part) {
      if (c === '\n') await page.keyboard.press('Enter');
      else if (c === '\b') await page.keyboard.press('Backspace');
      else if (c === '\t') await page.keyboard.press('Tab');
      else await page.keyboard.type(c);
    }
  }
}

// The dialogue at the page's console: what is typed, what the screen must then hold (echo,
// standard output and standard error in the order they came), the key pressed at the key wait
// (none when the run ends before it), and the status shown.
const CONSOLE_CASES = [
  { name: 'TwoIntegerRoots', typed: ['1 -3 2\n'], screen: PROMPT + '1 -3 2\r\n' + roots('2', '1'),
    key: 'KeyQ', status: '113', meaning: 'the key q' },
  { name: 'BackspaceEditsTheLine', typed: ['1 -3 9\b2\n'],
    screen: PROMPT + '1 -3 9\b \b2\r\n' + roots('2', '1'), key: 'F1', status: '0',
    meaning: 'an extended key (a function, cursor or editing key, or Alt with a key)',
    lines: ['1 -3 2'] },
  { name: 'BackspaceOnAnEmptyLineEchoesNothing', typed: ['\b\b1 0 -2\n'],
    screen: PROMPT + '1 0 -2\r\n' + roots('1.41421', '-1.41421'), key: 'Escape', status: '27', meaning: 'Esc' },
  { name: 'TabEchoesSpacesToTheNextStopAndBackspaceTakesThemBack', typed: ['1\t\b\t-3 2\n'],
    screen: PROMPT + '1' + ' '.repeat(7) + '\b \b'.repeat(7) + ' '.repeat(7) + '-3 2\r\n' + roots('2', '1'),
    key: 'Tab', status: '9', meaning: 'Tab' },
  { name: 'PastedTextIsTypedIntoTheLine', typed: [{ paste: '1 -3' }, ' 2\b', { paste: '2\n' }],
    screen: PROMPT + '1 -3 2\b \b2\r\n' + roots('2', '1'), key: 'KeyZ', status: '122' },
  { name: 'OneNumberPerLine', typed: ['2\n4\n-6\n'], screen: PROMPT + '2\r\n4\r\n-6\r\n' + roots('1', '-3'),
    key: 'Control+KeyC', status: '3', meaning: 'Ctrl+C' },
  { name: 'CtrlZEndsTheInput', typed: ['1 2', { press: 'Control+KeyZ' }, '3\n'],
    screen: PROMPT + '1 2^Z3\r\n' + roots('0', '-2'), key: 'Enter', status: '13', meaning: 'Enter' },
  { name: 'NegativeDiscriminant', typed: ['1 1 1\n'],
    screen: PROMPT + '1 1 1\r\n' + DOMAIN_REPORT + DOMAIN_REPORT + roots('+NAN', '+NAN'),
    key: 'Shift+KeyQ', status: '81', meaning: 'the key Q' },
  { name: 'ZeroOverZeroIsInvalid', typed: ['0 3 5\n'],
    screen: PROMPT + '0 3 5\r\n' + fault('invalid operation'), status: INVALID,
    meaning: 'floating-point fault: invalid operation' },
  { name: 'SecondRootOverflowsAfterTheLabel', typed: ['1e-30 1e10 0\n'],
    screen: PROMPT + '1e-30 1e10 0\r\nx1=' + fault('overflow'), status: OVERFLOW,
    meaning: 'floating-point fault: overflow' },
  { name: 'KeysTypedAheadWaitInTheBuffer', typed: ['1 -3 2\n', { press: 'KeyW' }], ahead: true,
    screen: PROMPT + '1 -3 2\r\n' + roots('2', '1'), status: '119' },
  { name: 'CtrlCWhileTypingEndsTheRunAtOnce', typed: ['1 -3', { press: 'Control+KeyC' }],
    screen: PROMPT + '1 -3', status: INTERRUPTED, after: ['2\n', { press: 'KeyQ' }],
    meaning: 'interrupted by Ctrl+C or Ctrl+Break' },
  // Keys that type nothing into the line: Ctrl+Backspace (its character 7F is no edit), and Ctrl+C
  // with Alt, which is no interrupt.
  { name: 'CtrlBackspaceLeavesTheLineAsItIs', typed: ['1 -3', { press: 'Control+Backspace' }, ' 2\n'],
    screen: PROMPT + '1 -3 2\r\n' + roots('2', '1'), key: 'KeyQ', status: '113' },
  { name: 'CtrlAltCWhileTypingIsNoInterrupt', typed: ['1 -3', { press: 'Control+Alt+KeyC' }, ' 2\n'],
    screen: PROMPT + '1 -3 2\r\n' + roots('2', '1'), key: 'KeyQ', status: '113' },
  { name: 'CtrlBreakWhileTypingEndsTheRunAtOnce', typed: ['1 -3', { press: 'Control+Pause' }],
    screen: PROMPT + '1 -3', status: INTERRUPTED, after: [' 2\n'] },
  { name: 'CtrlBreakAtTheKeyWaitEndsTheRunAtOnce', typed: ['1 -3 2\n'],
    screen: PROMPT + '1 -3 2\r\n' + roots('2', '1'), key: 'Control+Pause', status: INTERRUPTED,
    after: [{ press: 'KeyQ' }] },
  // The paste keys paste into the line; in the key wait they are keys.
  { name: 'CtrlVPastesIntoTheLine', clipboard: '1 -3', typed: [{ press: 'Control+KeyV' }, ' 2\n'],
    screen: PROMPT + '1 -3 2\r\n' + roots('2', '1'), key: 'Control+KeyV', status: '22', meaning: 'Ctrl+V' },
  { name: 'CtrlShiftVPastesIntoTheLine', clipboard: '2 4', typed: [{ press: 'Control+Shift+KeyV' }, ' -6\n'],
    screen: PROMPT + '2 4 -6\r\n' + roots('1', '-3'), key: 'Control+Shift+KeyV', status: '22', meaning: 'Ctrl+V' },
  { name: 'ShiftInsertPastesALineEndAsEnter', clipboard: '1 0 -2\n', typed: [{ press: 'Shift+Insert' }],
    screen: PROMPT + '1 0 -2\r\n' + roots('1.41421', '-1.41421'), key: 'Shift+Insert', status: '0' },
];

async function consoleCase(page, c) {
  await waitState(page, 'waiting-line');
  if (c.clipboard !== undefined) await page.evaluate((text) => navigator.clipboard.writeText(text), c.clipboard);
  await typeInput(page, c.typed);
  if (c.key) {
    await waitState(page, 'waiting-key');
    await page.keyboard.press(c.key);
  }
  await waitState(page, 'ended');
  if (c.after) await typeInput(page, c.after);
  await page.evaluate(() => quadratic.drawn());
  check(`${c.name}: screen`, await screen(page), c.screen);
  check(`${c.name}: status`, await shownStatus(page), c.status);
  if (c.meaning) check(`${c.name}: the status's meaning`, await page.textContent('#status-meaning'), c.meaning);
  check(`${c.name}: the state line says the run ended`,
    (await page.textContent('#state-line')).startsWith('Ended (it ran at the console).'), true);
  check(`${c.name}: the cursor stops`, await page.evaluate(() => quadratic.page.view.terminal.options.cursorBlink), false);
  if (c.lines) {
    const lines = await page.evaluate(() => quadratic.lines());
    check(`${c.name}: the edited line as drawn`, lines[1], c.lines[0]);
  }
}

async function consoleDialogue() {
  // Measured once, on the first run after the page loaded.
  let cdp;
  const page = await openPage({ beforeLoad: async (p) => {
    await p.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    cdp = await p.context().newCDPSession(p);
    await cdp.send('Performance.enable');
  } });
  await waitState(page, 'waiting-line');
  const metrics = Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics
    .map((m) => [m.name, m.value]));
  const timings = await page.evaluate(() => quadratic.timings);
  console.log(`page load to the prompt: ${ms(timings.toPrompt)} since navigation, ` +
    `${ms(timings.runToPrompt)} from the start of the run, script time ${ms(metrics.ScriptDuration * 1000)}`);

  for (const c of CONSOLE_CASES) {
    if (c !== CONSOLE_CASES[0]) {
      await page.click('#run');
      await waitState(page, 'waiting-line');
    }
    if (c.ahead) {
      await typeInput(page, c.typed);
      await waitState(page, 'ended');
      await page.evaluate(() => quadratic.drawn());
      check(`${c.name}: screen`, await screen(page), c.screen);
      check(`${c.name}: status`, await shownStatus(page), c.status);
      continue;
    }
    await consoleCase(page, c);
  }
  check('status while a run waits', await (async () => {
    await page.click('#run');
    await waitState(page, 'waiting-line');
    return shownStatus(page);
  })(), '');
  await page.context().close();
}

// On a machine eight times slower (DevTools' CPU throttling) every figure of the page is set:
// the first read comes late, and the prompt's time is taken all the same.
async function slowMachine() {
  const page = await openPage({ beforeLoad: async (p) => {
    const cdp = await p.context().newCDPSession(p);
    await cdp.send('Emulation.setCPUThrottlingRate', { rate: 8 });
  } });
  await waitState(page, 'waiting-line');
  await typeInput(page, ['1 -3 2\n']);
  await waitState(page, 'waiting-key');
  await page.keyboard.press('KeyQ');
  await waitState(page, 'ended');
  const kinds = (names) => page.evaluate((list) => list.map((n) => `${n} ${typeof quadratic.timings[n]}`), names);
  check('slow machine: the figures of a run at the console', JSON.stringify(await kinds(['loaded', 'toPrompt',
    'runToPrompt', 'toFirstOutput', 'lastRun'])), JSON.stringify(['loaded number', 'toPrompt number',
    'runToPrompt number', 'toFirstOutput number', 'lastRun number']));
  await page.evaluate(() => quadratic.startFile('1 -3 2\n'));
  await waitState(page, 'ended');
  check('slow machine: the figures of a run from a file', JSON.stringify(await kinds(['toFirstOutput', 'lastRun',
    'lastRunReading'])), JSON.stringify(['toFirstOutput number', 'lastRun number', 'lastRunReading number']));
  await page.context().close();
}

// Redirected input: no console, so the output is written a line at a time instead of each
// insertion at once, and the key wait gives -1.
const REDIRECTED_CASES = [
  { name: 'TwoIntegerRoots', input: '1 -3 2\n', out: PROMPT + roots('2', '1'), err: '', status: NO_CONSOLE,
    writes: [PROMPT, 'x1=2\r\n', 'x2=1\r\n', 'The author of this programm is Vorsald Imta\r\n',
      'To exit press any key\r\n'] },
  { name: 'NegativeDiscriminant', input: '1 1 1\n', out: PROMPT + roots('+NAN', '+NAN'),
    err: DOMAIN_REPORT + DOMAIN_REPORT, status: NO_CONSOLE },
  { name: 'CrLfLineEnds', input: '1\r\n-3\r\n2\r\n', out: PROMPT + roots('2', '1'), err: '', status: NO_CONSOLE },
  { name: 'EmptyInputIsAllZero', input: '', out: PROMPT, err: fault('invalid operation'), status: INVALID },
  { name: 'NegativeMiddleOverZeroDividesByZero', input: '0 -2 7\n', out: PROMPT, err: fault('zero divide'),
    status: ZERO_DIVIDE },
];

async function redirectedInput() {
  const page = await openPage();
  for (const c of REDIRECTED_CASES) {
    await page.fill('#stdin', c.input);
    await page.click('#run-redirected');
    await waitState(page, 'ended');
    check(`redirected ${c.name}: standard output`, await page.evaluate(() => quadratic.output(1)), c.out);
    check(`redirected ${c.name}: standard error`, await page.evaluate(() => quadratic.output(2)), c.err);
    check(`redirected ${c.name}: status`, await shownStatus(page), c.status);
    if (c.writes) {
      check(`redirected ${c.name}: writes of standard output`,
        JSON.stringify(await page.evaluate(() => quadratic.writes(1))), JSON.stringify(c.writes));
    }
  }
  // At the console every insertion is written at once.
  await page.click('#run');
  await waitState(page, 'waiting-line');
  await typeInput(page, ['1 -3 2\n']);
  await waitState(page, 'waiting-key');
  check('console: writes of standard output',
    JSON.stringify(await page.evaluate(() => {
      const writes = quadratic.writes(1);
      return writes.slice(writes.indexOf('x1='), writes.indexOf('x1=') + 3);
    })),
    JSON.stringify(['x1=', '2', '\r\n']));
  await page.context().close();
}


async function fileInput() {
  const page = await openPage();
  let runs = 0;
  const ran = async (c, how) => {
    await page.waitForFunction((n) => quadratic.runs() > n && quadratic.state() === 'ended', runs);
    runs = await page.evaluate(() => quadratic.runs());
    const result = await page.evaluate(() => [quadratic.output(1), quadratic.output(2)]);
    check(`file ${c.name} (${how}): standard output`, result[0], c.out);
    check(`file ${c.name} (${how}): standard error`, result[1], c.err ?? '');
    check(`file ${c.name} (${how}): status`, await shownStatus(page), c.status ?? NO_CONSOLE);
  };
  for (const c of FILE_CASES) {
    await page.setInputFiles('#stdin-file', { name: `${c.name}.txt`, mimeType: 'text/plain', buffer: bytesOf(c.bytes) });
    await ran(c, 'chosen');
    check(`file ${c.name}: the state line names the file`, await page.textContent('#state-line'),
      `Ended (it ran with standard input from the file ${c.name}.txt (${c.bytes.length} bytes), no console). ` +
      'Run again with the buttons below.');
    const transfer = await page.evaluateHandle(([name, bytes]) => {
      const data = new DataTransfer();
      data.items.add(new File([Uint8Array.from(bytes, (ch) => ch.charCodeAt(0))], name));
      return data;
    }, [`${c.name}.bin`, c.bytes]);
    await page.dispatchEvent('body', 'drop', { dataTransfer: transfer });
    await ran(c, 'dropped');
    if (c.boxOut !== undefined) {
      // The same bytes through the text box: its line ends are line feeds.
      await page.fill('#stdin', c.bytes);
      await page.click('#run-redirected');
      await ran({ name: c.name, out: c.boxOut, err: c.boxErr, status: c.boxStatus }, 'text box');
    }
  }
  // A file that can no longer be read after its first chunk (removed since it was chosen): the
  // program gets a read error, not an end of file, and the page says so.
  const unreadable = await page.evaluate(async () => {
    const file = new File([new Uint8Array(70000).fill(32), '1 -3 2\n'], 'gone.txt');
    await quadratic.page.startFile({ name: file.name, size: file.size, slice: (start, end) => (start === 0
      ? file.slice(start, end) : { arrayBuffer: () => Promise.reject(new DOMException('gone', 'NotReadableError')) }) });
    await quadratic.finished();
    return [quadratic.output(1), quadratic.output(2), document.getElementById('state-line').textContent];
  });
  check('a file unreadable after its first chunk', JSON.stringify(unreadable), JSON.stringify([PROMPT,
    fault('invalid operation'), 'Ended (it ran with standard input from the file gone.txt (70007 bytes), no ' +
    'console). The file could not be read after its first 65536 bytes (gone). Run again with the buttons below.']));
  await page.context().close();
}

// A chosen file is read on the page's reader threads: its chunks come from them, in order (the
// first small, the rest side by side); a file changed since it was chosen is a read error there
// too; and where the threads' script cannot be loaded, the page's own thread reads the file.
async function readerThreads() {
  const dir = await mkdtemp(join(tmpdir(), 'quadratic-web-'));
  try {
    const page = await openPage();
    // Once it has the module, the program's thread runs the program once on blanks from memory
    // (so that its code is optimised before the first file): to its end, as on a file.
    await page.waitForFunction(() => quadratic.page.programThread.warmedUp);
    check('the program\'s thread: its first run, from memory', JSON.stringify(await page.evaluate(
      () => quadratic.page.programThread.warmedUp)), JSON.stringify({ status: 4294967295, output: PROMPT + roots('2', '1') }));
    const file = join(dir, 'spread.txt');
    await writeFile(file, spreadNumbers());
    const runs = await page.evaluate(() => quadratic.runs());
    await page.setInputFiles('#stdin-file', file);
    await page.waitForFunction((n) => quadratic.runs() > n && quadratic.state() === 'ended', runs);
    check('reader threads: 20 MiB with the numbers spread',
      await page.evaluate(() => quadratic.output(1)), PROMPT + roots('2', '1'));
    check('reader threads: the chunks came from the threads', await page.evaluate(
      () => quadratic.page.readerThreads.answered > 1), true);
    check('reader threads: the program ran on its own thread', await page.evaluate(
      () => quadratic.page.programThread.runs), 1);
    // A run on the program's thread stopped by a new run (at the console): the thread is made
    // again, and the next file runs there.
    const stopped = await page.evaluate(async () => {
      await quadratic.startFile(`${' '.repeat(8 << 20)}1 -3 2\n`);
      const first = quadratic.page.run;
      await quadratic.start();
      const [firstStatus, firstOut] = [first.status, first.output[1].length];
      await quadratic.startFile('1 -3 2\n');
      await quadratic.finished();
      return [firstStatus, firstOut, quadratic.output(1), quadratic.page.programThread.runs];
    });
    check('reader threads: a run on the program\'s thread stopped by a new one, then a file run',
      JSON.stringify(stopped), JSON.stringify([0xC000013A, 0, PROMPT + roots('2', '1'), 3]));
    // Changed on the disk after it was chosen: its reads fail, the program gets a read error.
    await page.evaluate(() => {
      const chooser = document.createElement('input');
      chooser.type = 'file';
      chooser.id = 'kept-file';
      document.body.append(chooser);
    });
    // The file chosen in the chooser that starts no run, then changed, then run: its output, its
    // error output and whether the state line tells the failed read.
    const changedRun = async () => {
      await page.setInputFiles('#kept-file', file);
      await writeFile(file, '3 2 1\n');
      return page.evaluate(async () => {
        await quadratic.page.startFile(document.getElementById('kept-file').files[0]);
        await quadratic.finished();
        return JSON.stringify([quadratic.output(1), quadratic.output(2),
          /The file could not be read after its first 0 bytes \(.+\)\./.test(
            document.getElementById('state-line').textContent)]);
      });
    };
    check('reader threads: a file changed since it was chosen is a read error, told',
      await changedRun(), JSON.stringify([PROMPT, fault('invalid operation'), true]));
    // Read as its stream on the page's thread (WebKit's way, not Chromium's): the same bytes, no
    // chunk from the threads, and a file changed since it was chosen a read error there too.
    check('a file read as its stream: not by default here', await page.evaluate(
      () => quadratic.page.programThread.streamed), false);
    await writeFile(file, spreadNumbers());
    const [streamRuns, answered] = await page.evaluate(() => {
      quadratic.page.programThread.streamed = true;
      return [quadratic.runs(), quadratic.page.readerThreads.answered];
    });
    await page.setInputFiles('#stdin-file', file);
    await page.waitForFunction((n) => quadratic.runs() > n && quadratic.state() === 'ended', streamRuns);
    check('a file read as its stream: 20 MiB with the numbers spread, no chunk from the threads',
      await page.evaluate((n) => [quadratic.output(1), quadratic.page.readerThreads.answered - n].join(), answered),
      `${PROMPT + roots('2', '1')},0`);
    check('a file read as its stream: changed since it was chosen', await changedRun(),
      JSON.stringify([PROMPT, fault('invalid operation'), true]));
    await page.context().close();
    // A page whose server does not have one of its scripts, after a run of a 5 MiB file.
    const runWithout = async (script) => {
      const bare = await openPage({ beforeLoad: (p) => p.route(`**/${script}`,
        (route) => route.fulfill({ status: 404, body: '' })) });
      await bare.evaluate(() => quadratic.startFile(`${' '.repeat(5 << 20)}1 -3 2\n`));
      await waitState(bare, 'ended');
      return bare;
    };
    // No script for the threads: the file is read all the same.
    const without = await runWithout('file_reader.js');
    check('without the reader threads\' script: the file is read', await without.evaluate(
      () => [quadratic.output(1), quadratic.page.readerThreads.failed].join()),
      `${PROMPT + roots('2', '1')},true`);
    await without.context().close();
    // No script for the program's thread: the page runs the program, the threads read the file.
    const alone = await runWithout('program_worker.js');
    check('without the program\'s thread\'s script: the page runs the program', await alone.evaluate(
      () => [quadratic.output(1), quadratic.page.programThread.ready, quadratic.page.readerThreads.answered > 1].join()),
      `${PROMPT + roots('2', '1')},false,true`);
    await alone.context().close();
    // A file chosen as soon as the program's thread has the module, while its first run may not
    // have ended: the file's run is its own.
    const early = await openPage();
    check('a file run as soon as the program\'s thread is there', await early.evaluate(async () => {
      while (!quadratic.page.programThread.ready) await new Promise((resolve) => setTimeout(resolve));
      await quadratic.startFile(`${' '.repeat(1 << 20)}1 3 2\n`);
      await quadratic.finished();
      return [quadratic.output(1), quadratic.page.programThread.runs].join();
    }), `${PROMPT + roots('-1', '-2')},1`);
    await early.context().close();
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

// The native program's dialogues, each input given to the page as a file.
async function nativeDialogues() {
  const page = await openPage();
  await checkNativeDialogues((fn, arg) => page.evaluate(fn, arg), check, 'Chromium');
  await page.context().close();
}

// Blanks before "1 -3 2" as a chosen file: read in time linear in its size, the page's thread
// never held for long (long tasks are those over 50 ms).
async function largeInput() {
  const dir = await mkdtemp(join(tmpdir(), 'quadratic-web-'));
  try {
    const page = await openPage({ beforeLoad: (p) => p.addInitScript(() => {
      window.longTasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) window.longTasks.push(entry.duration);
      }).observe({ type: 'longtask' });
    }) });
    // As when a person chooses the file: after the program's thread has run the program once.
    await page.waitForFunction(() => quadratic.page.programThread.warmedUp);
    // The observer sees a task that holds the thread: 80 ms of script.
    await page.evaluate(() => setTimeout(() => { const t = performance.now(); while (performance.now() - t < 80); }));
    check('the long-task observer sees an 80 ms task', await page.waitForFunction(
      () => window.longTasks.some((d) => d >= 80), null, { timeout: 5000 }).then(() => true, () => false), true);
    // The page gets its turn while the program reads: a chain of timers started with the run
    // ticks before it ends (asserted where the run lasts many slices on any machine: 64 MiB, and
    // the paste typed 10 ms at a time).  How long each task lasts depends on the machine: it is
    // printed, not asserted.
    const withoutLongTasks = async (name, run, slices = true) => {
      await page.evaluate(() => {
        window.longTasks.length = 0;
        window.ticks = 0;
        const tick = () => { ++window.ticks; window.ticking = setTimeout(tick); };
        clearTimeout(window.ticking);
        window.ticking = setTimeout(tick);
      });
      const started = Date.now();
      const what = await run();
      const elapsed = Date.now() - started;
      const [longestTask, ticks] = await page.evaluate(() => {
        clearTimeout(window.ticking);
        return [Math.max(0, ...window.longTasks), window.ticksBeforeTheEnd];
      });
      console.log(`${name}: ${elapsed} ms${what}, longest main-thread task over 50 ms: ` +
        `${longestTask > 0 ? `${longestTask.toFixed(0)} ms` : 'none'}, the page's timers ran ${ticks} times`);
      if (slices) check(`${name}: the page has its turn while it runs`, ticks > 0, true);
    };
    // 64 MiB three times, for its figures beside the native program's.
    for (const mib of [1, 64, 64, 64]) {
      const file = join(dir, `blanks-${mib}.txt`);
      await writeFile(file, Buffer.concat([Buffer.alloc(mib << 20, 0x20), Buffer.from('1 -3 2\n')]));
      await withoutLongTasks(`${mib} MiB of blanks before 1 -3 2`, async () => {
        // The 64 MiB run shows its progress from its first slice on (a fast machine reads it
        // sooner than the page's usual moment).
        const runs = await page.evaluate((m) => {
          if (m === 64) quadratic.page.progressAfterMs = 0;
          return quadratic.runs();
        }, mib);
        const native = await timeNative(file, join(dir, 'native-out.txt'));
        // The ticks counted from the moment the file is chosen.
        await page.evaluate(() => {
          window.ticksBeforeTheEnd = undefined;
          document.addEventListener('change', () => { window.ticks = 0; }, { capture: true, once: true });
        });
        await page.setInputFiles('#stdin-file', file);
        await page.evaluate(async (n) => {
          while (quadratic.runs() <= n) await new Promise((resolve) => setTimeout(resolve));
          await quadratic.finished();
          window.ticksBeforeTheEnd = window.ticks;
        }, runs);
        const { lastRun: run, lastRunReading, toFirstOutput, progressShown } = await page.evaluate(() => quadratic.timings);
        check(`${mib} MiB: standard output`, await page.evaluate(() => quadratic.output(1)), PROMPT + roots('2', '1'));
        if (mib === 64) check('64 MiB: progress shown', /^\d+\.\d of 64\.0 MiB$/.test(progressShown), true);
        check(`${mib} MiB: progress hidden at the end`, await page.isHidden('#progress-line'), true);
        return ` from choosing the file, ${ms(run, 0)} the run (${ms(lastRunReading, 0)} of it waiting for the ` +
          `file's bytes), the prompt ${ms(toFirstOutput)} after its ` +
          `start, progress ${progressShown ? `shown (${progressShown})` : 'not shown'}, ` +
          `the native program ${ms(native, 0)}`;
      }, mib === 64);
      await rm(file);
    }
    // A long paste at the console is typed a slice at a time too.
    await withoutLongTasks('1 MiB of blanks before 1 -3 2 pasted at the console', async () => {
      await page.click('#run');
      await waitState(page, 'waiting-line');
      // The text is made in a task before the paste's.
      await page.evaluate(() => { window.pasted = `${' '.repeat(1 << 20)}1 -3 2\n`; });
      await page.evaluate(() => {
        window.longTasks.length = 0;
        window.ticks = 0;
        quadratic.page.view.terminal.paste(window.pasted);
      });
      await page.waitForFunction(() => quadratic.state() === 'waiting-key', null, { timeout: 120000, polling: 50 });
      await page.evaluate(() => { window.ticksBeforeTheEnd = window.ticks; });
      const shown = await page.evaluate(() => [quadratic.screen().length, quadratic.screen().slice(-200)]);
      check('1 MiB pasted: the echo and the dialogue', JSON.stringify(shown),
        JSON.stringify([PROMPT.length + (1 << 20) + 8 + roots('2', '1').length, `${' '.repeat(200 - 8 - roots('2', '1').length)}1 -3 2\r\n${roots('2', '1')}`]));
      return ' to the key wait';
    });
    await page.context().close();
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}


const CDP_MODIFIERS = [0, 8, 2, 1];  // Shift 8, Ctrl 2, Alt 1

// Keys that Playwright's keyboard does not name (the keypad with Num Lock on, F13 and up) are
// sent as the browser gets them from the keyboard.
async function pressRow(page, cdp, row) {
  if (!row.sent) return page.keyboard.press(row.press);
  const { code, key, vk, location = 3 } = row.sent;
  const base = { code, key, windowsVirtualKeyCode: vk, nativeVirtualKeyCode: vk, location,
    modifiers: CDP_MODIFIERS[row.state] };
  const text = row.state === NORMAL && key.length === 1 ? key : '';
  await cdp.send('Input.dispatchKeyEvent', { ...base, type: text ? 'keyDown' : 'rawKeyDown', text });
  await cdp.send('Input.dispatchKeyEvent', { ...base, type: 'keyUp' });
}

async function keyTable() {
  const page = await openPage({ probe: true });
  await waitState(page, 'waiting-key');
  // Every key press the console takes has the browser's own action prevented.
  await page.evaluate(() => {
    window.notPrevented = [];
    window.addEventListener('keydown', (e) => { if (!e.defaultPrevented) window.notPrevented.push(e.key); });
  });
  const cdp = await page.context().newCDPSession(page);
  const rows = keyRows();
  const values = await expectedCodes(rows);
  // A key with a plain code after each row shows where the row's output ends.
  const SENTINEL = 'Digit7';
  const sentinelLine = '55\r\n';
  let base = (await screen(page)).length;
  let passedOver = 0;
  for (const [i, row] of rows.entries()) {
    const want = (row.character ? `${row.character}\r\n` : codeLine(values[i])) + sentinelLine;
    if (want === sentinelLine) ++passedOver;
    await pressRow(page, cdp, row);
    if (row.leaves) {
      await leftAndBack(page, row.press);
      // Tab and Shift+Tab outside the console are the browser's.
      await page.evaluate(() => { window.notPrevented.length = 0; });
    }
    await page.keyboard.press(SENTINEL);
    await settled(page);
    const got = (await screen(page)).slice(base);
    check(`key ${row.press}: the browser's own action prevented`,
      (await page.evaluate(() => window.notPrevented.splice(0).join(' '))), '');
    check(`key ${row.press} (vk 0x${(row.vk ?? 0).toString(16)}, state ${row.state ?? 'letter'})`, got, want);
    base = (await screen(page)).length;
  }
  console.log(`key table: ${rows.length} key presses, ${passedOver} of them passed over`);
  // Ctrl+C is a key here; Ctrl+Break still ends the run.
  await page.keyboard.press('Control+Pause');
  await waitState(page, 'ended');
  check('probe: Ctrl+Break ends the run', await shownStatus(page), INTERRUPTED);
  await page.context().close();
}

// What assistive technology gets: the dialogue and the status in the accessibility tree, each
// line the program writes and the end in the live region, names for every control, a focus order
// that follows the page, and no serious or critical axe-core finding before, during and after a run.
async function runAxe(page, when) {
  await page.addScriptTag({ path: join(nodeModules, 'axe-core', 'axe.min.js') });
  const { violations, passes } = await page.evaluate(() => axe.run(document, { resultTypes: ['violations'] }));
  check(`axe-core ${when}: rules ran`, passes.length > 10, true);
  const serious = violations.filter((v) => v.impact === 'serious' || v.impact === 'critical');
  check(`axe-core ${when}: serious or critical violations`,
    serious.map((v) => `${v.id} (${v.impact}): ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`).join('; '), '');
}

async function accessibility() {
  const page = await openPage();
  const axe = (when) => runAxe(page, when);
  await waitState(page, 'waiting-line');
  await axe('before the run reads');
  // The keyboard's way out of the console while a line is typed, and back.
  await page.keyboard.press('Control+Period');
  await leftAndBack(page, 'Ctrl+. while a line is typed');
  await typeInput(page, ['1 -3 2\n']);
  await waitState(page, 'waiting-key');
  await page.evaluate(() => quadratic.drawn());
  await axe('in the key wait');
  await page.keyboard.press('KeyQ');
  await waitState(page, 'ended');
  await page.evaluate(() => quadratic.drawn());
  await axe('after the run');
  await page.focus('.xterm-helper-textarea');
  await page.keyboard.press('Tab');
  check('after the run Tab leaves the console for the key bar',
    await page.evaluate(() => document.activeElement.textContent), 'Ctrl');
  check('the terminal\'s own live region is silent (the log speaks each line once)',
    await page.getAttribute('.xterm .live-region', 'aria-live'), 'off');
  const tree = await page.locator('body').ariaSnapshot();
  for (const text of ['vvedite glavniy kooficent, credniy kooficent i svobodniy chlen', '1 -3 2', 'x1=2', 'x2=1',
    'To exit press any key', 'Exit status: 113 (0x00000071) the key q',
    'The run has ended. Exit status 113: the key q']) {
    check(`accessibility tree holds ${JSON.stringify(text)}`, tree.includes(text), true);
  }
  check('live region: the lines written, then the end', JSON.stringify(await page.$$eval('#announcer p',
    (entries) => entries.map((e) => e.textContent))), JSON.stringify([PROMPT.trimEnd(),
    'Left the console. Shift+Tab goes back to it.', 'x1=2', 'x2=1',
    'The author of this programm is Vorsald Imta', 'To exit press any key',
    'The run has ended. Exit status 113: the key q']));
  // Focus order from Run again on, by Tab.
  await page.focus('#run');
  const order = [];
  for (let i = 0; i < 4; ++i) {
    order.push(await page.evaluate(() => {
      const e = document.activeElement;
      return e.getAttribute('aria-label') ?? (e.labels && e.labels[0] ? e.labels[0].textContent : e.textContent);
    }));
    await page.keyboard.press('Tab');
  }
  check('focus order', JSON.stringify(order), JSON.stringify(['Run again at the console', 'File as standard input:',
    'Standard input as text lines:', 'Run with this as standard input']));
  await page.context().close();
}

// Touch screens (Playwright's touch emulation): the page fits without sideways scrolling, text
// from an on-screen keyboard reaches the dialogue in each pattern of events that phones send, and
// every key of the key bar gives the key table's code in every state.
const VIEWPORTS = [{ name: 'phone', width: 360, height: 740 }, { name: 'tablet', width: 768, height: 1024 }];
const BAR_KEYS = [['Escape', 0x1B], ['Tab', 0x09], ...Array.from({ length: 12 }, (_, i) => [`F${i + 1}`, 0x70 + i]),
  ['Insert', 0x2D], ['Delete', 0x2E], ['Home', 0x24], ['End', 0x23], ['PageUp', 0x21], ['PageDown', 0x22],
  ['ArrowLeft', 0x25], ['ArrowUp', 0x26], ['ArrowRight', 0x27], ['ArrowDown', 0x28],
  ...Array.from({ length: 10 }, (_, d) => [`Numpad${d}`, 0x60 + d]), ['NumpadDecimal', 0x6E],
  ['NumpadDivide', 0x6F], ['NumpadMultiply', 0x6A], ['NumpadSubtract', 0x6D], ['NumpadAdd', 0x6B], ['NumpadEnter', 0x0D]];
const STATE_MODIFIER = [null, 'shift', 'ctrl', 'alt'];

// The ways on-screen keyboards deliver text: an input event alone (beforeinput/input), a key
// press of code 229 before it, a composition.
const TEXT_PATTERNS = {
  input: async (page, cdp, text) => page.keyboard.insertText(text),
  keydown229: async (page, cdp, text) => {
    for (const c of text) {
      const key = { key: 'Unidentified', code: '', windowsVirtualKeyCode: 229, nativeVirtualKeyCode: 229 };
      await cdp.send('Input.dispatchKeyEvent', { type: 'rawKeyDown', ...key });
      await cdp.send('Input.insertText', { text: c });
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...key });
    }
  },
  composition: async (page, cdp, text) => {
    for (let i = 1; i <= text.length; ++i) {
      await cdp.send('Input.imeSetComposition', { text: text.slice(0, i), selectionStart: i, selectionEnd: i });
    }
    await cdp.send('Input.insertText', { text });
  },
};

async function openTouchPage(viewport, { probe = false } = {}) {
  const context = await browser.newContext({ viewport, hasTouch: true, isMobile: true, deviceScaleFactor: 2,
    serviceWorkers: 'block' });
  const page = await context.newPage();
  page.on('pageerror', (e) => failures.push(`page error: ${e}`));
  if (probe) {
    await page.route('**/quadratic.wasm', (route) => route.fulfill({ body: probeBytes, contentType: 'application/wasm' }));
  }
  await page.goto(server.url);
  await page.waitForFunction(() => window.quadratic && quadratic.state() !== 'loading');
  return [page, await context.newCDPSession(page)];
}

// At the end of a run the status is on the screen, and the key bar lies below the console's last
// row, never over it.
async function resultInView(page, name) {
  const layout = await page.evaluate(() => {
    const rect = (selector) => document.querySelector(selector).getBoundingClientRect();
    const rows = document.querySelectorAll('#terminal .xterm-rows > div');
    return { status: rect('#status-line'), bar: rect('#key-bar'), lastRow: rows[rows.length - 1].getBoundingClientRect(),
      height: window.innerHeight };
  });
  check(`${name}: the status is in view at the end`,
    layout.status.top >= 0 && layout.status.bottom <= layout.height, true);
  check(`${name}: the key bar is below the console's last row`, layout.bar.top >= layout.lastRow.bottom, true);
}

async function touch() {
  for (const viewport of VIEWPORTS) {
    const [page, cdp] = await openTouchPage(viewport);
    await waitState(page, 'waiting-line');
    const layout = await page.evaluate(() => ({
      scroll: document.documentElement.scrollWidth - document.documentElement.clientWidth,
      terminalRight: document.getElementById('terminal').getBoundingClientRect().right,
      width: window.innerWidth,
      cols: quadratic.page.view.terminal.cols,
    }));
    console.log(`${viewport.name} ${viewport.width} px: ${layout.cols} columns`);
    check(`${viewport.name}: no sideways scrolling`, layout.scroll, 0);
    check(`${viewport.name}: the console within the screen`, layout.terminalRight <= layout.width, true);
    check(`${viewport.name}: 80 columns where they fit`, layout.cols === 80, viewport.width >= 768);
    await runAxe(page, `on the ${viewport.name}`);
    for (const [pattern, type] of Object.entries(TEXT_PATTERNS)) {
      await page.tap('#run');
      await waitState(page, 'waiting-line');
      await type(page, cdp, '1 -3 9');
      // A Backspace that comes as an intention only (no key press), then the right digit.
      await page.evaluate(() => quadratic.page.view.terminal.textarea.dispatchEvent(new InputEvent('beforeinput',
        { inputType: 'deleteContentBackward', bubbles: true, cancelable: true, composed: true })));
      await type(page, cdp, '2');
      await page.keyboard.press('Enter');
      await waitState(page, 'waiting-key');
      await type(page, cdp, 'q');
      await waitState(page, 'ended');
      await page.evaluate(() => quadratic.drawn());
      check(`${viewport.name} ${pattern}: screen`, await screen(page), PROMPT + '1 -3 9\b \b2\r\n' + roots('2', '1'));
      check(`${viewport.name} ${pattern}: the letter's code ends the key wait`, await shownStatus(page), '113');
      await resultInView(page, `${viewport.name} ${pattern}`);
    }
    await page.context().close();
    await keyBar(viewport);
  }
}

// The rest of the key table by touch, on the phone: each key that an on-screen keyboard has
// (letters, digits, punctuation, Space, Enter, Backspace), typed as text in each of the four
// states, the modifier latched on the key bar first.
const TYPED_KEYS = [
  ...Array.from({ length: 26 }, (_, i) => [String.fromCharCode(0x61 + i), 0x41 + i]),
  ...Array.from({ length: 10 }, (_, d) => [String(d), 0x30 + d]),
  ['\\', 0xDC], ['/', 0xBF], ['-', 0xBD], ['=', 0xBB], ['[', 0xDB], [']', 0xDD], [';', 0xBA], ["'", 0xDE],
  [',', 0xBC], ['.', 0xBE], ['`', 0xC0], [' ', 0x20], ['\n', 0x0D], ['\b', 0x08]];

async function typedKeysByTouch(page, cdp, after) {
  const rows = [];
  for (const [text, vk] of TYPED_KEYS) for (let state = NORMAL; state <= ALT; ++state) rows.push({ text, vk, state });
  const values = await expectedCodes(rows);
  // The modifiers tapped at their middle (they stay where they are while this runs).
  await page.locator('#key-bar [data-modifier="ctrl"]').scrollIntoViewIfNeeded();
  const centres = await page.$$eval('#key-bar [data-modifier]', (buttons) => Object.fromEntries(buttons.map((b) => {
    const r = b.getBoundingClientRect();
    return [b.dataset.modifier, [r.x + r.width / 2, r.y + r.height / 2]];
  })));
  for (const [i, row] of rows.entries()) {
    if (STATE_MODIFIER[row.state]) await page.touchscreen.tap(...centres[STATE_MODIFIER[row.state]]);
    if (row.text === '\b') {
      await page.evaluate(() => quadratic.page.view.terminal.textarea.dispatchEvent(new InputEvent('beforeinput',
        { inputType: 'deleteContentBackward', bubbles: true, cancelable: true, composed: true })));
    } else {
      await page.keyboard.insertText(row.text);
    }
    // A letter without modifiers is its character.
    const letter = row.vk >= 0x41 && row.vk <= 0x5A && row.state === NORMAL;
    await after(`typed ${JSON.stringify(row.text)} ${STATE_MODIFIER[row.state] ?? 'plain'}`,
      letter ? `${row.text.charCodeAt(0)}\r\n` : codeLine(values[i]));
  }
}

// Every key of the bar in every state (the modifier tapped first), and letters typed on the
// on-screen keyboard, in the key probe.
async function keyBar(viewport) {
  const [page, cdp] = await openTouchPage(viewport, { probe: true });
  await waitState(page, 'waiting-key');
  await page.tap('#key-bar summary');
  const rows = [];
  // On the tablet each key plain and with Ctrl (Ctrl+F5 and the like), on the phone in all states.
  const states = viewport.name === 'phone' ? [NORMAL, SHIFT, CTRL, ALT] : [NORMAL, CTRL];
  for (const [code, vk] of BAR_KEYS) for (const state of states) rows.push({ code, vk, state });
  const values = await expectedCodes(rows);
  let base = (await screen(page)).length;
  const after = async (name, want) => {
    await page.keyboard.press('Digit7');
    const full = `${want}55\r\n`;
    await page.waitForFunction(([b, n]) => quadratic.screen().length >= b + n, [base, full.length],
      { timeout: 3000, polling: 5 }).catch(() => {});
    check(`${viewport.name} ${name}`, (await screen(page)).slice(base), full);
    base = (await screen(page)).length;
  };
  const tap = (name) => page.tap(`#key-bar [data-${['ctrl', 'alt', 'shift'].includes(name) ? 'modifier' : 'code'}="${name}"]`);
  for (const [i, row] of rows.entries()) {
    if (STATE_MODIFIER[row.state]) await tap(STATE_MODIFIER[row.state]);
    await tap(row.code);
    await after(`key bar ${STATE_MODIFIER[row.state] ?? 'plain'} ${row.code}`, codeLine(values[i]));
  }
  check(`${viewport.name}: the modifiers are let go after a key`,
    await page.$$eval('#key-bar [aria-pressed="true"]', (pressed) => pressed.length), 0);
  // Letters and signs from the on-screen keyboard, in each pattern; a latched Ctrl holds for them.
  for (const [pattern, type] of Object.entries(TEXT_PATTERNS)) {
    for (const [text, code] of [['q', 113], ['Q', 81], ['é', 130], ['!', 33], ['5', 53]]) {
      await type(page, cdp, text);
      await after(`${pattern} ${text}`, `${code}\r\n`);
    }
    await tap('ctrl');
    await type(page, cdp, 'c');
    await after(`${pattern} Ctrl c`, '3\r\n');
  }
  if (viewport.name === 'phone') await typedKeysByTouch(page, cdp, after);
  await page.context().close();
}

// After a first visit the page opens and runs with no network: the browser is taken offline and
// the page's own server is gone when it is loaded again.
async function offline() {
  const ownServer = await serve(pageDir);
  const context = await browser.newContext();
  const page = await context.newPage();
  page.on('pageerror', (e) => failures.push(`page error: ${e}`));
  await page.goto(ownServer.url);
  await page.evaluate(() => navigator.serviceWorker.ready);
  const manifest = await page.evaluate(async () => (await fetch(document.querySelector('link[rel=manifest]').href)).json());
  check('manifest: name and start', `${manifest.name} ${manifest.start_url} ${manifest.display}`, 'quadratic ./ standalone');
  await ownServer.close();
  await context.setOffline(true);
  check('offline: the page\'s server is gone', await fetch(ownServer.url).then(() => 'reached', () => 'unreachable'),
    'unreachable');
  await page.reload();
  await page.waitForFunction(() => window.quadratic && quadratic.state() === 'waiting-line', null, { timeout: 10000 });
  await typeInput(page, ['1 -3 2\n']);
  await waitState(page, 'waiting-key');
  await page.keyboard.press('KeyQ');
  await waitState(page, 'ended');
  await page.evaluate(() => quadratic.drawn());
  check('offline: screen', await screen(page), PROMPT + '1 -3 2\r\n' + roots('2', '1'));
  check('offline: status', await shownStatus(page), '113');
  // A file is read on the reader threads and run on the program's thread, whose scripts came
  // from the kept copies too.
  await page.evaluate(() => quadratic.startFile('1 -3 2\n'));
  await waitState(page, 'ended');
  check('offline: a file read on the reader threads and run on the program\'s thread', await page.evaluate(() => {
    const threads = quadratic.page.readerThreads;
    return [quadratic.output(1), threads.answered > 0, threads.failed, quadratic.page.programThread.runs].join();
  }), `${PROMPT + roots('2', '1')},true,false,1`);
  await context.close();
}

async function sizes() {
  const size = (await stat(join(pageDir, 'quadratic.wasm'))).size;
  console.log(`quadratic.wasm: ${size} bytes`);
  check('quadratic.wasm is at most 100 KB', size <= 100 * 1024, true);
  // The service worker keeps every file of the page (but its own and the licence).
  const worker = await readFile(join(pageDir, 'service-worker.js'), 'utf8');
  const kept = JSON.parse(worker.match(/const FILES = (\[.*\]);/)[1].replace(/'/g, '"'));
  const files = (await readdir(pageDir, { recursive: true, withFileTypes: true })).filter((e) => e.isFile())
    .map((e) => relative(pageDir, join(e.parentPath ?? e.path, e.name)))
    .filter((name) => name !== 'service-worker.js' && !name.endsWith('LICENSE')).sort();
  check('the service worker keeps the page\'s files', JSON.stringify(kept.filter((f) => f !== './').sort()),
    JSON.stringify(files));
}

try {
  const only = process.env.QUADRATIC_WEB_TESTS?.split(',');
  const tests = [sizes, accessibility, consoleDialogue, slowMachine, redirectedInput, fileInput, readerThreads, nativeDialogues,
    largeInput,
    keyTable, touch, offline];
  for (const test of tests.filter((t) => !only || only.includes(t.name))) {
    const before = failures.length;
    const started = Date.now();
    try {
      await test();
    } catch (e) {
      failures.push(`${test.name}: ${e.stack ?? e}`);
    }
    console.log(`${failures.length === before ? 'PASS' : 'FAIL'} ${test.name} (${Date.now() - started} ms)`);
  }
} finally {
  await browser.close();
  await server.close();
}
console.log(`${checks} checks, ${failures.length} failed`);
for (const f of failures) console.log(`FAILED ${f}`);
process.exit(failures.length === 0 ? 0 : 1);
