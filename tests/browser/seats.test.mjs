// SPDX-License-Identifier: GPL-3.0-or-later
// A seat survives a drop: a reload, a network that goes away, two tabs with one token, a token
// that holds no seat, a tab that comes back too late, and a gateway that stops.
import {test, before, after, afterEach} from 'node:test';
import assert from 'node:assert/strict';
import net from 'node:net';
import {Page, Restart, cellLabel, expectSoon, joinAs, launch, log, move, open, sleep, startGame, status,
        stop, stopAll, view, waitForLog, waitForNote, waitForStatus, waitForTurn} from './lib.mjs';

let browser;

before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });
afterEach(async () => {
  for (const context of browser.contexts())
    await context.close();
  await stopAll();
});

// Ann, then Bob, and Ann's first move.
async function twoPlaying(annOptions) {
  const ann = await joinAs(browser, 'Ann', annOptions);
  const bob = await joinAs(browser, 'Bob');
  await move(ann, 0);
  await waitForTurn(bob);
  return {ann, bob};
}

async function chat(page, text) {
  await page.fill('#line', text);
  await page.press('#line', 'Enter');
}

test('a reload mid-game keeps the seat, the board, the turn and the log', async () => {
  const {web} = await startGame();
  const {ann, bob} = await twoPlaying();
  await move(bob, 4);
  await chat(bob, 'your move');
  // Both pages as the server left them: Bob's move and line come back to him as well.
  await waitForLog(ann, 'your move');
  await waitForTurn(ann);
  await waitForLog(bob, 'your move');
  await expectSoon(() => status(bob), "Ann's turn. You play the cross.");
  const before = await view(ann);
  const bobBefore = await view(bob);

  await ann.reload();
  await waitForNote(web, '"Ann" resumed the seat');
  await waitForTurn(ann);
  // All but the word of Bob's move, which came before the reload.
  assert.equal(before.status, 'Bob took cell 5. Your turn. You play the ring.');
  await expectSoon(() => view(ann), {...before, status: 'Your turn. You play the ring.'});
  // The opponent noticed nothing, and the seat plays on.
  assert.deepEqual(await view(bob), bobBefore);
  await move(ann, 8);
  await waitForTurn(bob);
  assert.equal(await cellLabel(bob, 8), 'Cell 9: ring');
  // Nor later: whatever her return told him would have come before her move.
  const {log: bobLog, players} = await view(bob);
  assert.deepEqual({log: bobLog, players}, {log: bobBefore.log, players: bobBefore.players});
});

// Chromium's offline mode leaves an open WebSocket working: the network that goes is a proxy in
// front of the gateway that stops passing anything on, as a network that drops every packet does.
class Blackhole {
  constructor(port, target) {
    this.pairs = new Set();
    this.cut = false;
    this.server = net.createServer((page) => {
      const gateway = net.connect(target, '127.0.0.1');
      const pair = {page, gateway};
      this.pairs.add(pair);
      page.pipe(gateway);
      gateway.pipe(page);
      // What ends while the network is away is not heard of on the other side.
      const end = () => {
        if (this.cut)
          return;
        this.pairs.delete(pair);
        page.destroy();
        gateway.destroy();
      };
      page.on('error', end).on('close', end);
      gateway.on('error', end).on('close', end);
    });
    this.listening = new Promise((resolve) => this.server.listen(port, '127.0.0.1', resolve));
  }

  goAway() {
    this.cut = true;
    for (const {page, gateway} of this.pairs) {
      page.unpipe(gateway);
      gateway.unpipe(page);
    }
  }

  // The network is back, and the connections that died meanwhile are reset.
  comeBack() {
    this.cut = false;
    for (const {page, gateway} of this.pairs) {
      page.destroy();
      gateway.destroy();
    }
    this.pairs.clear();
  }

  close() {
    this.server.close();
  }
}

