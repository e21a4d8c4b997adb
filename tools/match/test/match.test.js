// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// Checks the match runner's adjudication with engines that misbehave on
// purpose, and a short real game between two stockfish instances when that
// engine is installed. Run: node --test tools/match/test/

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { Chess } = require('chess.js');
const { eloEstimate } = require('../match');

const MATCH = path.join(__dirname, '..', 'match.js');
const FAKE = path.join(__dirname, '..', 'testing', 'fake-engine.js');
const STOCKFISH = ['/usr/games/stockfish', '/usr/bin/stockfish'].find((p) => fs.existsSync(p));
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'match-test-'));

function fake(name, extra = '') {
  return ['--engine', `cmd=${process.execPath} ${FAKE} ${extra}`, `name=${name}`];
}

let runs = 0;
function runMatch(args) {
  const id = ++runs;
  const summaryFile = path.join(tmp, `summary${id}.json`);
  const pgnFile = path.join(tmp, `games${id}.pgn`);
  const r = spawnSync(process.execPath, [MATCH, ...args, '--summary', summaryFile, '--pgn', pgnFile, '--quiet'], { encoding: 'utf8', timeout: 120000 });
  const summary = fs.existsSync(summaryFile) ? JSON.parse(fs.readFileSync(summaryFile, 'utf8')) : null;
  const pgn = fs.existsSync(pgnFile) ? fs.readFileSync(pgnFile, 'utf8') : '';
  return { status: r.status, stdout: r.stdout, stderr: r.stderr, summary, pgn };
}

const kinds = (s) => s.incidents.map((i) => `${i.role}:${i.kind}`).sort();

test('clean games between fakes: pondering hits when the guess is right, misses otherwise', () => {
  const hit = runMatch([...fake('a', '--seed 0'), 'ponder', ...fake('b', '--seed 0'), '--games', '2', '--tc', '2000+20', '--draw-after', '20']);
  assert.strictEqual(hit.status, 0, hit.stdout + hit.stderr);
  assert.deepStrictEqual(kinds(hit.summary), []);
  assert.strictEqual(hit.summary.games, 2);
  assert.strictEqual(hit.summary.terminations.adjudication, 2);
  assert.strictEqual(hit.summary.score.draws, 2);
  assert.ok(hit.summary.A.ponderHits >= 38, JSON.stringify(hit.summary.A));
  assert.strictEqual(hit.summary.A.ponderMisses, 0);
  assert.strictEqual(hit.summary.B.ponderHits, 0);

  const miss = runMatch([...fake('a', '--seed 0'), 'ponder', ...fake('b', '--seed 1'), '--games', '2', '--tc', '2000+20', '--draw-after', '20']);
  assert.strictEqual(miss.status, 0, miss.stdout + miss.stderr);
  assert.deepStrictEqual(kinds(miss.summary), []);
  assert.ok(miss.summary.A.ponderMisses >= 30, JSON.stringify(miss.summary.A));
});

// Each fault of engine A loses its game with the right termination and makes
// the exit status 1; the fault comes at the third answer of A's process, so a
// restarted process (after a crash or hang) loses game 2 the same way.
const faults = [
  { fault: 'illegal', kind: 'illegal', termination: 'rules infraction', reason: /illegal move/ },
  { fault: 'garbage', kind: 'illegal', termination: 'rules infraction', reason: /unparsable/ },
  { fault: 'slow', kind: 'forfeit', termination: 'time forfeit', reason: /lost on time/ },
  { fault: 'hang', kind: 'hang', termination: 'abandoned', reason: /no bestmove/, restarts: true },
  { fault: 'crash', kind: 'crash', termination: 'abandoned', reason: /exited with status 3/, restarts: true },
];
for (const f of faults) {
  test(`A's fault "${f.fault}" loses the game as ${f.kind}`, () => {
    const r = runMatch([...fake('a', `--fault ${f.fault} --at 3`), ...fake('b'), '--games', '2', '--tc', '2000+0', '--grace', '300', '--draw-after', '10']);
    assert.strictEqual(r.status, 1, r.stdout + r.stderr);
    assert.deepStrictEqual(kinds(r.summary), Array(f.restarts ? 2 : 1).fill(`A:${f.kind}`));
    const lost = r.summary.outcomes[0];
    assert.strictEqual(lost.result, '0-1'); // A had White in game 1
    assert.strictEqual(lost.kind, f.kind);
    assert.match(lost.reason, f.reason);
    assert.strictEqual(lost.plies, 4); // two good moves by A, two by B, then the fault
    assert.match(r.pgn, new RegExp(`\\[Termination "${f.termination}"\\]`));
    assert.strictEqual(r.summary.games, 2);
    assert.strictEqual(r.summary.outcomes[1].kind, f.restarts ? f.kind : 'adjudication');
  });
}

