// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop client's game in a browser. Everything from the network is set as text only.
'use strict';

// The desktop client's caption, which the gateway gives the page as its title.
const Caption = document.title;
const SymbolNames = ['ring', 'cross'];
// How long a finished game's board stays before the next game's.
const FinishedMs = 1500;
// After a drop the page tries again, waiting twice as long each time up to the longest wait.
const FirstRetryMs = 500;
const LongestRetryMs = 10000;
// Where the tab keeps its seat's token across a reload.
const SeatKey = 'velmar.seat';
// In tables mode the gateway seats each pair at a table of its own, which /t/CODE joins.
const Tables = document.documentElement.dataset.tables === '1';
const TableCode = Tables ? /^\/t\/([A-Za-z0-9_-]{16,})$/.exec(location.pathname)?.[1] ?? null : null;
// What the classic gateway's page invites by: its own address.
const PageInvite = {link: `${location.origin}/`, picture: '/invite.svg'};

// What the status line says, all in one place.
const Says = {
  joining: 'Joining…',
  waiting: 'Waiting for a second player.',
  yourTurn: 'Your turn.',
  theirTurn: (name) => (name ? `${name}'s turn.` : "The other player's turn."),
  symbol: (symbol) => `You play the ${SymbolNames[symbol]}.`,
  moved: (name, cell) => `${name || 'The other player'} took cell ${cell + 1}.`,
  youOpen: 'You open the next game.',
  opens: (name) => `${name || 'The other player'} opens the next game.`,
  reconnecting: 'Reconnecting…',
  full: 'The game is full: two players are already seated. Try again later.',
  noServer: 'No server answers. Try again later.',
  lost: 'The connection to the server was lost.',
  givenUp: 'No server answers, and your seat has been given up. Enter your name to play again.',
  noSeat: 'Your seat was given up while you were away. Enter your name to play again.',
  replaced: 'This game goes on in another tab.',
  busy: 'All tables are busy. Try again in a minute.',
  noTable: 'This game is over or does not exist.',
  tableFull: 'This game already has two players.',
  left: (name) => `${name || 'The other player'} left the game.`,
  copied: 'Link copied.',
  selected: 'The link is selected: copy it.',
};

const Refusals = new Map([['full', Says.full], ['busy', Says.busy], ['noTable', Says.noTable],
                          ['tableFull', Says.tableFull]]);

const state = {
  socket: null,
  // start, joining, playing, reconnecting, or over
  phase: 'start',
  seat: null, // {token, hold}: how to come back after a drop, and for how many seconds
  droppedAt: 0,
  retryMs: FirstRetryMs,
  retry: null,
  board: Array(9).fill(null),
  myTurn: false,
  players: [],
  restart: null,
  mySymbol: null,
  lastMove: '',
  finished: null, // {board, line} while a finished game is shown
  result: null, // {text, mine}: the last game's result until the next game's first move; mine,
                // whether this player opens it, once a board has told
  code: TableCode, // the table to join, until seated there
  computer: false, // this page plays the computer
  invite: Tables ? null : PageInvite, // {link, picture}
  played: false, // this page has shown a game since it was loaded
  ended: '', // what the status line says once the game is over for this page
};

const $ = (id) => document.getElementById(id);
const cells = [...document.querySelectorAll('.cell')];

function symbolPicture(symbol) {
  const template = $(SymbolNames[symbol]);
  return template ? template.content.firstElementChild.cloneNode(true) : null;
}

function symbolName(symbol) {
  return SymbolNames[symbol] ?? 'empty';
}

// What a cell shows, and what a screen reader hears of it: "Cell 5: ring".
function showCell(index, symbol, won) {
  const picture = symbol === null ? null : symbolPicture(symbol);
  cells[index].replaceChildren(...(picture ? [picture] : []));
  cells[index].classList.toggle('won', won);
  const what = picture ? symbolName(symbol) : 'empty';
  cells[index].setAttribute('aria-label', `Cell ${index + 1}: ${what}${won ? ', in the winning line' : ''}`);
}

// The board as the server holds it, or for a moment the finished game with its line.
function drawBoard() {
  const board = state.finished ? state.finished.board : state.board;
  const line = state.finished?.line ?? [];
  board.forEach((symbol, index) => showCell(index, symbol, line.includes(index)));
}

