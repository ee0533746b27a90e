// SPDX-License-Identifier: GPL-3.0-or-later
// Tables mode in Debian's chromium: each pair at a table of its own on a table server that the
// gateway starts for it, many at once through one address; the first screen, the invite, the
// refusals, a player who left, the computer, a table server that dies, and a reload.
import {test, before, after, afterEach} from 'node:test';
import assert from 'node:assert/strict';
import {execFileSync} from 'node:child_process';
import {existsSync, readFileSync, readdirSync} from 'node:fs';
import {Desk, Lost, Page, Phone, Web, cellLabel, invited, launch, log, move, open, scanned, sleep,
        start, stopAll, view, waitForLog, waitForNote, waitForStatus, waitForTurn} from './lib.mjs';

let browser;

before(async () => { browser = await launch(); });
after(async () => { await browser?.close(); });
afterEach(async () => {
  for (const context of browser.contexts())
    await context.close();
  await stopAll();
});

const gateway = (tables, options = []) => start(Web, ['--tables', String(tables), ...options], 4080);

const inviteLink = (page) => page.locator('#address').textContent();

// The first screen, a name, and one of its buttons.
async function first(name, button, options) {
  const page = await open(browser, options);
  await page.fill('#name', name);
  await page.getByRole('button', {name: button, exact: true}).click();
  return page;
}

async function newTable(name, options) {
  const page = await first(name, 'New game', options);
  await waitForStatus(page, 'Waiting for a second player.');
  return page;
}

// The invite opened on this machine: it names this machine by its LAN address.
async function atTable(name, link) {
  const page = await open(browser, {url: Page + new URL(link).pathname.slice(1)});
  await page.fill('#name', name);
  await page.getByRole('button', {name: 'Play', exact: true}).click();
  return page;
}

// A new table and the player who came by its invite, once the game is on.
async function pair(ring, cross) {
  const host = await newTable(ring);
  const guest = await atTable(cross, await inviteLink(host));
  await waitForTurn(host);
  return [host, guest];
}

async function chat(page, text) {
  await page.fill('#line', text);
  await page.press('#line', 'Enter');
}

// The ring takes the top row.
async function ringWins(ring, cross) {
  for (const [page, cell] of [[ring, 0], [cross, 3], [ring, 1], [cross, 4], [ring, 2]])
    await move(page, cell);
}

// A table that is over, or was never there, leaves the first screen with "New game" on it.
async function offersNewGame(page) {
  assert.equal(await page.getByRole('button', {name: 'New game'}).isVisible(), true);
  assert.equal(await page.getByRole('button', {name: 'Play', exact: true}).isVisible(), false);
  assert.equal(await page.locator('#invite').isVisible(), false);
}

// The gateway's children that a player is connected to: the servers of the tables in play.
function tableServers(web) {
  const children = readdirSync(`/proc/${web.pid}/task`).flatMap((task) =>
    readFileSync(`/proc/${web.pid}/task/${task}/children`, 'utf8').split(' ').filter(Boolean).map(Number));
  const connected = execFileSync('ss', ['-Htnp', 'state', 'established'], {encoding: 'utf8'});
  return children.filter((pid) => connected.includes(`pid=${pid},`));
}

async function awaitGone(pid) {
  for (let waited = 0; waited < 10000 && existsSync(`/proc/${pid}`); waited += 50)
    await sleep(50);
  assert.equal(existsSync(`/proc/${pid}`), false, `table server ${pid} still runs`);
}

// Until the page's log holds that many results, a free cell at random at each turn; the results.
async function playGames(page, games) {
  const results = () => page.evaluate(() =>
    document.getElementById('log').textContent.match(/.*(won the game!|ended in a tie)/g) ?? []);
  while ((await results()).length < games) {
    await page.waitForFunction((games) => document.title.endsWith('[YOUR TURN]') ||
      document.getElementById('log').textContent.split(/won the game!|ended in a tie/).length > games, games);
    const free = await page.evaluate(() => [...document.querySelectorAll('.cell')]
      .filter((cell) => cell.getAttribute('aria-label').endsWith('empty')).map((cell) => cell.dataset.cell));
    if (await page.title() === 'Tic-Tac-Toe client [YOUR TURN]' && free.length > 0)
      await move(page, free[Math.floor(Math.random() * free.length)]);
  }
  return results();
}

