// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// The score adjudications of match.js (--resign, --draw) with fake engines
// that report chosen scores (from their own side's view) before every move.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const MATCH = path.join(__dirname, '..', 'match.js');
const FAKE = path.join(__dirname, '..', 'testing', 'fake-engine.js');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'adjudication-test-'));
const fake = (name, score) => ['--engine', `cmd=${process.execPath} ${FAKE} --score ${score}`, `name=${name}`];

let runs = 0;
function run(aScore, bScore, extra) {
  const id = ++runs;
  const summaryFile = path.join(tmp, `summary${id}.json`);
  const pgnFile = path.join(tmp, `games${id}.pgn`);
  const r = spawnSync(process.execPath, [MATCH, ...fake('a', aScore), ...fake('b', bScore), '--games', '2', '--tc', '5000+0',
    '--draw-after', '12', ...extra, '--summary', summaryFile, '--pgn', pgnFile, '--quiet'], { encoding: 'utf8', timeout: 60000 });
  assert.strictEqual(r.status, 0, r.stdout + r.stderr);
  const summary = JSON.parse(fs.readFileSync(summaryFile, 'utf8'));
  return { summary, pgn: fs.readFileSync(pgnFile, 'utf8'), ends: summary.outcomes.map((o) => [o.result, o.kind, o.plies]) };
}

const RESIGN = ['--resign', 'movecount=3,score=600'];

test('resign: both engines say the same side is lost by the margin for movecount moves each', () => {
  // A (White in game 1, Black in game 2) says it wins by 7 pawns, B that it loses by as much
  const r = run('700', '-700', RESIGN);
  assert.deepStrictEqual(r.ends, [['1-0', 'resign', 6], ['0-1', 'resign', 6]]);
  assert.deepStrictEqual([r.summary.score.wins, r.summary.score.losses], [2, 0]);
  assert.match(r.pgn, /\[Termination "adjudication"\]\n\[TerminationReason "Black \(b\) resigns by adjudication: both engines scored it lost by 600 cp or more for 3 moves each"\]/);
  assert.deepStrictEqual(r.summary.incidents, []);
  // a mate score passes any margin
  assert.deepStrictEqual(run('mate:3', 'mate:-4', RESIGN).ends, [['1-0', 'resign', 6], ['0-1', 'resign', 6]]);
  // the losing side is lost in both engines' eyes: the mated side says so with any negative mate score
  assert.deepStrictEqual(run('mate:-2', '900', RESIGN).ends, [['0-1', 'resign', 6], ['1-0', 'resign', 6]]);
});

test('no resign when the engines disagree, or a score falls short of the margin', () => {
  // both think they win; both are 1 cp short
  for (const [a, b] of [['700', '700'], ['599', '-599'], ['0', 'mate:-1']]) {
    assert.deepStrictEqual(run(a, b, RESIGN).ends, [['1/2-1/2', 'adjudication', 24], ['1/2-1/2', 'adjudication', 24]], `${a} ${b}`);
  }
});

test('draw: after movenumber, both engines within the score for movecount moves each, book moves not counted', () => {
  const r = run('10', '-10', ['--draw', 'movenumber=4,movecount=2,score=10']);
  assert.deepStrictEqual(r.ends, [['1/2-1/2', 'score-draw', 8], ['1/2-1/2', 'score-draw', 8]]);
  assert.match(r.pgn, /\[TerminationReason "draw by adjudication: both engines' scores within 10 cp for 2 moves each after move 4"\]/);
  // a streak long enough early waits for the move number
  assert.deepStrictEqual(run('0', '0', ['--draw', 'movenumber=5,movecount=1,score=10']).ends.map((e) => e[2]), [10, 10]);
  // a two-ply opening has no scores: the streak of 2 moves each starts after it
  const file = path.join(tmp, 'opening.txt');
  fs.writeFileSync(file, 'e2e4 e7e5\n');
  assert.deepStrictEqual(run('0', '0', ['--draw', 'movenumber=1,movecount=2,score=10', '--openings', file]).ends.map((e) => e[2]), [6, 6]);
  // 11 cp is outside the window: the game goes on to the move limit
  assert.deepStrictEqual(run('11', '0', ['--draw', 'movenumber=1,movecount=1,score=10']).ends.map((e) => e[1]), ['adjudication', 'adjudication']);
});

test('usage errors in --resign and --draw', () => {
  for (const bad of [['--resign', 'movecount=3'], ['--resign', 'movecount=0,score=600'], ['--draw', 'movenumber=40,movecount=8'], ['--draw', 'movenumber=40,movecount=8,score=x']]) {
    const r = spawnSync(process.execPath, [MATCH, ...fake('a', 0), ...fake('b', 0), ...bad], { encoding: 'utf8', timeout: 30000 });
    assert.strictEqual(r.status, 2, bad.join(' '));
  }
});
