#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// Makes a file of balanced start positions from engine searches: from a seed
// it plays short random openings (random legal plies, chess.js for the
// rules), drops those that end the game and those that reach a position met
// before, and has every judge (an engine with its options) search each one
// ("go depth N" or "go nodes N"). It keeps the openings that every judge
// scores within --max-score centipawns (no mate scores). The file holds one
// opening a line, UCI moves from the start position, as match.js --openings
// reads them. Run with --help for the options.

const fs = require('fs');
const { performance } = require('perf_hooks');
try {
  require.resolve('chess.js');
} catch (e) {
  if (e.code !== 'MODULE_NOT_FOUND') throw e;
  process.stderr.write('make-openings.js needs chess.js, which is not installed. Install it with\n  npm ci --prefix tools/match\n');
  process.exit(2);
}
const { Chess } = require('chess.js');
const { UciEngine, splitCommand } = require('./uci');

const USAGE = `usage: node tools/match/make-openings.js --judge KEY=VALUE... [--judge ...] --out FILE [options]

Judges (at least one; an opening is kept only when every judge passes it):
  --judge cmd=PATH [arg=WORD] [name=NAME] [option.NAME=VALUE]...
                      an engine and its "setoption" list, e.g.
                      --judge cmd=build/release/veltrane option.Hash=16 option.Search=classic

Options:
  --out FILE          the openings file to write (required)
  --seed N            seed of the random openings (default 1)
  --count N           openings to keep (default 2000)
  --plies N           random plies per opening (default 8)
  --go LIMIT          what each judge searches: "depth N" or "nodes N" (default "depth 8")
  --max-score CP      keep an opening when every judge's |score| is at most CP (default 50)
  --concurrency N     openings judged at once, each worker with its own process of
                      every judge (default 4)
  --max-candidates N  give up after judging this many openings (default 50 x --count)
  --timeout MS        the longest a judge may take for one search (default 60000)
  --reuse             keep each judge's process from opening to opening (faster, but
                      deterministic only for an engine whose "ucinewgame" resets all
                      of its search state; Veltrane's keeps some, see below)
  --quiet             no progress lines

Every opening is judged by a fresh process of each judge (unless --reuse), so
with one search thread the file depends only on the seed, the plies, the
judges and the limit, not on --concurrency or the timing: openings are taken
in the order of the random stream. (Veltrane's "ucinewgame" clears the hash
table but a search after it still depends on the searches before: the same
"go depth 8" takes a different number of nodes.)

Exit status: 0, 1 when too few openings passed or a judge failed, 2 on a usage error.`;

function die(message, status = 2) {
  process.stderr.write(`make-openings: ${message}\n`);
  process.exit(status);
}

function parseJudge(words) {
  const spec = { cmd: null, args: [], name: null, options: [] };
  for (const w of words) {
    const eq = w.indexOf('=');
    const key = eq < 0 ? w : w.slice(0, eq);
    const value = eq < 0 ? null : w.slice(eq + 1);
    if (key === 'cmd' && value) {
      const parts = splitCommand(value);
      spec.cmd = parts[0];
      spec.args.push(...parts.slice(1));
    } else if (key === 'arg' && value !== null) spec.args.push(value);
    else if (key === 'name' && value) spec.name = value;
    else if (key.startsWith('option.') && value !== null) spec.options.push([key.slice(7), value]);
    else die(`bad judge setting '${w}'`);
  }
  if (!spec.cmd) die('a judge needs cmd=PATH');
  if (!spec.name) spec.name = spec.cmd.split('/').pop();
  return spec;
}