function showPlayers() {
  [0, 1].forEach((index) => {
    const player = state.players[index];
    $(`name${index}`).textContent = player ? player.name : '';
    $(`you${index}`).hidden = !player?.you;
  });
}

function otherPlayer() {
  return state.players.find((player) => !player.you);
}

function statusText() {
  if (state.phase === 'joining')
    return Says.joining;
  if (state.phase === 'reconnecting')
    return Says.reconnecting;
  if (state.phase !== 'playing')
    return state.ended;
  if (state.restart)
    return state.restart;
  const symbol = state.mySymbol === null ? '' : ` ${Says.symbol(state.mySymbol)}`;
  if (state.result)
    return state.result.text + opener() + symbol;
  if (state.players.length < 2)
    return Says.waiting + symbol;
  const turn = state.myTurn ? Says.yourTurn : Says.theirTurn(otherPlayer()?.name);
  return (state.lastMove ? `${state.lastMove} ` : '') + turn + symbol;
}

function opener() {
  if (state.result.mine === null)
    return '';
  return ` ${state.result.mine ? Says.youOpen : Says.opens(otherPlayer()?.name)}`;
}

// Everything that follows from the state: the status line, the caption, the board, what may be
// touched. While a finished game is shown, the caption of the next one's turn waits for it.
function render() {
  const playing = state.phase === 'playing';
  const status = statusText();
  if ($('status').textContent !== status)
    $('status').textContent = status;
  if (!state.finished) {
    document.title = state.phase === 'joining' ? `${Caption} [Initialized]`
                   : playing && state.myTurn ? `${Caption} [YOUR TURN]` : Caption;
  }
  drawBoard();
  cells.forEach((cell) => cell.setAttribute('aria-disabled', String(!playing)));
  $('line').disabled = !playing;
  $('send').disabled = !playing;
  // A table that is not yet joined is joined by its code; else a new one is made.
  $('play').hidden = Tables && state.code === null;
  $('tables').hidden = !Tables || state.code !== null;
  renderInvite(playing);
}

// Wanted until a second player has come.
function renderInvite(playing) {
  const invite = state.invite;
  $('invite').hidden = !invite || state.players.length >= 2 && (playing || state.phase === 'reconnecting');
  if (!invite || $('address').textContent === invite.link)
    return;
  $('address').textContent = invite.link;
  $('code').src = invite.picture;
  $('copied').textContent = '';
}

function showView(game) {
  $('join').hidden = game && state.phase !== 'over';
  $('game').hidden = !game;
}

// A line for the log, as the gateway's log decided: it may start again before the line, and a
// line the log could not hold comes as null.
function addLine(text, clear) {
  const log = $('log');
  if (clear)
    log.replaceChildren();
  if (typeof text !== 'string')
    return;
  log.append(document.createTextNode(text + '\n'));
  log.scrollTop = log.scrollHeight;
}

function receive(message) {
  if ('invite' in message)
    receiveInvite(message);
  else if ('connected' in message)
    receiveConnected(message);
  else if ('resumed' in message)
    receiveResumed(message.resumed);
  else if ('players' in message)
    receivePlayers(message);
  else if ('board' in message)
    receiveBoard(message.board, message.yourTurn);
  else if ('chat' in message)
    addLine(message.chat, message.clear);
  else if ('gameover' in message)
    receiveGameOver(message);
  else if ('refused' in message)
    receiveRefused(message.refused);
  else if ('left' in message)
    endGame(Says.left(message.left), true);
  else if ('noSeat' in message) {
    if (state.played)
      addLine(message.noSeat);
    endGame(Says.noSeat, state.played);
  }
  else if ('replaced' in message)
    endGame(Says.replaced, true, true);
  else if ('lost' in message) {
    addLine(message.lost);
    endGame(Says.lost, true);
  }
}

// The table this page is seated at, and how a second player finds it; a game against the
// computer invites nobody.
function receiveInvite(message) {
  seated();
  if (!state.computer)
    state.invite = {link: message.invite, picture: `/t/${message.table}/invite.svg`};
}

