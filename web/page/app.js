// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop client's game in a browser. Everything from the network is set as text only.
'use strict';

const Caption = 'Tic-Tac-Toe client';
const ChatLimit = 30000; // characters in the log, each line with its CR LF
const SymbolNames = ['ring', 'cross'];

const state = {
  socket: null,
  board: Array(9).fill(null),
  mySymbol: null,
  myTurn: false,
  logLength: 0,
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
function showCell(index, symbol) {
  const picture = symbol === null ? null : symbolPicture(symbol);
  cells[index].replaceChildren(...(picture ? [picture] : []));
  cells[index].setAttribute('aria-label', `Cell ${index + 1}: ${picture ? symbolName(symbol) : 'empty'}`);
}

function showName(index, name) {
  const label = $(`name${index}`);
  label.textContent = name;
  label.setAttribute('aria-label', `Player with the ${symbolName(index)}: ${name}`);
}

function drawBoard() {
  state.board.forEach((symbol, index) => showCell(index, symbol));
}

// Past the limit the log starts again with the new line; a line it could not hold on its own
// empties it and is not shown.
function addChatLine(text) {
  const log = $('log');
  const length = text.length + 2;
  if (state.logLength + length > ChatLimit) {
    log.replaceChildren();
    state.logLength = 0;
  }
  if (length > ChatLimit)
    return;
  state.logLength += length;
  log.append(document.createTextNode(text + '\n'));
  log.scrollTop = log.scrollHeight;
}

function receive(message) {
  if ('connected' in message)
    addChatLine(message.connected);
  else if ('lost' in message)
    addChatLine(message.lost);
  else if ('chat' in message)
    addChatLine(message.chat);
  else if ('gameover' in message)
    addChatLine(message.gameover);
  else if ('players' in message)
    receivePlayers(message.players);
  else if ('board' in message)
    receiveBoard(message.board, message.yourTurn);
}

function receivePlayers(players) {
  players.slice(0, 2).forEach((player, index) => showName(index, player.name));
  const own = players.find((player) => player.you);
  if (own && state.mySymbol === null)
    state.mySymbol = own.symbol;
}

function receiveBoard(board, yourTurn) {
  state.board = board;
  state.myTurn = yourTurn;
  document.title = yourTurn ? `${Caption} [YOUR TURN]` : Caption;
  drawBoard();
}

function send(message) {
  if (state.socket && state.socket.readyState === WebSocket.OPEN)
    state.socket.send(JSON.stringify(message));
}

// Only an empty cell, only on one's turn; painted at once, the server's answer redraws.
function cellClick(index) {
  if (state.board[index] !== null || !state.myTurn || state.mySymbol === null)
    return;
  state.board[index] = state.mySymbol;
  showCell(index, state.mySymbol);
  state.myTurn = false;
  send({move: index});
}

function join(event) {
  event.preventDefault();
  const name = $('name').value;
  $('join').hidden = true;
  $('game').hidden = false;
  document.title = `${Caption} [Initialized]`;
  const socket = new WebSocket(`ws://${location.host}/play`);
  socket.addEventListener('open', () => socket.send(JSON.stringify({name})));
  socket.addEventListener('message', (event) => receive(JSON.parse(event.data)));
  state.socket = socket;
  $('line').focus();
}

cells.forEach((cell, index) => cell.addEventListener('click', () => cellClick(index)));
$('line').addEventListener('keydown', (event) => {
  if (event.key !== 'Enter')
    return;
  // Not logged here: the line shows when the server sends it back.
  send({chat: $('line').value});
  $('line').value = '';
});
$('join').addEventListener('submit', join);
[0, 1].forEach((index) => showName(index, ''));
drawBoard();
document.querySelectorAll('.symbol').forEach((place) => place.append(symbolPicture(Number(place.dataset.symbol))));
$('name').select();
