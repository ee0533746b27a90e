// SPDX-License-Identifier: GPL-3.0-or-later
// What the browser tests share: the real programs on their own ports, Debian's chromium, and a
// player's page.
import assert from 'node:assert/strict';
import {spawn, execFileSync} from 'node:child_process';
import {mkdtempSync, readFileSync, rmSync} from 'node:fs';
import {createRequire} from 'node:module';
import {tmpdir} from 'node:os';
import path from 'node:path';
import {isDeepStrictEqual} from 'node:util';
import {chromium} from 'playwright-core';

export const Server = process.env.VELMAR_SERVER;
export const Web = process.env.VELMAR_WEB;
export const Desktop = process.env.VELMAR_DESKTOP_PLAYER;
export const Page = 'http://127.0.0.1:4080/';
export const Lost = '*** Connection with server lost. Clicking on the buttons now will generate an error***';
export const Restart = '*** This server has had more than two players. No moves are passed on until it is restarted: ask whoever runs it to start it again ***';

// How long anything waited for may take to come, on a machine busy with more than this test.
const Patience = 30000;

const children = [];

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Until read() gives wanted, looked at again and again as an expect with polling does, then
// asserted as it stands: a page shows what the network brings when it comes, not when asked.
export async function expectSoon(read, wanted) {
  let seen = await read();
  for (const deadline = Date.now() + Patience; !isDeepStrictEqual(seen, wanted) && Date.now() < deadline;) {
    await sleep(50);
    seen = await read();
  }
  assert.deepEqual(seen, wanted);
}

// Whether process pid itself listens on port. The C++ tools ask common/programs.cpp, which node
// cannot call; this asks the kernel with ss, as the scripts' velmar_listens does (reading
// /proc/net/tcp instead would walk every socket of the machine at each look).
function listens(pid, port) {
  return execFileSync('ss', ['-Hltnp', `sport = :${port}`], {encoding: 'utf8'}).includes(`pid=${pid},`);
}

// Until child listens on port, no longer than it runs.
export async function awaitListening(child, port) {
  for (let waited = 0; waited < Patience; waited += 50) {
    if (child.exitCode !== null || child.signalCode !== null)
      throw new Error(`${child.spawnfile} ended before it listened on port ${port}`);
    if (listens(child.pid, port))
      return;
    await sleep(50);
  }
  throw new Error(`${child.spawnfile} does not listen on port ${port}`);
}

// A program of ours, once it listens on port; what it says on standard error is kept in its
// noted.
export async function start(program, args, port) {
  const env = {...process.env};
  delete env.QT_QPA_PLATFORM;
  const child = spawn(program, args, {env, stdio: ['ignore', 'ignore', 'pipe']});
  child.noted = '';
  child.stderr.on('data', (chunk) => { child.noted += chunk; });
  child.ended = new Promise((resolve) => child.on('exit', resolve));
  children.push(child);
  await awaitListening(child, port);
  return child;
}

export async function stop(child) {
  child.kill('SIGKILL');
  await child.ended;
}

// A fresh server (its roster only grows) and a gateway with the given options in front of it.
export async function startGame(webOptions = []) {
  const server = await start(Server, ['-platform', 'offscreen'], 4000);
  const web = await start(Web, webOptions, 4080);
  return {server, web};
}

export async function stopAll() {
  for (const child of children.splice(0))
    await stop(child);
}

// Users' browsers live elsewhere than Debian's: it is looked for on PATH, or named in CHROMIUM.
function chromiumPath() {
  return process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'}).trim();
}

export function launch(args = []) {
  return chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync', ...args],
  });
}

export const Desk = {width: 800, height: 700};
export const Phone = {viewport: {width: 360, height: 640}, hasTouch: true, isMobile: true};

export async function open(browser, {url = Page, context = Desk} = {}) {
  const made = await browser.newContext(context.viewport ? context : {viewport: context});
  const page = await made.newPage();
  await page.goto(url);
  return page;
}

// A page that has joined as name, once the server has accepted it.
export async function joinAs(browser, name, options) {
  const page = await open(browser, options);
  await page.fill('#name', name);
  await page.press('#name', 'Enter');
  await page.waitForFunction(() => document.getElementById('log').textContent.includes('Connected'));
  return page;
}

export const log = (page) => page.locator('#log').textContent();
export const status = (page) => page.locator('#status').textContent();
export const cellLabel = (page, cell) => page.locator(`[data-cell="${cell}"]`).getAttribute('aria-label');

export function waitForStatus(page, wanted) {
  return page.waitForFunction((wanted) => document.getElementById('status').textContent.includes(wanted), wanted);
}

export function waitForLog(page, wanted) {
  return page.waitForFunction((wanted) => document.getElementById('log').textContent.includes(wanted), wanted);
}

export async function waitForTurn(page) {
  await page.waitForFunction(() => document.title === 'Tic-Tac-Toe client [YOUR TURN]');
}

export async function move(page, cell) {
  await waitForTurn(page);
  await page.click(`[data-cell="${cell}"]`);
}

// What a page shows of the game, to compare before and after; it runs in the page. Given logged,
// nothing until its log has that.
function shown(logged = '') {
  const log = document.getElementById('log').textContent;
  if (!log.includes(logged))
    return null;
  return {
    status: document.getElementById('status').textContent,
    title: document.title,
    log,
    cells: [...document.querySelectorAll('.cell')].map((cell) => cell.getAttribute('aria-label')),
    players: [...document.querySelectorAll('.player')].map((player) => player.innerText),
  };
}

export const view = (page) => page.evaluate(shown);

// What the page shows at the first moment its log has wanted, taken in the page itself: a
// finished game's board stays only a moment, however busy the machine.
export async function viewOnceLogged(page, wanted) {
  return (await page.waitForFunction(shown, wanted)).jsonValue();
}

export async function waitForNote(child, wanted) {
  for (let waited = 0; waited < Patience; waited += 50) {
    if (child.noted.includes(wanted))
      return;
    await sleep(50);
  }
  throw new Error(`never noted: ${wanted}\n${child.noted}`);
}

// What a reader of QR codes makes of the invite as the page shows it.
export async function invited(page) {
  const dir = mkdtempSync(path.join(tmpdir(), 'velmar-invite-'));
  try {
    const file = path.join(dir, 'invite.png');
    await page.locator('#invite img').screenshot({path: file});
    return execFileSync('zbarimg', ['--quiet', '--raw', file], {encoding: 'utf8'}).trim();
  } finally {
    rmSync(dir, {recursive: true});
  }
}

const axe = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

// Every rule of axe-core that applies, WCAG 2.2 AA and best practice.
async function violations(page) {
  await page.evaluate(axe);
  const found = await page.evaluate(() => axe.run(document).then((result) => result.violations));
  return found.map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target).join(', ')}`);
}

// What a page shows is scanned light and dark, and left light.
export async function scanned(page, what) {
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({colorScheme});
    assert.deepEqual(await violations(page), [], `${what}, ${colorScheme}`);
  }
  await page.emulateMedia({colorScheme: 'light'});
}