// Once seated, the table's code has served: a reload resumes by the seat's token, and a game that
// is over offers a new one.
function seated() {
  if (state.code === null)
    return;
  state.code = null;
  history.replaceState(null, '', '/');
}

function receiveConnected(message) {
  state.phase = 'playing';
  state.played = true;
  addLine(message.connected, message.clear);
  if (message.token)
    keepSeat({token: message.token, hold: message.hold});
  showView(true);
  render();
  // Where the invite stands above it, it stays in view.
  $('line').focus({preventScroll: true});
}

// A table that is no more, or full, is not asked for again; the busy tables may be tried again.
function receiveRefused(refusal) {
  if (refusal === 'noTable' || refusal === 'tableFull')
    seated();
  endGame(Refusals.get(refusal) ?? Says.noServer, false);
}

function receiveResumed(whole) {
  state.phase = 'playing';
  state.played = true;
  state.retryMs = FirstRetryMs;
  // Nobody's move to tell of: the board is as it stands.
  state.board = whole.board;
  if ('invite' in whole)
    receiveInvite(whole);
  $('log').replaceChildren();
  whole.chat.forEach((line) => addLine(line));
  showView(true);
  receivePlayers(whole);
  receiveBoard(whole.board, whole.yourTurn);
}

function receivePlayers(message) {
  state.players = message.players;
  state.restart = message.restart ?? null;
  const own = state.players.find((player) => player.you);
  if (own && state.mySymbol === null)
    state.mySymbol = own.symbol;
  showPlayers();
  render();
}

// The other player's move is told on the status line: the one cell that came with his symbol.
function receiveBoard(board, yourTurn) {
  if (state.result)
    state.result = board.some((symbol) => symbol !== null) ? null : {...state.result, mine: yourTurn};
  const other = otherPlayer();
  const taken = board.findIndex((symbol, cell) => symbol !== null && state.board[cell] === null);
  state.lastMove = other && taken >= 0 && board[taken] === other.symbol ? Says.moved(other.name, taken) : '';
  state.board = board;
  state.myTurn = yourTurn;
  render();
}

function receiveGameOver(message) {
  addLine(message.gameover, message.clear);
  if (typeof message.gameover === 'string')
    state.result = {text: message.gameover, mine: null};
  if (message.finished) {
    stopShowingFinished();
    state.finished = {board: message.finished, line: message.line ?? [], timer: setTimeout(() => {
      state.finished = null;
      render();
    }, FinishedMs)};
  }
  render();
}

function stopShowingFinished() {
  clearTimeout(state.finished?.timer);
  state.finished = null;
}

function keepSeat(seat) {
  state.seat = seat;
  sessionStorage.setItem(SeatKey, JSON.stringify(seat));
}

function forgetSeat() {
  state.seat = null;
  sessionStorage.removeItem(SeatKey);
}

function keptSeat() {
  try {
    const seat = JSON.parse(sessionStorage.getItem(SeatKey));
    return typeof seat?.token === 'string' && typeof seat.hold === 'number' ? seat : null;
  } catch {
    return null;
  }
}

// The game is over for this page: it says why, and offers to join again unless another tab plays
// on. A replaced tab keeps the token: reloaded, it takes the seat back.
function endGame(why, keepBoard, replaced = false) {
  clearTimeout(state.retry);
  stopShowingFinished();
  state.phase = 'over';
  state.ended = why;
  state.myTurn = false;
  if (Tables)
    state.invite = null;
  if (!replaced)
    forgetSeat();
  $('join').hidden = replaced;
  $('game').hidden = !keepBoard;
  render();
}

function connect(first) {
  const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
  const socket = new WebSocket(`${scheme}://${location.host}/play`);
  socket.addEventListener('open', () => socket.send(JSON.stringify(first)));
  // What the gateway said in one go comes in one message, a line each.
  socket.addEventListener('message', (event) => {
    for (const line of event.data.split('\n')) {
      if (socket === state.socket)
        receive(JSON.parse(line));
    }
  });
  socket.addEventListener('close', () => {
    if (socket === state.socket)
      closed();
  });
  state.socket = socket;
}

