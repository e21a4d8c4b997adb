// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// The pair statistics (sprt.js) against reference values, and SPRT runs of
// match.js with fake engines that stop at a bound.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { llr, llrApprox, pentanomialElo, sprtBounds, parseSprt, scoreOfElo } = require('../sprt');

const near = (actual, expected, tolerance, what) => assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual}, expected ${expected}`);

test('the approximate LLR, the Elo and its error bar, computed by hand', () => {
  // 100 pairs 10/20/40/20/10: mean 0.5, variance (2 (10 x 0.25) + 2 (20 x 0.0625)) / 100 = 0.075;
  // s0 = 0.5, s1 = 1 / (1 + 10^(-5/400)) = 0.5071951, so
  // LLR = 100 x 0.0071951 x (1 - 0.5 - 0.5071951) / (2 x 0.075) = -0.034513.
  near(scoreOfElo(5), 0.5071951, 1e-7, 's1');
  near(llrApprox([10, 20, 40, 20, 10], 0, 5), -0.034513, 1e-6, 'LLR');
  // se = sqrt(0.075 / 100) = 0.0273861; 0.5 +- 1.96 se = 0.5536759 / 0.4463241, -400 log10(1/0.5536759 - 1) = 37.442
  const e = pentanomialElo([10, 20, 40, 20, 10]);
  near(e.elo, 0, 1e-9, 'Elo');
  near(e.error, 37.442, 1e-3, 'error');
});

// Reference values from an independent program (Python, Newton's method on the
// Lagrange condition of the constrained multinomial MLE, zero counts as 1e-3).
const REFERENCE = [
  { penta: [10, 20, 40, 20, 10], elo0: 0, elo1: 5, llr: -0.034507, approx: -0.034513, elo: 0, error: 37.4421 },
  { penta: [5, 30, 100, 50, 15], elo0: 0, elo1: 5, llr: 1.345902, approx: 1.405766, elo: 34.8601, error: 21.2278 },
  { penta: [0, 3, 10, 5, 2], elo0: 0, elo1: 10, llr: 0.472856, approx: 0.439681, elo: 52.5116, error: 66.4825 },
  { penta: [60, 200, 450, 230, 60], elo0: -3, elo1: 1, llr: 0.902356, approx: 0.905623, elo: 5.2119, error: 10.2712 },
];
for (const r of REFERENCE) {
  test(`GSPRT LLR, Elo and error of the pentanomial ${r.penta.join('/')} for [${r.elo0}, ${r.elo1}]`, () => {
    near(llr(r.penta, r.elo0, r.elo1), r.llr, 2e-6, 'exact LLR');
    near(llrApprox(r.penta, r.elo0, r.elo1), r.approx, 2e-6, 'approximate LLR');
    const e = pentanomialElo(r.penta);
    near(e.elo, r.elo, 1e-4, 'Elo');
    near(e.error, r.error, 1e-4, 'error');
  });
}

test('the bounds, and the --sprt text', () => {
  const b = sprtBounds(0.05, 0.05);
  near(b.lower, Math.log(0.05 / 0.95), 1e-12, 'lower');
  near(b.upper, 2.944439, 1e-6, 'upper');
  near(sprtBounds(0.05, 0.1).lower, Math.log(0.1 / 0.95), 1e-12, 'lower, beta 0.1');
  assert.deepStrictEqual(parseSprt('elo0=0,elo1=5'), { elo0: 0, elo1: 5, alpha: 0.05, beta: 0.05 });
  assert.deepStrictEqual(parseSprt('elo0=-1.5,elo1=2.5,alpha=0.1,beta=0.02'), { elo0: -1.5, elo1: 2.5, alpha: 0.1, beta: 0.02 });
  assert.throws(() => parseSprt('elo0=5,elo1=0'));
  assert.throws(() => parseSprt('elo1=5'));
  assert.throws(() => parseSprt('elo0=0,elo1=5,alpha=0.7'));
});

// ---------------------------------------------------------------- SPRT runs

const MATCH = path.join(__dirname, '..', 'match.js');
const FAKE = path.join(__dirname, '..', 'testing', 'fake-engine.js');
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'sprt-test-'));
const fake = (name, extra) => ['--engine', `cmd=${process.execPath} ${FAKE} ${extra}`, `name=${name}`];

function run(args) {
  const summaryFile = path.join(tmp, `summary-${Math.random().toString(36).slice(2)}.json`);
  const r = spawnSync(process.execPath, [MATCH, ...args, '--summary', summaryFile], { encoding: 'utf8', timeout: 120000 });
  const summary = fs.existsSync(summaryFile) ? JSON.parse(fs.readFileSync(summaryFile, 'utf8')) : null;
  return { status: r.status, stdout: r.stdout, stderr: r.stderr, summary };
}

// A reports +1000 and B -1000 from their own side: with --resign movecount=1
// B resigns every game, whichever colour it has.
for (const [name, aScore, verdict] of [['wins every game: H1', 1000, 'H1'], ['loses every game: H0', -1000, 'H0']]) {
  test(`an SPRT of a fake that ${name} accepted, pairs in parallel, stops at the bound`, () => {
    const r = run([...fake('a', `--score ${aScore}`), ...fake('b', `--score ${-aScore}`), '--games', '400', '--tc', '5000+0',
      '--resign', 'movecount=1,score=500', '--sprt', 'elo0=0,elo1=100,alpha=0.05,beta=0.05', '--concurrency', '3']);
    assert.strictEqual(r.status, 0, r.stdout + r.stderr);
    const s = r.summary;
    assert.strictEqual(s.sprt.verdict, verdict);
    assert.strictEqual(s.sprt.result, `${verdict} accepted`);
    if (verdict === 'H1') assert.ok(s.sprt.llr >= s.sprt.upperBound, s.sprt.llr);
    else assert.ok(s.sprt.llr <= s.sprt.lowerBound, s.sprt.llr);
    near(s.sprt.upperBound, Math.log(0.95 / 0.05), 1e-12, 'upper bound');
    // only whole pairs count, every one the same, and the test stops long before 400 games
    assert.ok(s.pairs >= 3 && s.pairs < 40, s.pairs);
    assert.strictEqual(s.games, 2 * s.pairs);
    assert.deepStrictEqual(s.pentanomial, verdict === 'H1' ? [0, 0, 0, 0, s.pairs] : [s.pairs, 0, 0, 0, 0]);
    assert.deepStrictEqual([s.score.wins, s.score.draws, s.score.losses], verdict === 'H1' ? [s.games, 0, 0] : [0, 0, s.games]);
    assert.deepStrictEqual(s.terminations, { resign: s.games });
    assert.strictEqual(s.sprt.llr, llr(s.pentanomial, 0, 100));
    // one progress line per counted pair, the last with the verdict
    const lines = r.stdout.split('\n').filter((l) => l.startsWith('sprt: '));
    assert.strictEqual(lines.length, s.pairs);
    assert.match(lines[lines.length - 1], new RegExp(`pentanomial ${s.pentanomial.join('/')}, elo [+-]inf \\+/- inf, LLR -?\\d+\\.\\d\\d \\[-2\\.94, 2\\.94\\] ${verdict} accepted$`));
    assert.match(r.stdout, new RegExp(`sprt elo0=0 elo1=100 alpha=0.05 beta=0.05: ${verdict} accepted \\(LLR`));
    assert.deepStrictEqual(s.incidents, []);
  });
}

test('an SPRT that crosses no bound ends at --games, inconclusive', () => {
  // both score 0: every game a draw by --draw adjudication after 3 moves each
  const r = run([...fake('a', '--score 0'), ...fake('b', '--score 0'), '--games', '9', '--tc', '5000+0',
    '--draw', 'movenumber=3,movecount=1,score=10', '--sprt', 'elo0=-10,elo1=10', '--concurrency', '2', '--quiet']);
  assert.strictEqual(r.status, 0, r.stdout + r.stderr);
  const s = r.summary;
  assert.strictEqual(s.sprt.verdict, null);
  assert.strictEqual(s.sprt.result, 'inconclusive');
  assert.strictEqual(s.sprt.maxGames, 8); // whole pairs only
  assert.deepStrictEqual(s.pentanomial, [0, 0, 4, 0, 0]);
  assert.strictEqual(s.games, 8);
  assert.strictEqual(s.sprt.gamesAbandoned, 0);
  assert.match(r.stdout, /inconclusive \(LLR -?0\.00 within \[-2\.94, 2\.94\] after 8 of at most 8 games\)/);
});