test('a ponder search that answers before ponderhit or stop is a ponder violation', () => {
  // b thinks long enough that a's early answer surely comes before "ponderhit"
  const r = runMatch([...fake('a', '--fault early-ponder'), 'ponder', ...fake('b', '--think 300'), '--games', '1', '--tc', '5000+0', '--draw-after', '5']);
  assert.strictEqual(r.status, 1, r.stdout + r.stderr);
  assert.ok(kinds(r.summary).every((k) => k === 'A:ponder') && r.summary.A.ponderViolations > 0, JSON.stringify(r.summary.incidents));
});

test('a ponder search that ignores stop is a hang', () => {
  const r = runMatch([...fake('a', '--fault deaf-stop'), 'ponder', ...fake('b', '--seed 1'), '--games', '1', '--tc', '1000+0', '--grace', '300', '--draw-after', '5']);
  assert.strictEqual(r.status, 1, r.stdout + r.stderr);
  assert.deepStrictEqual(kinds(r.summary), ['A:hang']);
  assert.match(r.summary.incidents[0].detail, /after "stop" during pondering/);
});

test('faults of engine B are counted but fail only with --fail-both; --fail-on none never fails', () => {
  const args = [...fake('a'), ...fake('b', '--fault illegal --at 2'), '--games', '1', '--tc', '1000+0', '--draw-after', '10'];
  const r = runMatch(args);
  assert.strictEqual(r.status, 0, r.stdout + r.stderr);
  assert.deepStrictEqual(kinds(r.summary), ['B:illegal']);
  assert.strictEqual(r.summary.score.wins, 1);
  assert.strictEqual(runMatch([...args, '--fail-both']).status, 1);
  const none = runMatch([...fake('a', '--fault crash'), ...fake('b'), '--games', '1', '--tc', '1000+0', '--fail-on', 'none']);
  assert.strictEqual(none.status, 0, none.stdout + none.stderr);
  assert.deepStrictEqual(kinds(none.summary), ['A:crash']);
});

test('a non-zero exit status after quit counts as a crash', () => {
  const r = runMatch([...fake('a', '--fault bad-quit'), ...fake('b'), '--games', '1', '--tc', '1000+0', '--draw-after', '3']);
  assert.strictEqual(r.status, 1, r.stdout + r.stderr);
  assert.deepStrictEqual(kinds(r.summary), ['A:crash']);
  assert.match(r.summary.incidents[0].detail, /after "quit"/);
});

