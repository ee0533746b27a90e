// SPDX-License-Identifier: GPL-3.0-or-later
// Velmar's page in Debian's chromium: two browsers play a whole game with chat through the real
// server and gateway, the page fits a phone, and the lost line comes when the server ends.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {spawn} from 'node:child_process';
import {Desktop, Lost, Page, Phone, Server, cellLabel, joinAs, launch, log, move, open, start,
        startGame, status, stop, stopAll, viewOnceLogged, waitForLog, waitForStatus, waitForTurn} from './lib.mjs';

let browser, game;

before(async () => {
  game = await startGame();
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await stopAll();
});

let ann, bob;

test('two browsers play a whole game and chat', async () => {
  ann = await joinAs(browser, 'Ann');
  bob = await joinAs(browser, '<b>Bob</b>');
  assert.equal(await log(ann), '**Connected to Tic-Tac-Toe server**\n');
  await waitForTurn(ann);
  assert.equal(await bob.title(), 'Tic-Tac-Toe client');
  assert.equal(await ann.locator('#name1').textContent(), '<b>Bob</b>');
  // Each name with its symbol, and one's own marked, as a screen reader reads them.
  assert.equal(await ann.locator('.legend').ariaSnapshot(),
               '- list "Players":\n  - listitem: "Ring: Ann (you)"\n  - listitem: "Cross: <b>Bob</b>"');

  // A click out of turn does nothing.
  await bob.click('[data-cell="4"]');
  assert.equal(await cellLabel(bob, 4), 'Cell 5: empty');
  for (const [page, cell] of [[ann, 0], [bob, 3], [ann, 1], [bob, 4], [ann, 2]]) {
    await waitForTurn(page);
    // A click on a taken cell does nothing either.
    await page.click('[data-cell="0"]');
    await page.click(`[data-cell="${cell}"]`);
  }
  const over = await viewOnceLogged(bob, 'won the game');
  assert.match(over.log, /\nAnn won the game!\n$/);
  // Bob never had the board with Ann's last move; he is shown it, with her line, before the next.
  assert.equal(over.cells[2], 'Cell 3: ring, in the winning line');
  assert.equal(over.cells[3], 'Cell 4: cross');

  // The next game: Bob opens it, as the player who did not make the last move.
  await waitForTurn(bob);
  assert.equal(await cellLabel(bob, 2), 'Cell 3: empty');
  await bob.click('[data-cell="4"]');
  await ann.waitForFunction(() => document.querySelector('[data-cell="4"]').getAttribute('aria-label') === 'Cell 5: cross');
  assert.equal(await cellLabel(ann, 0), 'Cell 1: empty');

  await bob.fill('#line', 'well played <i>Ann</i>');
  await bob.press('#line', 'Enter');
  await waitForLog(ann, 'well played');
  assert.match(await log(ann), /\n<b>Bob<\/b>:>well played <i>Ann<\/i>\n$/);
  assert.equal(await ann.locator('#log i').count(), 0); // text, never markup
});

test('the page fits a phone, and a refused join says the game is full', async () => {
  const phone = await open(browser, {context: Phone});
  // Two play already: this third browser is refused, and told why, not that a connection was lost.
  await phone.tap('button[type="submit"]');
  await waitForStatus(phone, 'The game is full');
  assert.equal(await phone.locator('#join').isVisible(), true);
  assert.equal(await phone.locator('#game').isVisible(), false);
  assert.ok(!(await log(phone)).includes('lost'));
  const width = await phone.evaluate(() => document.documentElement.scrollWidth);
  assert.ok(width <= 360, `the page is ${width} pixels wide`);
  // Big enough for a finger: the cells, the name, Play and the chat line.
  for (const control of ['#name', 'button[type="submit"]'])
    assert.ok((await phone.locator(control).boundingBox()).height >= 44, control);
  await phone.context().close();
  const cell = await ann.locator('[data-cell="8"]').boundingBox();
  assert.ok(cell.width >= 44 && cell.height >= 44, JSON.stringify(cell));
  assert.ok((await ann.locator('#line').boundingBox()).height >= 44);
});

test('each browser gets the lost line when the server ends, and draws no more', async () => {
  await stop(game.server);
  for (const page of [ann, bob]) {
    await waitForLog(page, Lost);
    await waitForStatus(page, 'The connection to the server was lost.');
  }
  assert.ok((await log(ann)).endsWith(Lost + '\n'));
  assert.equal(await ann.title(), 'Tic-Tac-Toe client');
  // Told that it can no longer be played, and drawing nothing when clicked all the same.
  assert.equal(await ann.locator('[data-cell="0"]').getAttribute('aria-disabled'), 'true');
  await ann.click('[data-cell="0"]', {force: true});
  assert.equal(await cellLabel(ann, 0), 'Cell 1: empty');
  // The gateway goes on serving.
  const again = await browser.newPage();
  const response = await again.goto(Page);
  assert.equal(response.status(), 200);
});

test('a browser plays a whole game against the desktop client', async () => {
  // A fresh server: the last one has had its two players.
  await start(Server, ['-platform', 'offscreen'], 4000);
  const desktop = spawn(Desktop, ['Desk'], {stdio: ['ignore', 'pipe', 'inherit']});
  let desktopLog = '';
  desktop.stdout.on('data', (chunk) => { desktopLog += chunk; });
  const ended = new Promise((resolve) => desktop.on('exit', resolve));

  const carol = await joinAs(browser, 'Carol');
  await carol.waitForFunction(() => document.getElementById('name1').textContent !== '');
  // Her turn or the result, whichever the page shows first; her own click takes her turn at once.
  const next = () => carol.waitForFunction(() => {
    if (/won the game!|ended in a tie/.test(document.getElementById('log').textContent))
      return 'over';
    return document.title === 'Tic-Tac-Toe client [YOUR TURN]' && 'turn';
  });
  while (await (await next()).jsonValue() === 'turn') {
    const free = await carol.evaluate(() => [...document.querySelectorAll('.cell')].findIndex((cell) => cell.getAttribute('aria-label').endsWith('empty')));
    await move(carol, free);
  }
  assert.equal(await ended, 0);
  const names = [await carol.locator('#name0').textContent(), await carol.locator('#name1').textContent()];
  assert.deepEqual(names.sort(), ['Carol', 'Desk']);
  // Both saw the same result.
  const last = (await log(carol)).trim().split('\n').pop();
  assert.ok(desktopLog.includes(last), `${desktopLog} / ${last}`);
  assert.ok(!(await status(carol)).includes('lost'));
});
