#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// Checks the UCI_Elo scale of an engine against Debian's stockfish: at every
// level it plays the engine with UCI_LimitStrength on and UCI_Elo = level
// against stockfish set to the same UCI_Elo, through match.js, and prints per
// level the score, the Elo difference with its 95% error bar, and at the end
// the offset that fits all levels (what to add to our label to get
// stockfish's scale). Run with --help for the options.

const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { eloEstimate } = require('./match.js');

const USAGE = `usage: node tools/match/calibrate.js --engine PATH [options]

  --engine PATH       the engine under test (required)
  --stockfish PATH    the reference (default: /usr/games/stockfish, else stockfish on PATH)
  --levels LIST       comma-separated UCI_Elo levels (default 1400,1600,1800)
  --games N           games per level (default 40)
  --tc BASE+INC       clock in milliseconds (default 10000+100)
  --concurrency N     games played at once (default 4)
  --option NAME=VALUE one more option for the engine under test (repeatable),
                      e.g. --option Hash=16
  --openings FILE     passed on to match.js
  --keep DIR          keep each level's PGN and summary in DIR
  --fit-only FILE...  print the table from summaries written earlier (no games)

Exit status: 0, or 1 when a game had a forfeit, illegal move, crash or hang of
either engine, or 2 on a usage error.
`;

function fail(message) {
  process.stderr.write(`calibrate: ${message}\n${USAGE}`);
  process.exit(2);
}

function findStockfish() {
  if (fs.existsSync('/usr/games/stockfish')) return '/usr/games/stockfish';
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, 'stockfish');
    if (dir && fs.existsSync(candidate)) return candidate;
  }
  return null;
}

function parseArgs(argv) {
  const cfg = {
    engine: null, stockfish: null, levels: [1400, 1600, 1800], games: 40, tc: '10000+100',
    concurrency: 4, options: [], openings: null, keep: null, fitOnly: null,
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    const next = () => {
      if (i + 1 >= argv.length) fail(`${arg} needs a value`);
      return argv[++i];
    };
    switch (arg) {
      case '--engine': cfg.engine = next(); break;
      case '--stockfish': cfg.stockfish = next(); break;
      case '--levels': cfg.levels = next().split(',').map((x) => parseInt(x, 10)); break;
      case '--games': cfg.games = parseInt(next(), 10); break;
      case '--tc': cfg.tc = next(); break;
      case '--concurrency': cfg.concurrency = parseInt(next(), 10); break;
      case '--option': cfg.options.push(next()); break;
      case '--openings': cfg.openings = next(); break;
      case '--keep': cfg.keep = next(); break;
      case '--fit-only': cfg.fitOnly = argv.slice(i + 1); i = argv.length; break;
      case '--help': case '-h': process.stdout.write(USAGE); process.exit(0); break;
      default: fail(`unknown argument ${arg}`);
    }
  }
  if (cfg.fitOnly) return cfg;
  if (!cfg.engine) fail('--engine is required');
  if (cfg.levels.some((x) => !Number.isFinite(x))) fail('--levels must be numbers');
  if (!(cfg.games >= 2)) fail('--games must be at least 2');
  cfg.stockfish = cfg.stockfish || findStockfish();
  if (!cfg.stockfish) fail('no stockfish found (Debian package stockfish; or give --stockfish)');
  return cfg;
}

function runLevel(cfg, level, dir) {
  const summary = path.join(dir, `level-${level}.json`);
  const args = [
    path.join(__dirname, 'match.js'),
    '--engine', `cmd=${cfg.engine}`, `name=veltrane-${level}`, 'option.UCI_LimitStrength=true', `option.UCI_Elo=${level}`,
    ...cfg.options.map((o) => `option.${o}`),
    '--engine', `cmd=${cfg.stockfish}`, `name=stockfish-${level}`, 'option.Hash=16', 'option.Threads=1',
    'option.UCI_LimitStrength=true', `option.UCI_Elo=${level}`,
    '--games', String(cfg.games), '--tc', cfg.tc, '--concurrency', String(cfg.concurrency),
    '--pgn', path.join(dir, `level-${level}.pgn`), '--summary', summary, '--fail-both', '--quiet',
  ];
  if (cfg.openings) args.push('--openings', cfg.openings);
  return new Promise((resolve) => {
    const child = spawn(process.execPath, args, { stdio: ['ignore', 'inherit', 'inherit'] });
    child.on('exit', (code) => {
      if (!fs.existsSync(summary)) resolve({ level, error: `match.js ended with status ${code} and no summary` });
      else resolve({ level, summary: JSON.parse(fs.readFileSync(summary, 'utf8')) });
    });
  });
}