test('openings: FEN, UCI and SAN lines, each played with both colours', () => {
  const file = path.join(tmp, 'openings.txt');
  fs.writeFileSync(file, ['# comment', 'e2e4 e7e5 g1f3', '1. d4 Nf6 2. c4', 'fen 4k3/8/8/8/8/8/4P3/4K3 w - - 0 1 moves e2e4'].join('\n'));
  const r = runMatch([...fake('a'), ...fake('b'), '--games', '6', '--tc', '1000+0', '--draw-after', '6', '--openings', file]);
  assert.strictEqual(r.status, 0, r.stdout + r.stderr);
  const o = r.summary.outcomes;
  assert.deepStrictEqual(o.map((g) => g.white), ['a', 'b', 'a', 'b', 'a', 'b']);
  assert.match(r.pgn, /1\. e4 \{book\} e5 \{book\} 2\. Nf3 \{book\}/);
  assert.match(r.pgn, /1\. d4 \{book\} Nf6 \{book\} 2\. c4 \{book\}/);
  assert.match(r.pgn, /\[FEN "4k3\/8\/8\/8\/8\/8\/4P3\/4K3 w - - 0 1"\]/);
  // every game reads back as PGN, with its moves, from its start position
  const games = r.pgn.trim().split(/\n\n(?=\[Event)/);
  assert.strictEqual(games.length, 6);
  games.forEach((text, i) => {
    const c = new Chess();
    c.loadPgn(text);
    assert.strictEqual(c.history().length, o[i].plies, text);
  });
  assert.deepStrictEqual(o.map((g) => g.plies), [15, 15, 15, 15, 13, 13]); // book plies + 6 moves each
  assert.deepStrictEqual(o.map((g) => g.kind), Array(6).fill('adjudication'));
});

test('movestogo: the base is added after each control', () => {
  const log = path.join(tmp, 'mtg.log');
  const r = runMatch([...fake('a'), ...fake('b'), '--games', '1', '--tc', '1000+0', '--moves', '3', '--draw-after', '4', '--log', log]);
  assert.strictEqual(r.status, 0, r.stdout + r.stderr);
  const gos = fs.readFileSync(log, 'utf8').split('\n').filter((l) => l.includes('a < go '));
  assert.deepStrictEqual(gos.map((l) => Number(/movestogo (\d+)/.exec(l)[1])), [3, 2, 1, 3]);
  assert.ok(Number(/wtime (\d+)/.exec(gos[3])[1]) > 1500, gos[3]);
  assert.match(r.pgn, /\[TimeControl "3\/1\+0"\]/);
});

test('nodes=N: every go of that engine, pondering too, carries the node limit', () => {
  const log = path.join(tmp, 'nodes.log');
  const r = runMatch([...fake('a'), 'nodes=20000', 'ponder', ...fake('b'), '--games', '1', '--tc', '1000+0', '--draw-after', '4', '--log', log]);
  assert.strictEqual(r.status, 0, r.stdout + r.stderr);
  const lines = fs.readFileSync(log, 'utf8').split('\n');
  const gos = (who) => lines.filter((l) => l.includes(`${who} < go `));
  assert.ok(gos('a').length >= 4 && gos('a').every((l) => / < go (ponder )?nodes 20000 wtime \d+ btime /.test(l)), gos('a').join('\n'));
  assert.ok(gos('a').some((l) => l.includes('go ponder nodes 20000')));
  assert.ok(gos('b').length >= 4 && gos('b').every((l) => !l.includes('nodes')), gos('b').join('\n'));
});

test('without chess.js it says how to install it and exits with status 2', () => {
  const bare = fs.mkdtempSync(path.join(os.tmpdir(), 'match-bare-'));  // no node_modules above it
  const tools = path.join(__dirname, '..');
  for (const file of fs.readdirSync(tools).filter((f) => f.endsWith('.js'))) fs.copyFileSync(path.join(tools, file), path.join(bare, file));
  const r = spawnSync(process.execPath, [path.join(bare, 'match.js'), '--help'], { encoding: 'utf8', timeout: 30000 });
  assert.strictEqual(r.status, 2, r.stdout + r.stderr);
  assert.match(r.stderr, /npm ci --prefix tools\/match/);
  assert.doesNotMatch(r.stderr, /\n\s+at /);  // no stack trace
});

test('usage errors exit with status 2', () => {
  assert.strictEqual(runMatch(['--games', '1']).status, 2);
  assert.strictEqual(runMatch([...fake('a'), '--engine', 'cmd=/nonexistent/engine', '--games', '1']).status, 2);
  assert.strictEqual(runMatch([...fake('a'), 'nodes=0', ...fake('b'), '--games', '1']).status, 2);
});

test('Elo estimate and its 95% error bar', () => {
  const e = eloEstimate(60, 20, 20); // score 0.7, per-game sd 0.4
  assert.ok(Math.abs(e.elo - 147.2) < 0.1, e.elo);
  assert.ok(Math.abs(e.error - 66.0) < 0.2, e.error);
  assert.ok(eloEstimate(5, 5, 5).elo === 0);
  assert.strictEqual(eloEstimate(3, 0, 0).elo, Infinity);
});

test('stockfish against stockfish at a fast clock, pondering on one side, a forced mate as an opening', { skip: !STOCKFISH && 'stockfish is not installed' }, () => {
  const file = path.join(tmp, 'mate.txt');
  fs.writeFileSync(file, 'fen 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1\ne2e4\n');
  const sf = (name) => ['--engine', `cmd=${STOCKFISH}`, `name=${name}`, 'option.Hash=16'];
  const r = runMatch([...sf('sf1'), 'ponder', ...sf('sf2'), '--games', '4', '--tc', '600+10', '--openings', file, '--draw-after', '40']);
  assert.strictEqual(r.status, 0, r.stdout + r.stderr);
  assert.deepStrictEqual(kinds(r.summary), []);
  assert.deepStrictEqual(r.summary.outcomes.slice(0, 2).map((g) => [g.white, g.result, g.kind, g.plies]), [['sf1', '1-0', 'checkmate', 1], ['sf2', '1-0', 'checkmate', 1]]);
  assert.match(r.pgn, /1\. Ra8# \{\+M1\/\d+ [\d.]+s\} 1-0/);
  assert.ok(r.summary.A.ponderHits + r.summary.A.ponderMisses > 20, JSON.stringify(r.summary.A));
  assert.ok(r.summary.A.minRemainingMs > 0 && r.summary.B.minRemainingMs > 0);
});