function parseArgs(argv) {
  const cfg = { judges: [], out: null, seed: 1, count: 2000, plies: 8, go: 'depth 8', maxScore: 50, concurrency: 4, maxCandidates: null, timeout: 60000, reuse: false, quiet: false };
  const int = (text, what) => {
    if (!/^\d+$/.test(text || '')) die(`${what} needs a whole number, got '${text}'`);
    return Number(text);
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => {
      if (i + 1 >= argv.length) die(`${a} needs a value`);
      return argv[++i];
    };
    switch (a) {
      case '--judge': {
        const words = [];
        while (i + 1 < argv.length && !argv[i + 1].startsWith('--')) words.push(argv[++i]);
        cfg.judges.push(parseJudge(words));
        break;
      }
      case '--out': cfg.out = next(); break;
      case '--seed': cfg.seed = int(next(), a); break;
      case '--count': cfg.count = int(next(), a); break;
      case '--plies': cfg.plies = int(next(), a); break;
      case '--go': cfg.go = next().trim(); break;
      case '--max-score': cfg.maxScore = int(next(), a); break;
      case '--concurrency': cfg.concurrency = Math.max(1, int(next(), a)); break;
      case '--max-candidates': cfg.maxCandidates = int(next(), a); break;
      case '--timeout': cfg.timeout = int(next(), a); break;
      case '--reuse': cfg.reuse = true; break;
      case '--quiet': cfg.quiet = true; break;
      case '--help': case '-h':
        process.stdout.write(USAGE + '\n');
        process.exit(0);
        break;
      default: die(`unknown argument '${a}'\n${USAGE}`);
    }
  }
  if (cfg.judges.length === 0) die('give at least one --judge');
  if (!cfg.out) die('--out FILE is required');
  if (!/^(depth|nodes) [1-9]\d*$/.test(cfg.go)) die(`--go takes "depth N" or "nodes N", got '${cfg.go}'`);
  if (cfg.count < 1 || cfg.plies < 1) die('--count and --plies must be at least 1');
  if (cfg.maxCandidates === null) cfg.maxCandidates = 50 * cfg.count;
  const names = new Set();
  for (const j of cfg.judges) {
    let name = j.name;
    for (let k = 2; names.has(name); k++) name = `${j.name}#${k}`;
    j.name = name;
    names.add(name);
  }
  return cfg;
}

