// Writes dialogues.jsonl, the browser test's table of redirected inputs with the bytes and status
// that the native program gives for them: the edge cases below and 2,000 seeded random inputs.
// Usage: node make_dialogues.mjs <native quadratic> [seed] > dialogues.jsonl
// Each run is started in a session of its own (no controlling terminal, so the key wait ends at
// once), standard output and error to files.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, openSync, closeSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const [program, seedText = '20261222'] = process.argv.slice(2);
if (!program) {
  console.error('usage: node make_dialogues.mjs <native quadratic> [seed] > dialogues.jsonl');
  process.exit(2);
}
const seed = Number(seedText) >>> 0;

// The native status keeps the low byte; the page shows the Windows status.
const WINDOWS_STATUS = { 255: 0xFFFFFFFF, 144: 0xC0000090, 142: 0xC000008E, 145: 0xC0000091 };

const EDGE_CASES = [
  // The dialogue's own cases.
  '1 -3 2\n', '2 4 -6\n', '1 2 1\n', '1 0 -2\n', '1 0 0\n', '1 1 1\n', '1\n2\n1\n', '1 2\n1\n',
  '0 3 5\n', '0 -2 7\n', '0 0 0\n', '0 0.1 5\n', '1 2e19 0\n', '1e-30 1e10 0\n', '1e-30 1 0\n',
  '1e19 1e19 1e19\n', '1e-30 1e-30 1e-30\n', '', 'abc\n', '1,5 2 3\n',
  // White space of every kind before and between the numbers.
  ' \t\n42 1 1\n', '\n\n\n1 -3 2', '\t1\t-3\t2\t', '\v1\f-3 2\n', ' '.repeat(510) + '1 -3 2',
  ' '.repeat(510) + '12345 1 1', ' '.repeat(511) + '1 -3 2', ' '.repeat(512) + '1 -3 2', ' '.repeat(1023) + '7 1 0',
  // The number syntax.
  '1.5e3 1 0\n', '-.5 1 0\n', '5. 1 0\n', '+7 1 0\n', '007 1 0\n', '1E+02 1 0\n', '-0 1 0\n', '1 -0 -0\n',
  '0x1A 1 1\n', 'inf 1 1\n', 'nan 1 1\n', '- 5 1 1\n', '1e\n2 3\n', '1e+\n2 3\n', '.e5 1 1\n', '1 .e5 1\n',
  '1e39 1 1\n', '1e5000 1 1\n', '1e99999999999 1 1\n', '-1e39 1 1\n', '9e4932 1 1\n', '1 1e39 1\n',
  '1 1 1e39\n', '0e5000 1 1\n', '0e-5000 1 1\n', '1e-45 1 0\n', '1e-40 1 0\n', '1e-50 1 0\n', '-1e-50 1 0\n',
  '0.1 0.2 0.3\n', '1.000000059604644775391 -2 1\n', '3.40282347e38 1 1\n', '1 3.40282347e38 1\n',
  '1 -1e19 1\n', '1e-20 1e-20 -1e-20\n', '4 4 1\n', '1 -1 -1\n', '3 7 2\n', '1 1000000 1\n',
  '0.5 -0.25 -0.125\n', '1' + '0'.repeat(40) + ' 1 1\n', '0.' + '0'.repeat(60) + '1 1 0\n',
  // Line ends and carriage returns.
  '1\r\n-3\r\n2\r\n', '1 -3\r2\n', '-1\r2 0 3\n', '\r1\r \r-\r3 2', '1\r\r\r\n-3 2', '\r\r\r',
  '1 -3 2\r', '1\r.\r5 1 0\n',
  // 0x1A ends the input; NUL and bytes from 0x80 up are not white space.
  '1 2\x1A3\n', '\x1A1 -3 2', '1 -3 2\x1A', '1 -3\x1A 2', '1 -3 2\0', '\0 1 -3 2', '1\0 -3 2',
  '1 -3 2\xFF\xFE\x80\n', '\xE01 -3 2', '1 \xA0-3 2', '1 -3 \x852', '\x1A', '\0', '\xFF',
  // Signs and points alone, junk after the numbers.
  '. 1 1\n', '-\n', '1 -3 2 garbage\n', '1-3 2\n', '1 -3+2\n', '1e1e1 1 1\n',
];

// mulberry32: the random inputs come out the same for a seed.
function random(seedValue) {
  let a = seedValue;
  return () => {
    a = (a + 0x6D2B79F5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function randomInputs(count) {
  const next = random(seed);
  const pick = (items) => items[Math.floor(next() * items.length)];
  const digits = (most) => {
    let text = '';
    const n = 1 + Math.floor(next() * most);
    for (let i = 0; i < n; ++i) text += String(Math.floor(next() * 10));
    return text;
  };
  const number = () => {
    let text = pick(['', '', '', '-', '+']);
    const form = next();
    if (form < 0.15) text += digits(1);
    else if (form < 0.6) text += digits(4);
    else if (form < 0.8) text += `${digits(3)}.${digits(4)}`;
    else text += `.${digits(3)}`;
    if (next() < 0.3) text += `${pick(['e', 'E'])}${pick(['', '-', '+'])}${digits(2)}`;
    return text;
  };
  const gaps = [' ', ' ', ' ', '  ', '\t', '\n', '\r\n', '\r', '\n\n'];
  const junk = ['\x1A', '\0', '\r', ',', 'x', '\x80', '\xFF', '\xE0', '-', '.', 'e'];
  const inputs = [];
  for (let i = 0; i < count; ++i) {
    let text = next() < 0.2 ? pick(gaps) : '';
    const tokens = 1 + Math.floor(next() * 4);
    for (let t = 0; t < tokens; ++t) {
      const token = number();
      if (next() < 0.08) {
        const at = Math.floor(next() * (token.length + 1));
        text += token.slice(0, at) + pick(junk) + token.slice(at);
      } else {
        text += token;
      }
      text += pick(gaps);
    }
    inputs.push(text);
  }
  return inputs;
}

const dir = mkdtempSync(join(tmpdir(), 'quadratic-dialogues-'));
try {
  const lines = [JSON.stringify({ seed, edgeCases: EDGE_CASES.length, random: 2000 })];
  for (const input of [...EDGE_CASES, ...randomInputs(2000)]) {
    const files = ['in', 'out', 'err'].map((name) => join(dir, name));
    writeFileSync(files[0], Buffer.from(input, 'latin1'));
    const fds = [openSync(files[0], 'r'), openSync(files[1], 'w'), openSync(files[2], 'w')];
    const result = spawnSync(program, [], { stdio: fds, detached: true });
    fds.forEach(closeSync);
    const status = WINDOWS_STATUS[result.status];
    if (result.error || status === undefined) {
      throw new Error(`${JSON.stringify(input)}: ${result.error ?? `status ${result.status}, signal ${result.signal}`}`);
    }
    const [out, err] = files.slice(1).map((file) => readFileSync(file).toString('latin1'));
    lines.push(JSON.stringify([input, out, err, status]));
  }
  process.stdout.write(`${lines.join('\n')}\n`);
} finally {
  rmSync(dir, { recursive: true, force: true });
}
