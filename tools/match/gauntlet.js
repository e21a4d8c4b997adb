#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// Plays our engine against a list of opponents one after another through
// match.js (the same clock, openings, games and concurrency for each), and
// prints a table: opponent, games, W/D/L, score, Elo with its 95% error bar,
// and our forfeits, illegal moves, crashes and hangs. Run with --help.

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const USAGE = `usage: node tools/match/gauntlet.js --engine KEY=VALUE... --opponent KEY=VALUE... [--opponent ...] [options]

  --engine KEY=VALUE...    our engine, with match.js's engine keys (cmd=, name=, option.NAME=VALUE, ...)
  --opponent KEY=VALUE...  one opponent (repeatable), the same keys
  --keep DIR               keep each opponent's PGN and JSON summary in DIR
  --show-games             print match.js's line for every game (default: one line per opponent)

Every other option goes to each match.js run unchanged: --games, --tc, --openings,
--concurrency, --resign, --draw, --draw-after, --moves, --margin, --grace, ...
(node tools/match/match.js --help lists them).

The Elo column is from the pentanomial (pair) variance when the games form
pairs, else from the per-game variance. Exit status: 0; 1 when our engine had a
forfeit, illegal move, crash, hang or ponder violation; 2 on a usage error or a
match that could not be played.`;

function fail(message) {
  process.stderr.write(`gauntlet: ${message}\n`);
  process.exit(2);
}

function parseArgs(argv) {
  const cfg = { engine: null, opponents: [], keep: null, showGames: false, matchArgs: [] };
  const group = (i) => {
    const words = [];
    while (i + 1 < argv.length && !argv[i + 1].startsWith('--')) words.push(argv[++i]);
    return [words, i];
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--engine' || a === '--opponent') {
      const [words, j] = group(i);
      i = j;
      if (!words.some((w) => w.startsWith('cmd='))) fail(`${a} needs cmd=PATH`);
      if (a === '--engine') cfg.engine = words;
      else cfg.opponents.push(words);
    } else if (a === '--keep') {
      if (i + 1 >= argv.length) fail('--keep needs a directory');
      cfg.keep = argv[++i];
    } else if (a === '--show-games') cfg.showGames = true;
    else if (a === '--help' || a === '-h') {
      process.stdout.write(USAGE + '\n');
      process.exit(0);
    } else if (['--pgn', '--summary', '--engine', '--sprt'].includes(a)) fail(`${a} is not for a gauntlet (--keep keeps every match's files)`);
    else cfg.matchArgs.push(a);
  }
  if (!cfg.engine) fail('give our engine with --engine');
  if (cfg.opponents.length === 0) fail('give at least one --opponent');
  return cfg;
}

const nameOf = (words) => {
  const n = words.find((w) => w.startsWith('name='));
  if (n) return n.slice(5);
  const cmd = words.find((w) => w.startsWith('cmd=')).slice(4).trim().split(/\s+/)[0];
  return cmd.split('/').pop();
};

function runMatch(cfg, opponent, index, dir) {
  const base = path.join(dir, `${String(index + 1).padStart(2, '0')}-${nameOf(opponent).replace(/[^\w.-]+/g, '_')}`);
  const summary = `${base}.json`;
  const args = [path.join(__dirname, 'match.js'), '--engine', ...cfg.engine, '--engine', ...opponent, ...cfg.matchArgs, '--pgn', `${base}.pgn`, '--summary', summary];
  if (!cfg.showGames) args.push('--quiet');
  return new Promise((resolve) => {
    let out = '';
    const child = spawn(process.execPath, args, { stdio: ['ignore', cfg.showGames ? 'inherit' : 'pipe', 'inherit'] });
    if (child.stdout) child.stdout.on('data', (d) => { out += d; });
    child.on('exit', (code) => {
      if (!fs.existsSync(summary)) resolve({ error: `match.js ended with status ${code} and no summary${out ? `:\n${out}` : ''}` });
      else resolve({ status: code, summary: JSON.parse(fs.readFileSync(summary, 'utf8')) });
    });
  });
}

const num = (x) => (typeof x === 'string' ? Number(x.replace(/^\+?inf$/, 'Infinity').replace(/^-inf$/, '-Infinity')) : x);

function rowOf(name, s) {
  const pairs = s.pairs || 0;
  const elo = pairs > 0 ? s.eloPentanomial : s.elo;
  const a = s.A;
  return {
    name, games: s.games, w: s.score.wins, d: s.score.draws, l: s.score.losses, score: s.score.fraction,
    elo: num(elo.difference), error: num(elo.error95),
    incidents: `${a.forfeits}/${a.illegalMoves}/${a.crashes}/${a.hangs}`,
  };
}

function fmtElo(x, e) {
  const f = (v) => (v === Infinity ? '+inf' : v === -Infinity ? '-inf' : `${v >= 0 ? '+' : ''}${v.toFixed(0)}`);
  return `${f(x)} ± ${Number.isFinite(e) ? e.toFixed(0) : 'inf'}`;
}

function table(rows) {
  const head = ['opponent', 'games', 'W/D/L', 'score', 'Elo (ours - theirs)', 'ours: forfeits/illegal/crashes/hangs'];
  const body = rows.map((r) => [r.name, String(r.games), `${r.w}/${r.d}/${r.l}`, `${(100 * r.score).toFixed(1)} %`, fmtElo(r.elo, r.error), r.incidents]);
  const widths = head.map((h, i) => Math.max(h.length, ...body.map((b) => b[i].length)));
  const line = (cells) => cells.map((c, i) => (i === 0 ? c.padEnd(widths[i]) : c.padStart(widths[i]))).join('  ');
  return [line(head), widths.map((w) => '-'.repeat(w)).join('  '), ...body.map(line)].join('\n') + '\n';
}

async function main() {
  const cfg = parseArgs(process.argv.slice(2));
  const dir = cfg.keep || fs.mkdtempSync(path.join(os.tmpdir(), 'gauntlet-'));
  fs.mkdirSync(dir, { recursive: true });
  const rows = [];
  let ours = false;
  for (const [i, opponent] of cfg.opponents.entries()) {
    const name = nameOf(opponent);
    process.stdout.write(`${i + 1}/${cfg.opponents.length} ${name} ...\n`);
    const res = await runMatch(cfg, opponent, i, dir);
    if (res.error) fail(`${name}: ${res.error}`);
    const row = rowOf(name, res.summary);
    if (res.summary.failed || res.status === 1) ours = true;
    rows.push(row);
    process.stdout.write(`${i + 1}/${cfg.opponents.length} ${name}: +${row.w} =${row.d} -${row.l}, ${(100 * row.score).toFixed(1)} %, Elo ${fmtElo(row.elo, row.error)}, ` +
      `ours ${row.incidents}${res.summary.startupError ? `; ${res.summary.startupError}` : ''}\n`);
    if (res.summary.startupError) fail(`${name}: ${res.summary.startupError}`);
  }
  process.stdout.write('\n' + table(rows));
  if (!cfg.keep) fs.rmSync(dir, { recursive: true, force: true });
  else process.stdout.write(`PGN and summaries in ${dir}\n`);
  process.exit(ours ? 1 : 0);
}

if (require.main === module) {
  main().catch((e) => {
    process.stderr.write(`gauntlet: ${e.stack || e}\n`);
    process.exit(2);
  });
}

module.exports = { table, rowOf };