// A small seeded generator (mulberry32): the same numbers on every machine.
function random(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// The stream of random openings: { index, moves } for every opening that
// neither ends the game nor reaches a position met before; the others are
// only counted.
function openingStream(seed, plies) {
  const rnd = random(seed);
  const seen = new Set();
  const dropped = { gameOver: 0, duplicate: 0 };
  let index = 0;
  function next() {
    for (;;) {
      const chess = new Chess();
      const moves = [];
      let over = false;
      for (let p = 0; p < plies; p++) {
        const legal = chess.moves({ verbose: true }).map((m) => m.lan).sort();
        const m = legal[Math.floor(rnd() * legal.length)];
        chess.move({ from: m.slice(0, 2), to: m.slice(2, 4), promotion: m[4] });
        moves.push(m);
        if (chess.isGameOver()) {
          over = true;
          break;
        }
      }
      if (over) {
        dropped.gameOver++;
        continue;
      }
      const key = chess.fen().split(' ').slice(0, 4).join(' ');
      if (seen.has(key)) {
        dropped.duplicate++;
        continue;
      }
      seen.add(key);
      return { index: index++, moves };
    }
  }
  return { next, dropped };
}

// One judge's engine process.
class Judge {
  constructor(spec, cfg) {
    this.spec = spec;
    this.cfg = cfg;
    this.engine = new UciEngine(spec);
    this.score = null;
    this.engine.onInfo = (line) => {
      if (!line.startsWith('info ') || / multipv [2-9]| multipv \d\d/.test(line)) return;
      const m = /\bscore (cp|mate) (-?\d+)/.exec(line);
      if (m && !/\b(lowerbound|upperbound)\b/.test(line)) this.score = { kind: m[1], value: Number(m[2]) };
    };
  }

  async expect(pred, what, ms) {
    const r = await this.engine.waitFor(pred, ms);
    if (!r.line) throw new Error(`${this.spec.name}: no ${what} (${r.exit ? this.engine.describeExit() : `none within ${ms} ms`})`);
  }

  async start() {
    this.engine.start();
    this.engine.send('uci');
    await this.expect((l) => l === 'uciok', '"uciok"', 10000);
    for (const [name, value] of this.spec.options) this.engine.send(`setoption name ${name} value ${value}`);
    this.engine.send('isready');
    await this.expect((l) => l === 'readyok', '"readyok" after the options', 10000);
  }

  // The score of the side to move after the moves: { kind, value } or null.
  async judge(moves) {
    if (!this.cfg.reuse) await this.stop();
    if (!this.engine.alive) await this.start();
    this.engine.send('ucinewgame');
    this.engine.send('isready');
    await this.expect((l) => l === 'readyok', '"readyok" after "ucinewgame"', 10000);
    this.score = null;
    this.engine.send(`position startpos moves ${moves.join(' ')}`);
    this.engine.send(`go ${this.cfg.go}`);
    await this.expect((l) => l === 'bestmove' || l.startsWith('bestmove '), `bestmove for "go ${this.cfg.go}"`, this.cfg.timeout);
    return this.score;
  }

  async stop() {
    if (this.engine.alive) await this.engine.quit();
  }
}

async function makeOpenings(cfg) {
  const t0 = performance.now();
  const stream = openingStream(cfg.seed, cfg.plies);
  const results = []; // by index: { moves, scores, verdict }
  const rejected = { score: 0, mate: 0, noScore: 0 };
  let judged = 0;
  let prefix = 0; // results[0 .. prefix-1] are all known
  let prefixKept = 0;
  let enough = false;
  let failure = null;
  let lastReport = t0;
  let inFlight = 0;

  const progress = (force) => {
    if (cfg.quiet) return;
    const now = performance.now();
    if (!force && now - lastReport < 5000) return;
    lastReport = now;
    const secs = (now - t0) / 1000;
    const kept = results.filter((r) => r && r.verdict === 'kept').length;
    const rate = judged ? kept / judged : 0;
    const left = rate > 0 ? Math.max(0, (cfg.count - kept) / rate) * (secs / judged) : NaN;
    process.stdout.write(`judged ${judged}, kept ${kept}/${cfg.count} (${(100 * rate).toFixed(1)}%); rejected: score ${rejected.score}, mate ${rejected.mate}` +
      `${rejected.noScore ? `, no score ${rejected.noScore}` : ''}; dropped: game over ${stream.dropped.gameOver}, repeated position ${stream.dropped.duplicate}; ` +
      `${secs.toFixed(0)} s${Number.isFinite(left) ? `, about ${left.toFixed(0)} s to go` : ''}\n`);
  };

  async function worker() {
    const judges = cfg.judges.map((spec) => new Judge(spec, cfg));
    try {
      while (!enough && !failure) {
        if (judged + inFlight >= cfg.maxCandidates) break;
        const candidate = stream.next();
        inFlight++;
        const scores = [];
        let verdict = 'kept';
        for (const j of judges) {
          const s = await j.judge(candidate.moves);
          scores.push(s);
          if (!s) verdict = 'noScore';
          else if (s.kind === 'mate') verdict = 'mate';
          else if (Math.abs(s.value) > cfg.maxScore) verdict = 'score';
          if (verdict !== 'kept') break; // the other judges need not look
        }
        inFlight--;
        judged++;
        if (verdict !== 'kept') rejected[verdict]++;
        results[candidate.index] = { moves: candidate.moves, scores, verdict };
        while (results[prefix] && !enough) {
          if (results[prefix].verdict === 'kept') prefixKept++;
          prefix++;
          if (prefixKept >= cfg.count) enough = true;
        }
        progress(false);
      }
    } catch (e) {
      failure = failure || e.message;
    } finally {
      for (const j of judges) await j.stop();
    }
  }

  await Promise.all(Array.from({ length: cfg.concurrency }, () => worker()));
  if (failure) die(failure, 1);
  progress(true);
  const kept = results.slice(0, prefix).filter((r) => r.verdict === 'kept').slice(0, cfg.count);
  const fmt = (s) => (s.kind === 'mate' ? `mate ${s.value}` : String(s.value));
  const judgeText = cfg.judges.map((j) => `${j.name} (${[j.cmd, ...j.args].join(' ')}${j.options.map(([n, v]) => `, ${n}=${v}`).join('')})`).join('; ');
  const lines = [
    '# Balanced openings made by tools/match/make-openings.js',
    `# seed ${cfg.seed}, ${cfg.plies} random plies, kept when every judge scores |cp| <= ${cfg.maxScore} with "go ${cfg.go}"`,
    `# judges: ${judgeText}`,
    `# ${kept.length} openings of the first ${prefix} judged; one a line: UCI moves from the start position, then each judge's score (side to move's view)`,
    ...kept.map((r) => `${r.moves.join(' ')} # ${r.scores.map(fmt).join(' ')}`),
  ];
  fs.writeFileSync(cfg.out, lines.join('\n') + '\n');
  if (!cfg.quiet) process.stdout.write(`wrote ${kept.length} openings to ${cfg.out} in ${((performance.now() - t0) / 1000).toFixed(1)} s\n`);
  if (kept.length < cfg.count) {
    process.stderr.write(`make-openings: only ${kept.length} of ${cfg.count} openings passed within --max-candidates ${cfg.maxCandidates}\n`);
    process.exit(1);
  }
}

if (require.main === module) {
  makeOpenings(parseArgs(process.argv.slice(2))).catch((e) => die(e.stack || String(e), 1));
}

module.exports = { openingStream, random };
