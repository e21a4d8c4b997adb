// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// gauntlet.js with fake engines: one match.js run per opponent, and the table.
const test = require('node:test');
const assert = require('node:assert');
const path = require('path');
const { spawnSync } = require('child_process');

const GAUNTLET = path.join(__dirname, '..', 'gauntlet.js');
const FAKE = path.join(__dirname, '..', 'testing', 'fake-engine.js');
const engine = (key, name, extra = '') => [key, `cmd=${process.execPath} ${FAKE} ${extra}`, `name=${name}`];

function run(args) {
  return spawnSync(process.execPath, [GAUNTLET, ...args, '--games', '2', '--tc', '2000+0', '--draw-after', '5', '--concurrency', '2'], { encoding: 'utf8', timeout: 120000 });
}

test('a row per opponent; the incidents column counts ours only', () => {
  const r = run([...engine('--engine', 'ours'), ...engine('--opponent', 'calm', '--seed 1'), ...engine('--opponent', 'crashy', '--fault crash --at 2')]);
  assert.strictEqual(r.status, 0, r.stdout + r.stderr);
  const table = r.stdout.slice(r.stdout.indexOf('\nopponent') + 1).trim().split('\n');
  assert.deepStrictEqual(table[0].split(/\s{2,}/), ['opponent', 'games', 'W/D/L', 'score', 'Elo (ours - theirs)', 'ours: forfeits/illegal/crashes/hangs']);
  assert.deepStrictEqual(table[2].split(/\s{2,}/), ['calm', '2', '0/2/0', '50.0 %', '+0 ± 0', '0/0/0/0']);
  // the crashing opponent loses both games (its process restarts between them)
  assert.deepStrictEqual(table[3].split(/\s{2,}/), ['crashy', '2', '2/0/0', '100.0 %', '+inf ± inf', '0/0/0/0']);
});

test('our faults make the exit status 1 and show in the table', () => {
  const r = run([...engine('--engine', 'ours', '--fault illegal --at 1'), ...engine('--opponent', 'calm')]);
  assert.strictEqual(r.status, 1, r.stdout + r.stderr);
  // each game has its own pair of processes (concurrency 2): both first moves of ours are illegal
  assert.match(r.stdout, /^calm +2 +0\/0\/2 +0\.0 % +-inf ± inf +0\/2\/0\/0$/m);
});

test('usage errors exit with status 2', () => {
  assert.strictEqual(run([...engine('--engine', 'ours')]).status, 2);
  assert.strictEqual(run([...engine('--opponent', 'calm')]).status, 2);
});