// A join that never got an answer failed; a seat that was played on is come back to, where the
// gateway holds seats.
function closed() {
  state.socket = null;
  if (state.phase === 'joining')
    return endGame(Says.noServer, false);
  if (state.phase === 'playing' && !state.seat)
    return endGame(Says.lost, true);
  if (state.phase === 'playing') {
    state.phase = 'reconnecting';
    state.droppedAt = Date.now();
    state.retryMs = FirstRetryMs;
    stopShowingFinished();
    render();
  }
  if (state.phase === 'reconnecting')
    retryLater();
}

// Until the seat is surely gone: the last try is made as its hold runs out.
function retryLater() {
  const left = state.seat ? state.droppedAt + state.seat.hold * 1000 - Date.now() : 0;
  if (left <= 0)
    return endGame(Says.givenUp, true);
  state.retry = setTimeout(retryNow, Math.min(state.retryMs, left));
  state.retryMs = Math.min(2 * state.retryMs, LongestRetryMs);
}

function retryNow() {
  if (state.phase !== 'reconnecting' || state.socket)
    return;
  clearTimeout(state.retry);
  connect({resume: state.seat.token});
}

// The first message says where to be seated: on the one server, at a table by its code, at a new
// table, or against the computer.
function join(where) {
  forgetSeat();
  stopShowingFinished();
  state.phase = 'joining';
  state.players = [];
  state.restart = null;
  state.mySymbol = null;
  state.board = Array(9).fill(null);
  state.myTurn = false;
  state.lastMove = '';
  state.result = null;
  state.computer = 'computer' in where;
  $('log').replaceChildren();
  showPlayers();
  $('join').hidden = true;
  $('game').hidden = true;
  connect({name: $('name').value, ...where});
  render();
}

function joinHere(event) {
  event.preventDefault();
  if (!Tables)
    join({});
  else
    join({table: state.code ?? 'new'});
}

function send(message) {
  if (state.socket && state.socket.readyState === WebSocket.OPEN)
    state.socket.send(JSON.stringify(message));
}

// Only an empty cell, only on one's turn, only while connected; painted at once, the server's
// answer redraws.
function cellClick(index) {
  if (state.phase !== 'playing' || state.finished || state.board[index] !== null || !state.myTurn ||
      state.mySymbol === null)
    return;
  state.board[index] = state.mySymbol;
  state.myTurn = false;
  state.result = null;
  render();
  send({move: index});
}

// Not logged here: the line shows when the server sends it back.
function sendLine() {
  send({chat: $('line').value});
  $('line').value = '';
}

// The clipboard is there only in a secure context: elsewhere the link is selected for the user to
// copy.
async function copyLink() {
  try {
    await navigator.clipboard.writeText(state.invite.link);
    $('copied').textContent = Says.copied;
  } catch {
    getSelection().selectAllChildren($('address'));
    $('copied').textContent = Says.selected;
  }
}

// Chromium keeps a WebSocket open while the network is gone, and nothing comes on it: the page
// counts it as dropped at once, and comes back on the network's return.
function wentOffline() {
  const socket = state.socket;
  if (!socket)
    return;
  state.socket = null;
  socket.close();
  closed();
}

function cameOnline() {
  state.retryMs = FirstRetryMs;
  retryNow();
}

cells.forEach((cell, index) => cell.addEventListener('click', () => cellClick(index)));
$('line').addEventListener('keydown', (event) => {
  if (event.key === 'Enter')
    sendLine();
});
$('send').addEventListener('click', () => {
  sendLine();
  $('line').focus();
});
$('join').addEventListener('submit', joinHere);
$('new-game').addEventListener('click', () => join({table: 'new'}));
$('computer').addEventListener('click', () => join({computer: $('level').value}));
$('copy').addEventListener('click', copyLink);
// Back in front of the user, or on the network again: no need to wait out the pause.
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible')
    retryNow();
});
window.addEventListener('online', cameOnline);
window.addEventListener('offline', wentOffline);
document.querySelectorAll('.symbol').forEach((place) => place.append(symbolPicture(Number(place.dataset.symbol))));

// A reload, or a tab that comes back to this page, finds its seat again.
state.seat = keptSeat();
if (state.seat) {
  state.phase = 'reconnecting';
  state.droppedAt = Date.now();
  showView(true);
  connect({resume: state.seat.token});
}
render();
$('name').select();