// The offset c that makes "stockfish level = our label + c" fit every level
// best, each level weighted by the inverse variance of its Elo difference.
// Levels scored 0 % or 100 % carry no finite error and are left out.
function fitOffset(rows) {
  let sum = 0;
  let weight = 0;
  for (const r of rows) {
    if (!Number.isFinite(r.elo) || !Number.isFinite(r.error) || r.error <= 0) continue;
    const w = 1 / (r.error / 1.96) ** 2;
    sum += w * r.elo;
    weight += w;
  }
  if (weight === 0) return null;
  return { offset: sum / weight, error95: 1.96 / Math.sqrt(weight) };
}

function rowOf(level, s) {
  const w = s.score.wins;
  const d = s.score.draws;
  const l = s.score.losses;
  const est = eloEstimate(w, d, l);
  const incidents = ['A', 'B'].map((role) => {
    const e = s[role];
    return e.forfeits + e.illegalMoves + e.crashes + e.hangs;
  });
  return { level, games: w + d + l, w, d, l, score: est.score, elo: est.elo, error: est.error, incidentsA: incidents[0], incidentsB: incidents[1], sharePerMove: s.A.averageClockShare, minRemaining: s.A.minRemainingMs };
}

function fmt(x, digits = 0) {
  if (x === Infinity) return '+inf';
  if (x === -Infinity) return '-inf';
  if (x === null || Number.isNaN(x)) return '-';
  return (x >= 0 ? '+' : '') + x.toFixed(digits);
}

function printTable(rows) {
  const lines = ['| UCI_Elo | games | +/=/- | score | Elo vs stockfish at the same UCI_Elo | incidents (ours / stockfish) |', '|---|---|---|---|---|---|'];
  for (const r of rows) {
    lines.push(`| ${r.level} | ${r.games} | ${r.w}/${r.d}/${r.l} | ${(100 * r.score).toFixed(1)} % | ${fmt(r.elo)} ± ${Number.isFinite(r.error) ? r.error.toFixed(0) : 'inf'} | ${r.incidentsA} / ${r.incidentsB} |`);
  }
  const fit = fitOffset(rows);
  lines.push('');
  if (fit) lines.push(`fitted offset: ${fmt(fit.offset)} ± ${fit.error95.toFixed(0)} Elo (our label + offset = stockfish's scale)`);
  else lines.push('fitted offset: - (no level with a finite error bar)');
  const byLevel = [...rows].sort((a, b) => a.level - b.level);
  const rising = (value) => byLevel.every((r, i) => i === 0 || value(r) >= value(byLevel[i - 1]));
  lines.push(`scores rise with the level: ${rising((r) => r.score) ? 'yes' : 'no'}`);
  // what each level plays at on stockfish's scale: its label plus its measured difference
  lines.push(`strength on stockfish's scale rises with the level: ${rising((r) => r.level + r.elo) ? 'yes' : 'no'}`);
  process.stdout.write(lines.join('\n') + '\n');
}

async function main() {
  const cfg = parseArgs(process.argv.slice(2));
  if (cfg.fitOnly) {
    const rows = cfg.fitOnly.map((file) => {
      const s = JSON.parse(fs.readFileSync(file, 'utf8'));
      const level = parseInt((s.A.name.match(/(\d+)$/) || [])[1], 10);
      return rowOf(level, s);
    });
    rows.sort((a, b) => a.level - b.level);
    printTable(rows);
    return;
  }
  const dir = cfg.keep || fs.mkdtempSync(path.join(os.tmpdir(), 'calibrate-'));
  fs.mkdirSync(dir, { recursive: true });
  const rows = [];
  let incidents = 0;
  for (const level of cfg.levels) {
    process.stdout.write(`level ${level}: ${cfg.games} games at ${cfg.tc} ...\n`);
    const res = await runLevel(cfg, level, dir);
    if (res.error) {
      process.stderr.write(`calibrate: level ${level}: ${res.error}\n`);
      process.exit(2);
    }
    const row = rowOf(level, res.summary);
    incidents += row.incidentsA + row.incidentsB;
    rows.push(row);
    process.stdout.write(`level ${level}: +${row.w} =${row.d} -${row.l}, ${(100 * row.score).toFixed(1)} %, ${fmt(row.elo)} ± ${Number.isFinite(row.error) ? row.error.toFixed(0) : 'inf'}\n`);
  }
  printTable(rows);
  if (!cfg.keep) fs.rmSync(dir, { recursive: true, force: true });
  process.exit(incidents > 0 ? 1 : 0);
}

if (require.main === module) {
  main().catch((e) => {
    process.stderr.write(`calibrate: ${e.stack || e}\n`);
    process.exit(2);
  });
}

module.exports = { fitOffset };
