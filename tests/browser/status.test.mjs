// SPDX-License-Identifier: GPL-3.0-or-later
// The page says what is happening, in every state a player meets; it invites a second player
// with a code of its own address; and an accessibility scan finds nothing, on a phone and on a
// desktop, light and dark.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {Page, Phone, Restart, Server, Web, cellLabel, invited, joinAs, launch, log, move, open,
        scanned, start, startGame, status, stop, stopAll, waitForLog, waitForNote, waitForStatus,
        waitForTurn} from './lib.mjs';

let browser, web;

before(async () => {
  // No seat is held here: a tab that goes leaves at once.
  web = await start(Web, ['--hold', '0'], 4080);
  browser = await launch();
});

after(async () => {
  await browser?.close();
  await stopAll();
});

// The symbols are drawn, not written: 3:1 against the cell they stand in (WCAG 1.4.11).
async function symbolContrast(page, picture = 'svg') {
  return page.evaluate((picture) => {
    const luminance = (colour) => {
      const [r, g, b] = colour.match(/\d+/g).slice(0, 3).map((v) => {
        const c = Number(v) / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const cell = document.querySelector(`.cell ${picture}`).parentElement;
    const [a, b] = [luminance(getComputedStyle(cell.firstElementChild).stroke),
                    luminance(getComputedStyle(cell).backgroundColor)].sort((x, y) => y - x);
    return (a + 0.05) / (b + 0.05);
  }, picture);
}

let ann, bob;

test('with no server to join, no server answers', async () => {
  const page = await open(browser, {context: Phone});
  await scanned(page, 'the name prompt on a phone');
  await page.tap('button[type="submit"]');
  await waitForStatus(page, 'No server answers. Try again later.');
  assert.equal(await page.locator('#join').isVisible(), true);
  await start(Server, ['-platform', 'offscreen'], 4000);
});

test('alone: waiting for a second player, with an invite that reads as the page', async () => {
  ann = await joinAs(browser, 'Ann', {context: Phone});
  await waitForStatus(ann, 'Waiting for a second player. You play the ring.');
  assert.equal(await ann.locator('#invite').isVisible(), true);
  assert.equal(await invited(ann), Page);
  assert.equal(await ann.locator('#address').textContent(), Page);
  await scanned(ann, 'waiting on a phone');
});

test('two: whose turn it is, by name, and which symbol is whose', async () => {
  bob = await joinAs(browser, 'Bob');
  await waitForStatus(ann, 'Your turn. You play the ring.');
  await waitForStatus(bob, "Ann's turn. You play the cross.");
  assert.equal(await bob.locator('#invite').isVisible(), false);
  await move(ann, 4);
  // The other player's move is told where a screen reader hears it.
  await waitForStatus(bob, 'Ann took cell 5. Your turn. You play the cross.');
  await scanned(bob, 'a game on a desktop');
  for (const colorScheme of ['light', 'dark']) {
    await bob.emulateMedia({colorScheme});
    const contrast = await symbolContrast(bob);
    assert.ok(contrast >= 3, `${colorScheme}: ${contrast}`);
  }
  assert.equal(await status(ann), "Bob's turn. You play the ring.");
  assert.equal(await bob.locator('#status').getAttribute('aria-live'), 'polite');
  await scanned(ann, 'a game on a phone');
});

test('a third: the game is full', async () => {
  const page = await open(browser);
  await page.fill('#name', 'Carol');
  await page.press('#name', 'Enter');
  await waitForStatus(page, 'The game is full: two players are already seated. Try again later.');
});

test('after a player has left and another joined: the server must be restarted', async () => {
  await bob.context().close();
  // Until then his place is taken, and Carol would be told the game is full.
  await waitForNote(web, '"Bob" left');
  const carol = await joinAs(browser, 'Carol');
  for (const page of [ann, carol])
    await waitForStatus(page, Restart);
  await scanned(carol, 'the hint to restart');
});

test('with no seat held, a page whose gateway goes says at once that the connection was lost', async () => {
  await stop(web);
  await waitForStatus(ann, 'The connection to the server was lost.');
  assert.equal(await ann.locator('#join').isVisible(), true);
});

test('a finished game says its result and who opens the next, and the symbols differ in colour', async () => {
  await stopAll();
  await startGame(['--hold', '0']);
  ann = await joinAs(browser, 'Ann', {context: Phone});
  bob = await joinAs(browser, 'Bob');
  for (const [page, cell] of [[ann, 0], [bob, 3], [ann, 1], [bob, 4], [ann, 2]])
    await move(page, cell);
  await waitForStatus(ann, 'Ann won the game! Bob opens the next game. You play the ring.');
  await waitForStatus(bob, 'Ann won the game! You open the next game. You play the cross.');
  // The result stands until the next game's first move.
  await move(bob, 4);
  await waitForStatus(ann, 'Bob took cell 5. Your turn. You play the ring.');
  assert.equal(await status(bob), "Ann's turn. You play the cross.");

  assert.equal(await ann.locator('.legend .ring circle').count(), 1);
  for (const colorScheme of ['light', 'dark']) {
    await ann.emulateMedia({colorScheme});
    const [ring, cross] = await ann.evaluate(() => ['.ring', '.cross'].map((picture) =>
      getComputedStyle(document.querySelector(`.legend ${picture}`)).stroke));
    assert.notEqual(ring, cross, colorScheme);
    const contrast = await symbolContrast(ann, '.cross');
    assert.ok(contrast >= 3, `${colorScheme}: ${contrast}`);
  }
  await ann.emulateMedia({colorScheme: 'light'});
});

test('the chat line has its label, and a send button a thumb can reach', async () => {
  const line = ann.getByLabel('Chat message');
  assert.equal(await line.isVisible(), true);
  const send = ann.getByRole('button', {name: 'Send'});
  const box = await send.boundingBox();
  assert.ok(box.width >= 44 && box.height >= 44, JSON.stringify(box));
  await line.fill('hello');
  await send.tap();
  await waitForLog(bob, 'Ann:>hello');
  assert.equal(await line.inputValue(), '');
});

test('a phone that loses its network says at once that it reconnects, and comes back to its seat', async () => {
  await stopAll();
  await startGame(['--hold', '30']);
  ann = await joinAs(browser, 'Ann', {context: Phone});
  bob = await joinAs(browser, 'Bob');
  await move(ann, 0);
  await waitForTurn(bob);
  // Chromium's offline mode leaves an open WebSocket working. In the tests' network of nothing but
  // a loopback it counts itself offline from the start and fires no event: fired here as a phone
  // fires them.
  await ann.context().setOffline(true);
  await ann.evaluate(() => dispatchEvent(new Event('offline')));
  assert.equal(await status(ann), 'Reconnecting…');
  assert.equal(await ann.locator('[data-cell="8"]').getAttribute('aria-disabled'), 'true');
  await move(bob, 4);
  await ann.context().setOffline(false);
  await ann.evaluate(() => dispatchEvent(new Event('online')));
  await waitForTurn(ann);
  assert.equal(await cellLabel(ann, 4), 'Cell 5: cross');
  assert.equal(await status(ann), 'Your turn. You play the ring.');
});

test('Copy link copies the invite, or selects it where there is no clipboard', async () => {
  const context = await browser.newContext();
  await context.grantPermissions(['clipboard-read', 'clipboard-write'], {origin: Page});
  const page = await context.newPage();
  await page.goto(Page);
  await page.getByRole('button', {name: 'Copy link'}).click();
  await page.getByText('Link copied.').waitFor();
  assert.equal(await page.evaluate(() => navigator.clipboard.readText()), Page);

  // As over plain http to another machine: no secure context, no clipboard.
  const insecure = await browser.newPage();
  await insecure.addInitScript(() => Object.defineProperty(Navigator.prototype, 'clipboard', {get: () => undefined}));
  await insecure.goto(Page);
  await insecure.getByRole('button', {name: 'Copy link'}).click();
  await insecure.getByText('The link is selected: copy it.').waitFor();
  assert.equal(await insecure.evaluate(() => getSelection().toString()), Page);
});
