// The browsers beside Chromium, each driven as it can be offline with a Debian package: Firefox
// ESR through puppeteer-core over WebDriver BiDi, headless, and WebKitGTK's MiniBrowser through
// WebKitWebDriver (plain W3C WebDriver over HTTP) on an Xvfb display of its own.  Both give the
// test one tab with the same few calls: open(url), evaluate(fn, arg) (fn runs in the page, may
// be async, and returns JSON), keys(actions) (WebDriver key actions, values as WebDriver names
// keys), click(selector), chooseFile(selector, path); close() ends the browser and all it started.
import { spawn } from 'node:child_process';
import { constants } from 'node:fs';
import { access, mkdtemp, rm } from 'node:fs/promises';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { delimiter, join } from 'node:path';
import { pathToFileURL } from 'node:url';

export async function findOnPath(name) {
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    const candidate = join(dir || '.', name);
    try {
      await access(candidate, constants.X_OK);
      return candidate;
    } catch { /* not here */ }
  }
  return null;
}

async function firstExisting(paths) {
  for (const path of paths) {
    try {
      await access(path, constants.X_OK);
      return path;
    } catch { /* not here */ }
  }
  return null;
}

// What each engine needs, and the Debian package that brings it.
export const ENGINES = {
  firefox: { programs: [['firefox-esr', 'firefox-esr']] },
  webkit: { programs: [['WebKitWebDriver', 'webkit2gtk-driver'], ['Xvfb', 'xvfb']],
    miniBrowser: ['/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
      '/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser'] },
};

// The packages missing for an engine ([] when it can run).
export async function missingPackages(engine) {
  const missing = [];
  for (const [program, pkg] of ENGINES[engine].programs) if (!(await findOnPath(program))) missing.push(pkg);
  if (ENGINES[engine].miniBrowser && !(await firstExisting(ENGINES[engine].miniBrowser))) {
    missing.push('webkit2gtk-driver');
  }
  return [...new Set(missing)];
}

// The function's source, called with arg, its promise awaited, in the page.
const callSource = (fn) => `(${fn})`;

async function launchFirefox(nodeModules) {
  const { default: puppeteer } = await import(pathToFileURL(join(nodeModules, 'puppeteer-core', 'lib',
    'puppeteer', 'puppeteer-core.js')).href);
  const profile = await mkdtemp(join(tmpdir(), 'quadratic-firefox-'));
  const browser = await puppeteer.launch({ browser: 'firefox', executablePath: await findOnPath('firefox-esr'),
    headless: true, protocol: 'webDriverBiDi', userDataDir: profile });
  let page = await browser.newPage();
  return {
    name: 'Firefox',
    version: await browser.version(),
    async open(url) {
      await page.close();
      page = await browser.newPage();
      page.on('pageerror', (e) => this.onPageError?.(String(e)));
      await page.goto(url);
    },
    evaluate: (fn, arg) => page.evaluate(`${callSource(fn)}(${JSON.stringify(arg ?? null)})`),
    keys: (actions) => page.mainFrame().browsingContext.performActions([{ type: 'key', id: 'keyboard', actions }]),
    click: (selector) => page.click(selector),
    chooseFile: async (selector, path) => (await page.$(selector)).uploadFile(path),
    async close() {
      await browser.close();
      await rm(profile, { recursive: true, force: true });
    },
  };
}

const freePort = () => new Promise((resolve, reject) => {
  const server = createServer();
  server.on('error', reject);
  server.listen(0, '127.0.0.1', () => {
    const { port } = server.address();
    server.close(() => resolve(port));
  });
});

// Ends a child and waits until it has gone.
const stop = (child) => new Promise((resolve) => {
  if (child.exitCode !== null || child.signalCode !== null) return resolve();
  child.once('exit', resolve);
  child.kill('SIGTERM');
});

async function launchWebKit() {
  const miniBrowser = await firstExisting(ENGINES.webkit.miniBrowser);
  // The display: Xvfb picks a free number and says which.
  const xvfb = spawn('Xvfb', ['-displayfd', '1', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'pipe', 'ignore'] });
  const display = await new Promise((resolve, reject) => {
    xvfb.stdout.once('data', (data) => resolve(`:${String(data).trim()}`));
    xvfb.once('exit', () => reject(new Error('Xvfb did not start')));
  });
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'],
    { stdio: 'ignore', env: { ...process.env, DISPLAY: display } });
  // Should the test end by an exception or a signal, the display and the driver go with it.
  const leave = () => { driver.kill(); xvfb.kill(); };
  process.once('exit', leave);
  for (const signal of ['SIGINT', 'SIGTERM']) process.once(signal, () => process.exit(1));
  const base = `http://127.0.0.1:${port}`;
  const request = async (method, path, body) => {
    const response = await fetch(base + path, { method, headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body) });
    const { value } = await response.json();
    if (value && value.error) throw new Error(`WebDriver ${path}: ${value.error}: ${value.message}`);
    return value;
  };
  let session;
  try {
    for (let attempt = 0; ; ++attempt) {
      try {
        await fetch(`${base}/status`);
        break;
      } catch (e) {
        if (attempt > 200) throw e;
        await new Promise((resolve) => setTimeout(resolve, 25));
      }
    }
    session = await request('POST', '/session', { capabilities: { alwaysMatch: { browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': { binary: miniBrowser, args: ['--automation'] } } } });
  } catch (e) {
    await stop(driver);
    await stop(xvfb);
    throw e;
  }
  const at = `/session/${session.sessionId}`;
  await request('POST', `${at}/timeouts`, { script: 600000, pageLoad: 60000 });
  const element = async (selector) => Object.values(await request('POST', `${at}/element`,
    { using: 'css selector', value: selector }))[0];
  return {
    name: 'WebKit',
    version: `WebKitGTK ${session.capabilities.browserVersion}`,
    open: (url) => request('POST', `${at}/url`, { url }),
    async evaluate(fn, arg) {
      const script = `const done = arguments[arguments.length - 1];
        Promise.resolve().then(() => ${callSource(fn)}(arguments[0]))
          .then((value) => done({ value }), (e) => done({ error: String(e && e.stack || e) }));`;
      const result = await request('POST', `${at}/execute/async`, { script, args: [arg ?? null] });
      if (result && 'error' in result) throw new Error(result.error);
      return result?.value;
    },
    keys: (actions) => request('POST', `${at}/actions`, { actions: [{ type: 'key', id: 'keyboard', actions }] }),
    click: async (selector) => request('POST', `${at}/element/${await element(selector)}/click`, {}),
    chooseFile: async (selector, path) => request('POST', `${at}/element/${await element(selector)}/value`,
      { text: path }),
    async close() {
      try {
        await request('DELETE', at);
      } finally {
        await stop(driver);
        await stop(xvfb);
        process.off('exit', leave);
      }
    },
  };
}

export function launch(engine, nodeModules) {
  return engine === 'firefox' ? launchFirefox(nodeModules) : launchWebKit();
}
