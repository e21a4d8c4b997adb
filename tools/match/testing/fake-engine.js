#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// A tiny UCI engine for testing the match runner and the stress tool: it plays
// a legal move chosen from a hash of the position (so two fakes with the same
// --seed predict each other's replies exactly) and can misbehave on purpose.
//
//   --seed N        which move it picks (default 0)
//   --fault KIND    illegal | garbage | slow | hang | crash | bad-quit |
//                   early-ponder (a ponder or infinite search answers at once) |
//                   deaf-stop (a ponder or infinite search ignores "stop")
//   --at N          misbehave at its N-th answer (default 1)
//   --think MS      time it takes per move (default 0)
//   --score SPEC    before each bestmove, an "info depth 1 score ..." line from
//                   its own side's view: a number (cp), mate:N, or hash (a cp
//                   score in -100..100 drawn from the position, the same for
//                   every fake)

const readline = require('readline');
const { Chess } = require('chess.js');

const argv = process.argv.slice(2);
const opt = (name, dflt) => {
  const i = argv.indexOf(name);
  return i >= 0 ? argv[i + 1] : dflt;
};
const seed = Number(opt('--seed', '0'));
const fault = opt('--fault', null);
const faultAt = Number(opt('--at', '1'));
const thinkMs = Number(opt('--think', '0'));
const scoreSpec = opt('--score', null);

let chess = new Chess();
let answers = 0;
let search = null; // { pondering, timer } while a search runs

const out = (line) => process.stdout.write(line + '\n');

function hash(text) {
  let h = 2166136261;
  for (const ch of text) h = Math.imul(h ^ ch.charCodeAt(0), 16777619) >>> 0;
  return h;
}

function choose(position) {
  const moves = position.moves({ verbose: true }).map((m) => m.lan).sort();
  if (moves.length === 0) return null;
  return moves[(hash(position.fen()) + seed) % moves.length];
}

function illegalMove() {
  const legal = new Set(chess.moves({ verbose: true }).map((m) => m.lan));
  for (const from of ['a1', 'b2', 'h8', 'd5']) for (const to of ['a8', 'h1', 'e4', 'c6']) {
    if (from !== to && !legal.has(from + to)) return from + to;
  }
  return 'a1a1';
}

function scoreLine(best) {
  if (scoreSpec === null) return null;
  let score;
  if (scoreSpec === 'hash') score = `cp ${(hash(chess.fen()) % 201) - 100}`;
  else if (scoreSpec.startsWith('mate:')) score = `mate ${Number(scoreSpec.slice(5))}`;
  else score = `cp ${Number(scoreSpec)}`;
  return `info depth 1 score ${score} nodes 1 pv ${best}`;
}

function answerLine() {
  const best = choose(chess);
  if (!best) return 'bestmove (none)';
  const info = scoreLine(best);
  if (info) out(info);
  const after = new Chess(chess.fen());
  after.move(chess.moves({ verbose: true }).find((m) => m.lan === best));
  const reply = choose(after);
  return reply ? `bestmove ${best} ponder ${reply}` : `bestmove ${best}`;
}

function finish() {
  if (!search) return;
  clearTimeout(search.timer);
  search = null;
  answers++;
  if (fault && answers === faultAt) {
    switch (fault) {
      case 'illegal': out(`bestmove ${illegalMove()}`); return;
      case 'garbage': out('bestmove'); return;
      case 'hang': return;
      case 'crash': process.exit(3);
      default: break;
    }
  }
  out(answerLine());
}

function startSearch(words) {
  const pondering = words.includes('ponder');
  const untilStop = pondering || words.includes('infinite');
  const clockWord = chess.turn() === 'w' ? 'wtime' : 'btime';
  const i = words.indexOf(clockWord);
  const clock = i >= 0 ? Number(words[i + 1]) : 1000;
  let delay = thinkMs;
  if (fault === 'slow' && answers + 1 === faultAt) delay = clock + 200;
  search = { pondering, untilStop, timer: null };
  if (untilStop) {
    if (fault === 'early-ponder') finish();
    return;
  }
  search.timer = setTimeout(finish, delay);
}

function position(words) {
  let i = 1;
  if (words[i] === 'startpos') {
    chess = new Chess();
    i++;
  } else if (words[i] === 'fen') {
    const end = words.indexOf('moves') < 0 ? words.length : words.indexOf('moves');
    chess = new Chess(words.slice(i + 1, end).join(' '));
    i = end;
  }
  if (words[i] === 'moves') {
    for (const m of words.slice(i + 1)) chess.move({ from: m.slice(0, 2), to: m.slice(2, 4), promotion: m[4] });
  }
}

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', (line) => {
  const words = line.trim().split(/\s+/);
  switch (words[0]) {
    case 'uci':
      out('id name FakeEngine');
      out('option name Ponder type check default false');
      out('uciok');
      break;
    case 'isready': out('readyok'); break;
    case 'ucinewgame': break;
    case 'position': position(words); break;
    case 'go': startSearch(words); break;
    case 'ponderhit':
      if (search && search.pondering) {
        search.pondering = false;
        search.untilStop = false;
        search.timer = setTimeout(finish, thinkMs);
      }
      break;
    case 'stop':
      if (search && !(fault === 'deaf-stop' && search.untilStop)) finish();
      break;
    case 'quit': process.exit(fault === 'bad-quit' ? 4 : 0);
    default: break;
  }
});
rl.on('close', () => process.exit(0));
