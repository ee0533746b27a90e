// SPDX-License-Identifier: GPL-3.0-or-later
// Velmar's page in Debian's chromium: two browsers play a whole game with chat through the real
// server and gateway, the page fits a phone, and the lost line comes when the server ends.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawn, execFileSync} from 'node:child_process';
import net from 'node:net';
import {chromium} from 'playwright-core';

const Server = process.env.VELMAR_SERVER;
const Web = process.env.VELMAR_WEB;
const Desktop = process.env.VELMAR_DESKTOP_PLAYER;
const Page = 'http://127.0.0.1:4080/';
const Lost = '*** Connection with server lost. Clicking on the buttons now will generate an error***';

const children = [];
let browser;

function accepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => { socket.destroy(); resolve(true); });
    socket.on('error', () => resolve(false));
  });
}

async function start(program, args, port) {
  const env = {...process.env};
  delete env.QT_QPA_PLATFORM;
  const child = spawn(program, args, {env, stdio: ['ignore', 'ignore', 'inherit']});
  children.push(child);
  for (let waited = 0; waited < 10000; waited += 50) {
    if (await accepts(port))
      return child;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${program} does not listen on port ${port}`);
}

// Users' browsers live elsewhere than Debian's: it is looked for on PATH, or named in CHROMIUM.
function chromiumPath() {
  return process.env.CHROMIUM || execFileSync('sh', ['-c', 'command -v chromium'], {encoding: 'utf8'}).trim();
}

before(async () => {
  await start(Server, ['-platform', 'offscreen'], 4000);
  await start(Web, [], 4080);
  browser = await chromium.launch({
    executablePath: chromiumPath(),
    args: ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await browser?.close();
  for (const child of children)
    child.kill('SIGKILL');
});

async function joinAs(name, viewport = {width: 800, height: 700}) {
  const context = await browser.newContext({viewport});
  const page = await context.newPage();
  await page.goto(Page);
  await page.fill('#name', name);
  await page.press('#name', 'Enter');
  await page.waitForFunction(() => document.getElementById('log').textContent.includes('Connected'));
  return page;
}

const log = (page) => page.locator('#log').textContent();

async function waitForTurn(page) {
  await page.waitForFunction(() => document.title === 'Tic-Tac-Toe client [YOUR TURN]');
}

let ann, bob;

test('two browsers play a whole game and chat', async () => {
  ann = await joinAs('Ann');
  bob = await joinAs('<b>Bob</b>');
  assert.equal(await log(ann), '**Connected to Tic-Tac-Toe server**\n');
  await waitForTurn(ann);
  assert.equal(await bob.title(), 'Tic-Tac-Toe client');
  assert.equal(await ann.locator('#name1').textContent(), '<b>Bob</b>');
  assert.equal(await ann.locator('#name0').getAttribute('aria-label'), 'Player with the ring: Ann');

  // A click out of turn does nothing.
  await bob.click('[data-cell="4"]');
  assert.equal(await bob.locator('[data-cell="4"]').getAttribute('aria-label'), 'Cell 5: empty');
  for (const [page, cell] of [[ann, 0], [bob, 3], [ann, 1], [bob, 4], [ann, 2]]) {
    await waitForTurn(page);
    // A click on a taken cell does nothing either.
    await page.click('[data-cell="0"]');
    await page.click(`[data-cell="${cell}"]`);
  }
  await bob.waitForFunction(() => document.getElementById('log').textContent.includes('won the game'));
  assert.match(await log(bob), /\nAnn won the game!\n$/);

  // The next game: Bob opens it, as the player who did not make the last move.
  await waitForTurn(bob);
  await bob.click('[data-cell="4"]');
  await ann.waitForFunction(() => document.querySelector('[data-cell="4"]').getAttribute('aria-label') === 'Cell 5: cross');
  assert.equal(await ann.locator('[data-cell="0"]').getAttribute('aria-label'), 'Cell 1: empty');

  await bob.fill('#line', 'well played <i>Ann</i>');
  await bob.press('#line', 'Enter');
  await ann.waitForFunction(() => document.getElementById('log').textContent.includes('well played'));
  assert.match(await log(ann), /\n<b>Bob<\/b>:>well played <i>Ann<\/i>\n$/);
  assert.equal(await ann.locator('#log i').count(), 0); // text, never markup
  if (process.env.VELMAR_PHONE_SHOT) {
    await ann.setViewportSize({width: 360, height: 640});
    await ann.screenshot({path: process.env.VELMAR_PHONE_SHOT});
  }
});

test('the page fits a phone', async () => {
  const context = await browser.newContext({viewport: {width: 360, height: 640}, hasTouch: true, isMobile: true});
  const phone = await context.newPage();
  await phone.goto(Page);
  // Two play already: this third browser is refused, and says so as the desktop client does.
  await phone.tap('button[type="submit"]');
  await phone.waitForFunction((lost) => document.getElementById('log').textContent.includes(lost), Lost);
  const width = await phone.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 360, `the page is ${width} pixels wide`);
  const cell = await phone.locator('[data-cell="8"]').boundingBox();
  assert.ok(cell.width >= 44 && cell.x + cell.width <= 360, JSON.stringify(cell));
  assert.equal(await phone.locator('#join').isVisible(), false);
  await context.close();
});

test('each browser gets the lost line when the server ends', async () => {
  children[0].kill('SIGKILL');
  for (const page of [ann, bob])
    await page.waitForFunction((lost) => document.getElementById('log').textContent.includes(lost), Lost);
  assert.ok((await log(ann)).endsWith(Lost + '\n'));
  // The gateway goes on serving.
  const again = await browser.newPage();
  const response = await again.goto(Page);
  assert.equal(response.status(), 200);
});

test('a browser plays a whole game against the desktop client', async () => {
  // A fresh server: the last one has had its two players.
  await start(Server, ['-platform', 'offscreen'], 4000);
  const desktop = spawn(Desktop, ['Desk'], {stdio: ['ignore', 'pipe', 'inherit']});
  children.push(desktop);
  let desktopLog = '';
  desktop.stdout.on('data', (chunk) => { desktopLog += chunk; });
  const ended = new Promise((resolve) => desktop.on('exit', resolve));

  const carol = await joinAs('Carol');
  await carol.waitForFunction(() => document.getElementById('name1').textContent !== '');
  const result = () => carol.evaluate(() => /won the game!|ended in a tie/.test(document.getElementById('log').textContent));
  while (!(await result())) {
    if (await carol.title() === 'Tic-Tac-Toe client [YOUR TURN]') {
      const free = await carol.evaluate(() => [...document.querySelectorAll('.cell')].findIndex((cell) => cell.getAttribute('aria-label').endsWith('empty')));
      await carol.click(`[data-cell="${free}"]`);
    }
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.equal(await ended, 0);
  const names = [await carol.locator('#name0').textContent(), await carol.locator('#name1').textContent()];
  assert.deepEqual(names.sort(), ['Carol', 'Desk']);
  // Both saw the same result.
  const last = (await log(carol)).trim().split('\n').pop();
  assert.ok(desktopLog.includes(last), `${desktopLog} / ${last}`);
});
