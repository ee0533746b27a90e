// SPDX-License-Identifier: GPL-3.0-or-later
// The page says what is happening, in every state a player meets; it invites a second player
// with a code of its own address; and an accessibility scan finds nothing, on a phone and on a
// desktop, light and dark.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {createRequire} from 'node:module';
import {Page, Phone, Restart, Server, Web, invited, joinAs, launch, move, open, start, status,
        stop, stopAll, waitForNote, waitForStatus} from './lib.mjs';

const axe = readFileSync(createRequire(import.meta.url).resolve('axe-core/axe.min.js'), 'utf8');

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

// Every rule of axe-core that applies, WCAG 2.2 AA and best practice.
async function violations(page) {
  await page.evaluate(axe);
  const found = await page.evaluate(() => axe.run(document).then((result) => result.violations));
  return found.map((violation) => `${violation.id}: ${violation.nodes.map((node) => node.target).join(', ')}`);
}

async function scanned(page, what) {
  for (const colorScheme of ['light', 'dark']) {
    await page.emulateMedia({colorScheme});
    assert.deepEqual(await violations(page), [], `${what}, ${colorScheme}`);
  }
  await page.emulateMedia({colorScheme: 'light'});
}

// The symbols are drawn, not written: 3:1 against the cell they stand in (WCAG 1.4.11).
async function symbolContrast(page) {
  return page.evaluate(() => {
    const luminance = (colour) => {
      const [r, g, b] = colour.match(/\d+/g).slice(0, 3).map((v) => {
        const c = Number(v) / 255;
        return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const cell = document.querySelector('.cell svg').parentElement;
    const [a, b] = [luminance(getComputedStyle(cell.firstElementChild).stroke),
                    luminance(getComputedStyle(cell).backgroundColor)].sort((x, y) => y - x);
    return (a + 0.05) / (b + 0.05);
  });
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