test('the first screen and the invite: two buttons, a link, its code, and axe finds nothing', async () => {
  await gateway(2);
  for (const [what, context] of [['on a phone', Phone], ['on a desktop', Desk]]) {
    const page = await open(browser, {context});
    assert.equal(await page.getByLabel('Playername?').inputValue(), 'Myself');
    assert.equal(await page.getByRole('button', {name: 'Play', exact: true}).isVisible(), false);
    assert.equal(await page.getByLabel('Level').inputValue(), 'perfect');
    assert.deepEqual(await page.getByLabel('Level').locator('option').allTextContents(), ['Easy', 'Medium', 'Perfect']);
    assert.equal(await page.locator('#invite').isVisible(), false);
    await scanned(page, `the first screen ${what}`);

    await page.getByRole('button', {name: 'New game'}).click();
    await waitForStatus(page, 'Waiting for a second player. You play the ring.');
    const link = await inviteLink(page);
    assert.match(link, /^http:\/\/[^/]+\/t\/[A-Za-z0-9_-]{16,}$/);
    await page.waitForFunction(() => document.querySelector('#invite img').complete);
    assert.equal(await invited(page), link);
    assert.equal(await page.getByRole('button', {name: 'Copy link'}).isVisible(), true);
    // In view as it comes, without scrolling.
    const box = await page.locator('#invite').boundingBox();
    assert.ok(box.y + box.height <= page.viewportSize().height, `${what}: ${JSON.stringify(box)}`);
    assert.equal(await page.evaluate(() => scrollY), 0);
    await scanned(page, `the invite ${what}`);
  }
});

test('two pairs at two tables at once, each to a finished game, their chats apart', async () => {
  const web = await gateway(2, ['--hold', '0']);
  const [[ann, bob], [carol, dan]] = await Promise.all([pair('Ann', 'Bob'), pair('Carol', 'Dan')]);
  assert.notEqual(await inviteLink(ann), await inviteLink(carol));
  assert.equal(tableServers(web).length, 2);
  await Promise.all([chat(bob, 'at table one'), chat(dan, 'at table two')]);
  await Promise.all([waitForLog(ann, 'Bob:>at table one'), waitForLog(carol, 'Dan:>at table two')]);
  await Promise.all([ringWins(ann, bob), ringWins(carol, dan)]);
  await waitForStatus(ann, 'Ann won the game! Bob opens the next game. You play the ring.');
  await waitForStatus(bob, 'Ann won the game! You open the next game. You play the cross.');
  await waitForStatus(carol, 'Carol won the game! Dan opens the next game. You play the ring.');
  await waitForStatus(dan, 'Carol won the game! You open the next game. You play the cross.');
  for (const page of [ann, bob])
    assert.doesNotMatch(await log(page), /Carol|Dan/);
  for (const page of [carol, dan])
    assert.doesNotMatch(await log(page), /Ann|Bob/);
});

test('a player who leaves: the other is told, and a new pair plays at once on a fresh server', async () => {
  const web = await gateway(1, ['--hold', '0']);
  const [ann, bob] = await pair('Ann', 'Bob');
  const servers = tableServers(web);
  assert.equal(servers.length, 1);
  const [server] = servers;
  await move(ann, 4);
  await bob.context().close();
  await waitForStatus(ann, 'Bob left the game.');
  await offersNewGame(ann);
  assert.equal(await cellLabel(ann, 4), 'Cell 5: ring');
  // The only table is free again: its server gone, the next pair plays.
  await awaitGone(server);
  await ann.getByRole('button', {name: 'New game'}).click();
  await waitForStatus(ann, 'Waiting for a second player.');
  const carol = await atTable('Carol', await inviteLink(ann));
  assert.notEqual(tableServers(web)[0], server);
  await ringWins(ann, carol);
  await waitForStatus(carol, 'Ann won the game! You open the next game. You play the cross.');
});