test('ten seconds offline: the gateway notices the silence, holds the seat, and the page comes back', async () => {
  const {web} = await startGame(['--hold', '30', '--silence', '2']);
  const network = new Blackhole(4081, 4080);
  await network.listening;
  try {
    const {ann, bob} = await twoPlaying({url: 'http://127.0.0.1:4081/'});
    const bobBefore = await view(bob);
    network.goAway();
    await ann.context().setOffline(true);
    await waitForNote(web, '"Ann" is away; the seat is held for 30 s');
    await move(bob, 4);
    await chat(bob, 'still there?');
    // Bob's move and line back on his page: the seat has been told them too.
    await waitForLog(bob, 'still there?');
    await expectSoon(() => status(bob), "Ann's turn. You play the cross.");
    // The rest of the ten seconds that the network stays away: nothing is waited for here.
    await sleep(8000);
    await ann.context().setOffline(false);
    network.comeBack();
    await waitForNote(web, '"Ann" resumed the seat');
    await waitForTurn(ann);
    assert.equal(await cellLabel(ann, 4), 'Cell 5: cross');
    assert.match(await log(ann), /\nBob:>still there\?\n$/);
    assert.match(await status(ann), /^Your turn\./);
    // Bob saw nothing but his own move and line.
    const bobAfter = await view(bob);
    assert.deepEqual(bobAfter.players, bobBefore.players);
    assert.equal(bobAfter.log, bobBefore.log + 'Bob:>still there?\n');
    assert.equal(bobAfter.status, "Ann's turn. You play the cross.");
  } finally {
    network.close();
  }
});

test('two tabs with one token: the later plays on, the earlier is told so', async () => {
  await startGame();
  const {ann, bob} = await twoPlaying();
  const seat = await ann.evaluate(() => sessionStorage.getItem('velmar.seat'));
  // As a duplicated tab, which takes its sessionStorage along.
  const twin = await ann.context().newPage();
  await twin.addInitScript((seat) => sessionStorage.setItem('velmar.seat', seat), seat);
  await twin.goto(Page);
  await waitForStatus(ann, 'This game goes on in another tab.');
  assert.equal(await ann.locator('#join').isVisible(), false);
  await waitForStatus(twin, "Bob's turn.");
  await move(bob, 4);
  await move(twin, 8);
  await waitForTurn(bob);
  assert.equal(await cellLabel(bob, 8), 'Cell 9: ring');
  // The earlier tab stays as it was told.
  assert.equal(await status(ann), 'This game goes on in another tab.');
});

test('a stale, foreign or broken token gets the name prompt and a word why', async () => {
  await startGame();
  for (const seat of [JSON.stringify({token: '0123456789abcdef0123456789abcdef', hold: 120}),
                      JSON.stringify({token: 'x'.repeat(5000), hold: 120})]) {
    const page = await browser.newPage();
    await page.addInitScript((seat) => sessionStorage.setItem('velmar.seat', seat), seat);
    await page.goto(Page);
    await waitForStatus(page, 'Your seat was given up while you were away. Enter your name to play again.');
    assert.equal(await page.locator('#join').isVisible(), true);
    assert.equal(await page.locator('#game').isVisible(), false);
    assert.equal(await page.evaluate(() => sessionStorage.getItem('velmar.seat')), null);
  }
  // What is no seat at all is not even asked about.
  const page = await browser.newPage();
  await page.addInitScript(() => sessionStorage.setItem('velmar.seat', '{not json'));
  await page.goto(Page);
  assert.equal(await status(page), '');
  assert.equal(await page.locator('#join').isVisible(), true);
});

test('a tab that comes back after the hold gets the name prompt, and the server saw it leave', async () => {
  const {web} = await startGame(['--hold', '2', '--silence', '1']);
  const {ann, bob} = await twoPlaying();
  await ann.goto('about:blank');
  await waitForNote(web, '"Ann" left');
  await ann.goto(Page);
  await waitForStatus(ann, 'Your seat was given up while you were away.');
  assert.equal(await ann.locator('#game').isVisible(), false);
  // The place is free again: the join is let in, and the roster that only grows says so.
  await ann.fill('#name', 'Ann');
  await ann.press('#name', 'Enter');
  await waitForStatus(ann, Restart);
  await waitForStatus(bob, Restart);
});

test('a gateway that stops: reconnecting, no clicks, and then a clear line', async () => {
  const {web} = await startGame(['--hold', '3', '--silence', '1']);
  const {ann} = await twoPlaying();
  await stop(web);
  await waitForStatus(ann, 'Reconnecting…');
  assert.equal(await ann.title(), 'Tic-Tac-Toe client');
  await ann.click('[data-cell="8"]', {force: true});
  assert.equal(await cellLabel(ann, 8), 'Cell 9: empty');
  // The seat's hold and the time to notice the silence: four seconds after the drop.
  await waitForStatus(ann, 'No server answers, and your seat has been given up.');
  assert.equal(await ann.locator('#join').isVisible(), true);
  assert.equal(await cellLabel(ann, 0), 'Cell 1: ring');
  await ann.click('[data-cell="8"]', {force: true});
  assert.equal(await cellLabel(ann, 8), 'Cell 9: empty');
});
