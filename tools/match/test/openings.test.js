// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// make-openings.js with fake judges: the file depends only on the seed (not
// on the number of workers), holds what match.js --openings reads, and keeps
// only the openings every judge scores within the margin.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { Chess } = require('chess.js');
const { loadOpenings } = require('../match');

const TOOL = path.join(__dirname, '..', 'make-openings.js');
const FAKE = path.join(__dirname, '..', 'testing', 'fake-engine.js');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'openings-test-'));
// the fake's "hash" score: -100..100 cp drawn from the position
const judge = (score, name) => ['--judge', `cmd=${process.execPath} ${FAKE} --score ${score}`, `name=${name}`, 'option.Hash=16'];

let runs = 0;
function make(args) {
  const out = path.join(tmp, `openings${++runs}.txt`);
  const r = spawnSync(process.execPath, [TOOL, ...args, '--out', out], { encoding: 'utf8', timeout: 120000 });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr, file: out, text: fs.existsSync(out) ? fs.readFileSync(out, 'utf8') : null };
}

test('the same seed gives the same file, whatever the concurrency; another seed another', () => {
  const args = [...judge('hash', 'fake'), ...judge('0', 'level'), '--count', '30', '--plies', '8', '--go', 'depth 8', '--max-score', '50'];
  const a = make([...args, '--seed', '7', '--concurrency', '3']);
  assert.strictEqual(a.status, 0, a.stdout + a.stderr);
  const b = make([...args, '--seed', '7', '--concurrency', '1', '--quiet']);
  assert.strictEqual(b.status, 0, b.stdout + b.stderr);
  assert.strictEqual(a.text, b.text);
  assert.match(a.stdout, /^judged \d+, kept 3\d\/30 /m);
  assert.match(a.stdout, /wrote 30 openings to /);
  assert.strictEqual(b.stdout, '');
  const c = make([...args, '--seed', '8', '--quiet']);
  assert.notStrictEqual(c.text, a.text);

  // 30 openings of 8 legal plies, no position twice, both judges' scores within 50 cp
  const lines = a.text.split('\n').filter((l) => l && !l.startsWith('#'));
  assert.strictEqual(lines.length, 30);
  const positions = new Set();
  for (const line of lines) {
    const [moves, scores] = line.split(' # ');
    const chess = new Chess();
    for (const m of moves.split(' ')) chess.move({ from: m.slice(0, 2), to: m.slice(2, 4), promotion: m[4] });
    assert.strictEqual(chess.history().length, 8, line);
    assert.ok(!chess.isGameOver(), line);
    positions.add(chess.fen().split(' ').slice(0, 4).join(' '));
    const [s1, s2] = scores.split(' ').map(Number);
    assert.ok(Math.abs(s1) <= 50 && s2 === 0, line);
  }
  assert.strictEqual(positions.size, 30);
  assert.match(a.text, /^# seed 7, 8 random plies, kept when every judge scores \|cp\| <= 50 with "go depth 8"$/m);
  // match.js reads the file: each line an opening from the start position
  const openings = loadOpenings(a.file);
  assert.strictEqual(openings.length, 30);
  assert.ok(openings.every((o) => o.fen === null && o.moves.length === 8));
});

test('a judge that scores every opening too high, or as a mate, keeps none', () => {
  for (const score of ['51', 'mate:5']) {
    const r = make([...judge('0', 'level'), ...judge(score, 'picky'), '--count', '5', '--max-candidates', '6', '--quiet']);
    assert.strictEqual(r.status, 1, r.stdout + r.stderr);
    assert.match(r.stderr, /only 0 of 5 openings passed within --max-candidates 6/);
  }
});