test('an unknown, a full and an over table say so, and offer a new game', async () => {
  await gateway(2, ['--hold', '0']);
  const stranger = await atTable('Eve', `${Page}t/${'A'.repeat(22)}`);
  await waitForStatus(stranger, 'This game is over or does not exist.');
  await offersNewGame(stranger);
  assert.equal(await stranger.locator('#game').isVisible(), false);

  const [ann, bob] = await pair('Ann', 'Bob');
  const link = await inviteLink(ann);
  const carol = await atTable('Carol', link);
  await waitForStatus(carol, 'This game already has two players.');
  await offersNewGame(carol);

  await bob.context().close();
  await waitForStatus(ann, 'Bob left the game.');
  await ann.context().close();
  const late = await atTable('Dan', link);
  await waitForStatus(late, 'This game is over or does not exist.');
  await offersNewGame(late);
  // What it offers is a new table of its own.
  await late.getByRole('button', {name: 'New game'}).click();
  await waitForStatus(late, 'Waiting for a second player.');
  assert.notEqual(await inviteLink(late), link);
});

test('all tables busy: New game and Play the computer say so, and nothing else changes', async () => {
  await gateway(1);
  await newTable('Ann');
  for (const button of ['New game', 'Play the computer']) {
    const carol = await first('Carol', button);
    await waitForStatus(carol, 'All tables are busy. Try again in a minute.');
    assert.equal(await carol.getByLabel('Playername?').inputValue(), 'Carol');
    assert.equal(await carol.getByRole('button', {name: 'New game'}).isVisible(), true);
    assert.equal(await carol.getByRole('button', {name: 'Play the computer'}).isVisible(), true);
    assert.equal(await carol.locator('#game').isVisible(), false);
    assert.equal(await carol.locator('#invite').isVisible(), false);
    assert.equal(await carol.title(), 'Tic-Tac-Toe client');
  }
});

test('the computer at Perfect joins first, opens, and never loses', async () => {
  await gateway(2);
  const zoe = await first('Zoë', 'Play the computer', {context: Phone});
  await waitForStatus(zoe, 'You play the cross.');
  assert.equal(await zoe.locator('#invite').isVisible(), false);
  assert.equal(await zoe.locator('#you1').isVisible(), true);
  const results = await playGames(zoe, 3);
  assert.equal(results.length, 3);
  const computer = await zoe.locator('#name0').textContent();
  for (const result of results)
    assert.ok([`${computer} won the game!`, 'The game ended in a tie'].includes(result), result);
});

test('a table server killed mid-game: its players are told, and the other table plays on', async () => {
  const web = await gateway(2, ['--hold', '0']);
  const [ann, bob] = await pair('Ann', 'Bob');
  const [killed] = tableServers(web);
  const [carol, dan] = await pair('Carol', 'Dan');
  const [other] = tableServers(web).filter((pid) => pid !== killed);
  assert.ok(killed && other);
  await move(ann, 0);
  await move(carol, 0);
  process.kill(killed, 'SIGKILL');
  for (const page of [ann, bob]) {
    await waitForLog(page, Lost);
    await waitForStatus(page, 'The connection to the server was lost.');
    await offersNewGame(page);
  }
  await waitForNote(web, 'its server ended by itself');
  await move(dan, 4);
  await waitForTurn(carol);
  assert.equal(await cellLabel(carol, 4), 'Cell 5: cross');
  await chat(carol, 'still here');
  await waitForLog(dan, 'Carol:>still here');
  assert.deepEqual(tableServers(web), [other]);
});

test('a reload at a table keeps the seat, and while waiting the invite', async () => {
  await gateway(2);
  const ann = await newTable('Ann');
  const link = await inviteLink(ann);
  await ann.reload();
  await waitForStatus(ann, 'Waiting for a second player. You play the ring.');
  assert.equal(await inviteLink(ann), link);
  assert.equal(await ann.locator('#invite').isVisible(), true);

  const bob = await atTable('Bob', link);
  await move(ann, 0);
  await waitForTurn(bob);
  // Seated, the page forgets the code: a reload comes back by the seat's token.
  assert.equal(new URL(bob.url()).pathname, '/');
  const before = await view(bob);
  await bob.reload();
  await waitForTurn(bob);
  assert.deepEqual(await view(bob), {...before, status: 'Your turn. You play the cross.'});
  await move(bob, 4);
  await waitForTurn(ann);
  assert.equal(await cellLabel(ann, 4), 'Cell 5: cross');
});
