// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// Checks that the stress tool passes a well-behaved engine and reports each
// kind of misbehaviour of the fake engine. Run: node --test tools/stress/test/stress.test.js

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');

const STRESS = path.join(__dirname, '..', 'stress.js');
const FAKE = path.join(__dirname, '..', '..', 'match', 'testing', 'fake-engine.js');
const STOCKFISH = ['/usr/games/stockfish', '/usr/bin/stockfish'].find((p) => fs.existsSync(p));

function stress(engine, extra = []) {
  const r = spawnSync(process.execPath, [STRESS, '--engine', engine, '--seed', '7', '--grace', '2000', '--quiet', ...extra], { encoding: 'utf8', timeout: 120000 });
  return { status: r.status, out: r.stdout + r.stderr };
}

const fake = (args = '') => `${process.execPath} ${FAKE} ${args}`;

test('a well-behaved engine passes: every search answered once, every isready answered', () => {
  const r = stress(fake(), ['--commands', '1000', '--seconds', '40']);
  assert.strictEqual(r.status, 0, r.out);
  assert.match(r.out, /faults 0/);
  const searches = Number(/searches (\d+)/.exec(r.out)[1]);
  const bestmoves = Number(/bestmoves (\d+)/.exec(r.out)[1]);
  const quitEnded = Number(/searches ended by quit without an answer (\d+)/.exec(r.out)[1]);
  assert.ok(searches > 200, r.out);
  assert.strictEqual(bestmoves + quitEnded, searches, r.out);
  const [isready, readyok] = /isready (\d+), readyok (\d+)/.exec(r.out).slice(1).map(Number);
  assert.strictEqual(isready, readyok, r.out);
  for (const form of ['depth', 'movetime', 'clock', 'infinite', 'plain', 'ponder']) assert.match(r.out, new RegExp(`\\b${form} \\d+`), form);
  assert.match(r.out, /quit [1-9]/);
});

const faults = [
  ['illegal', /illegal-bestmove/],
  ['hang', /no-bestmove/],
  ['crash', /faults by kind: .*\bcrash \d/],
  ['early-ponder', /early-bestmove/],
  ['deaf-stop', /no-bestmove/],
  ['bad-quit', /quit-status/],
];
for (const [fault, expected] of faults) {
  test(`the fault "${fault}" is reported`, () => {
    const r = stress(fake(`--fault ${fault} --at 5`), ['--commands', '150', '--seconds', '20']);
    assert.strictEqual(r.status, 1, r.out);
    assert.match(r.out, expected);
  });
}

test('stockfish passes a short run', { skip: !STOCKFISH && 'stockfish is not installed' }, () => {
  const r = stress(STOCKFISH, ['--commands', '300', '--seconds', '30']);
  assert.strictEqual(r.status, 0, r.out);
  assert.match(r.out, /faults 0/);
});
