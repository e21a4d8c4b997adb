#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// Drives one UCI engine process with random, protocol-valid command
// sequences at random timing and checks that every search answers exactly
// once, "isready" is answered promptly even during a search, and nothing
// hangs or crashes. Run with --help for the options.

const path = require('path');
const fs = require('fs');
const { performance } = require('perf_hooks');
const { UciEngine, splitCommand } = require('../match/uci');

let Chess;
try {
  ({ Chess } = require(require.resolve('chess.js', { paths: [path.join(__dirname, '..', 'match')] })));
} catch (e) {
  process.stderr.write('stress: chess.js is missing; run tools/install-deps (npm ci --prefix tools/match)\n');
  process.exit(2);
}

const USAGE = `usage: node tools/stress/stress.js --engine "PATH [ARGS]" [options]

  --commands N      stop after N commands (default 3000)
  --seconds S       stop after S seconds (default 120)
  --seed N          seed of the random choices (default: from the clock; printed)
  --grace MS        time allowed for "bestmove" after "stop" and after a search's
                    own limit, and for an exit after "quit" (default 2000)
  --ready-ms MS     "readyok" must follow an "isready" sent during a search
                    within MS (default 500); any "isready" within --grace
  --threads N       set the engine's Threads option to N at every start, and let
                    random settings of it range up to N (default: up to 2)
  --set NAME=VALUE  set the engine's option NAME to VALUE at every start and
                    never change it at random (repeatable), e.g. --set Search=selective
  --skip-option N   never set option N (repeatable; UCI_Chess960 and nodestime
                    are always skipped, string options too)
  --log FILE        write every line sent and received, with times
  --quiet           print only the report

Exit status 0 when no fault was seen, 1 when one was, 2 on a usage error or an
engine that cannot be started.`;

// ---------------------------------------------------------------- arguments

function parseArgs(argv) {
  const cfg = { engine: null, commands: 3000, seconds: 120, seed: null, grace: 2000, readyMs: 500, threads: null, set: [], skip: new Set(['UCI_Chess960', 'nodestime']), log: null, quiet: false };
  const usage = (msg) => {
    process.stderr.write(`stress: ${msg}\n${USAGE}\n`);
    process.exit(2);
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => (i + 1 < argv.length ? argv[++i] : usage(`${a} needs a value`));
    const int = () => {
      const v = next();
      if (!/^\d+$/.test(v)) usage(`${a} needs a whole number`);
      return Number(v);
    };
    switch (a) {
      case '--engine': cfg.engine = next(); break;
      case '--commands': cfg.commands = int(); break;
      case '--seconds': cfg.seconds = int(); break;
      case '--seed': cfg.seed = int(); break;
      case '--grace': cfg.grace = int(); break;
      case '--ready-ms': cfg.readyMs = int(); break;
      case '--skip-option': cfg.skip.add(next()); break;
      case '--set': {
        const v = next();
        const eq = v.indexOf('=');
        if (eq <= 0) usage('--set needs NAME=VALUE');
        cfg.set.push([v.slice(0, eq), v.slice(eq + 1)]);
        cfg.skip.add(v.slice(0, eq));
        break;
      }
      case '--threads': cfg.threads = int(); break;
      case '--log': cfg.log = next(); break;
      case '--quiet': cfg.quiet = true; break;
      case '--help': case '-h': process.stdout.write(USAGE + '\n'); process.exit(0); break;
      default: usage(`unknown argument '${a}'`);
    }
  }
  if (!cfg.engine) usage('--engine is required');
  if (cfg.seed === null) cfg.seed = Date.now() % 1000000007;
  return cfg;
}

// ---------------------------------------------------------------- randomness

// Small fast generator (mulberry32) so a seed replays the same choices.
function makeRandom(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const int = (lo, hi) => lo + Math.floor(next() * (hi - lo + 1));
  const pick = (list) => list[Math.floor(next() * list.length)];
  // entries: [weight, value]
  const weighted = (entries) => {
    const total = entries.reduce((s, [w]) => s + w, 0);
    let x = next() * total;
    for (const [w, v] of entries) {
      if ((x -= w) < 0) return v;
    }
    return entries[entries.length - 1][1];
  };
  return { next, int, pick, weighted, chance: (p) => next() < p };
}

const FENS = [
  'r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1',
  '8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1',
  'r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1',
  'rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8',
  '6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1', // mate in one
  '7k/5Q2/6K1/8/8/8/8/8 b - - 0 1', // stalemate: no legal move
  '6rk/5Qpp/8/8/8/8/8/6K1 b - - 0 1', // checkmated: no legal move
  'k7/8/1K6/8/8/8/8/7R b - - 0 1', // a single legal move
  '8/8/8/4k3/8/8/4P3/4K3 w - - 0 1',
  '8/8/8/8/8/8/6k1/4K2R w K - 0 1',
  '4k3/8/8/8/8/8/8/4K3 w - - 0 1', // bare kings
  'rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq e6 0 2',
  '8/P7/8/8/8/8/7p/K6k w - - 0 1', // promotions on both sides
];

// ---------------------------------------------------------------- the run

class Stress {
  constructor(cfg) {
    this.cfg = cfg;
    this.rnd = makeRandom(cfg.seed);
    const words = splitCommand(cfg.engine);
    this.t00 = performance.now();
    this.logStream = cfg.log ? fs.createWriteStream(cfg.log) : null;
    const log = this.logStream ? (text) => this.logStream.write(`${(performance.now() - this.t00).toFixed(1).padStart(10)} ${text}\n`) : null;
    this.engine = new UciEngine({ cmd: words[0], args: words.slice(1), name: 'engine' }, log);
    this.recent = []; // the last lines both ways, for fault reports
    this.counts = { commands: 0, go: {}, bestmove: 0, stop: 0, stopIdle: 0, isready: 0, readyok: 0, ponderhit: 0, position: 0, setoption: 0, ucinewgame: 0, quit: 0, quitUnanswered: 0, starts: 0 };
    this.readyLatencies = []; // of "isready" sent during a search
    this.idleReadyLatencies = [];
    this.faults = [];
    this.options = [];
    this.resetModel();
  }

  resetModel() {
    this.search = null; // { form, sentAt, limitMs, strict, stopSentAt, ponderhitSentAt }
    this.readyQueue = []; // unanswered "isready": { t, duringSearch }
    this.chess = new Chess();
    this.ponderOn = false;
    this.quitting = null; // send time of "quit"
  }

  fault(kind, detail) {
    this.faults.push({ kind, detail, atCommand: this.counts.commands, context: this.recent.slice(-12) });
    if (!this.cfg.quiet) process.stdout.write(`FAULT ${kind}: ${detail}\n`);
  }

  note(text) {
    this.recent.push(text);
    if (this.recent.length > 40) this.recent.shift();
  }

  send(line) {
    this.note(`< ${line}`);
    this.counts.commands++;
    return this.engine.send(line);
  }

  // ------------------------------------------------------------ engine lines

  onLine(line, t) {
    this.note(`> ${line}`);
    if (line === 'readyok') {
      this.counts.readyok++;
      const sent = this.readyQueue.shift();
      if (sent === undefined) this.fault('unexpected-readyok', '"readyok" without a pending "isready"');
      else (sent.duringSearch ? this.readyLatencies : this.idleReadyLatencies).push(t - sent.t);
    } else if (line === 'uciok') {
      this.uciok = true;
    } else if (line.startsWith('option name ')) {
      this.noteOption(line);
    } else if (line === 'bestmove' || line.startsWith('bestmove ')) {
      this.onBestmove(line, t);
    }
  }

  onBestmove(line, t) {
    this.counts.bestmove++;
    const s = this.search;
    if (!s) {
      if (!this.quitting) this.fault('extra-bestmove', `"${line}" with no search running`);
      return;
    }
    if (s.strict && s.stopSentAt === null && s.ponderhitSentAt === null && this.quitting === null) {
      this.fault('early-bestmove', `"${line}" before "stop"${s.form === 'ponder' ? ' or "ponderhit"' : ''} in a "go ${s.form}" search`);
    }
    const m = /^bestmove\s+(\S+)/.exec(line);
    const noMove = s.position.isCheckmate() || s.position.isStalemate();
    if (!noMove && (!m || !isLegalUci(s.position, m[1]))) {
      this.fault('illegal-bestmove', `"${line}" is not a legal move in ${s.position.fen()}`);
    }
    this.search = null;
    void t;
  }

  onExit(exit) {
    if (this.quitting !== null) return;
    this.fault('crash', `the engine ended without "quit": ${this.engine.describeExit()}`);
  }

  noteOption(line) {
    const m = /^option name (.+?) type (\w+)(.*)$/.exec(line);
    if (!m || this.cfg.skip.has(m[1])) return;
    const [, name, type, rest] = m;
    const num = (word) => {
      const x = new RegExp(`\\b${word} (-?\\d+)`).exec(rest);
      return x ? Number(x[1]) : null;
    };
    if (type === 'check') this.options.push({ name, values: () => this.rnd.pick(['true', 'false']) });
    else if (type === 'button') this.options.push({ name, button: true });
    else if (type === 'spin') {
      const caps = { Hash: 16, Threads: this.cfg.threads ?? 2, MultiPV: 4, 'Move Overhead': 100 };
      const lo = num('min') ?? 0;
      let hi = num('max') ?? lo;
      if (caps[name] !== undefined) hi = Math.min(hi, Math.max(lo, caps[name]));
      this.options.push({ name, values: () => String(this.rnd.int(lo, hi)) });
    } else if (type === 'combo') {
      const vars = [...rest.matchAll(/\bvar (\S+)/g)].map((x) => x[1]);
      if (vars.length) this.options.push({ name, values: () => this.rnd.pick(vars) });
    }
  }

  // ------------------------------------------------------------ start and end

  async start() {
    this.resetModel();
    this.options = [];
    this.uciok = false;
    this.engine.listener = (line, t) => this.onLine(line, t);
    this.engine.onExit = (exit) => this.onExit(exit);
    this.engine.start();
    this.counts.starts++;
    this.send('uci');
    if (!(await this.until(() => this.uciok || !this.engine.alive, 10000)) || !this.engine.alive) {
      throw new Error(`no "uciok" from the engine (${this.engine.describeExit()})`);
    }
    if (this.cfg.threads !== null) {
      this.counts.setoption++;
      this.send(`setoption name Threads value ${this.cfg.threads}`);
    }
    for (const [name, value] of this.cfg.set) {
      this.counts.setoption++;
      this.send(`setoption name ${name} value ${value}`);
    }
    this.sendReady();
  }

  async restart(why) {
    this.note(`-- restart: ${why}`);
    this.quitting = performance.now(); // no crash report for the kill
    await this.engine.kill();
    await this.start();
  }

  // Resolves true as soon as cond() holds, false after ms.
  async until(cond, ms) {
    const end = performance.now() + ms;
    while (!cond()) {
      if (performance.now() >= end) return false;
      await sleep(2);
    }
    return true;
  }

  sendReady() {
    this.counts.isready++;
    const duringSearch = this.search !== null;
    this.readyQueue.push({ t: this.send('isready'), duringSearch });
  }

  // Checks the deadlines of what the engine owes: readyok, bestmove.
  async watchdog() {
    const now = performance.now();
    const g = this.cfg.grace;
    if (this.readyQueue.length > 0) {
      const waited = now - this.readyQueue[0].t;
      if (waited > g) {
        this.fault('no-readyok', `no "readyok" ${Math.round(waited)} ms after "isready"${this.search ? ` during a "go ${this.search.form}" search` : ''}`);
        await this.restart('no readyok');
        return;
      }
    }
    const s = this.search;
    if (!s) return;
    if (s.stopSentAt !== null && now - s.stopSentAt > g) {
      this.fault('no-bestmove', `no "bestmove" ${Math.round(now - s.stopSentAt)} ms after "stop" in a "go ${s.form}" search`);
      await this.restart('no bestmove after stop');
      return;
    }
    const ownLimitFrom = s.ponderhitSentAt ?? (s.form === 'ponder' ? null : s.sentAt);
    if (s.limitMs !== null && ownLimitFrom !== null && s.stopSentAt === null && now - ownLimitFrom > s.limitMs + g) {
      this.fault('late-bestmove', `no "bestmove" ${Math.round(now - ownLimitFrom)} ms into a "go ${s.form}" search limited to ${s.limitMs} ms`);
      this.sendStop();
    }
  }

  sendStop() {
    if (this.search) {
      if (this.search.stopSentAt === null) this.search.stopSentAt = performance.now();
      this.counts.stop++;
    } else this.counts.stopIdle++;
    this.send('stop');
  }

  // ------------------------------------------------------------ commands

  randomPosition() {
    const r = this.rnd;
    const fromFen = r.chance(0.35);
    const base = fromFen ? r.pick(FENS) : null;
    const chess = base ? new Chess(base) : new Chess();
    const moves = [];
    const plies = r.weighted([[3, 0], [5, r.int(1, 12)], [2, r.int(13, 80)]]);
    for (let i = 0; i < plies && !chess.isGameOver(); i++) {
      const m = randomMove(chess, r);
      chess.move(m);
      moves.push(m.lan);
    }
    this.chess = chess;
    const head = base ? `position fen ${base}` : 'position startpos';
    this.counts.position++;
    this.send(moves.length ? `${head} moves ${moves.join(' ')}` : head);
  }

  clockArgs() {
    const r = this.rnd;
    const w = r.weighted([[1, r.int(1, 60)], [3, r.int(60, 600)], [2, r.int(600, 3000)]]);
    const b = r.int(1, 3000);
    let text = `wtime ${w} btime ${b}`;
    const inc = r.chance(0.5) ? r.int(0, 100) : 0;
    if (inc || r.chance(0.3)) text += ` winc ${inc} binc ${inc}`;
    if (r.chance(0.25)) text += ` movestogo ${r.int(1, 40)}`;
    const own = this.chess.turn() === 'w' ? w : b;
    return { text, own };
  }

  sendGo() {
    const r = this.rnd;
    const forms = [[4, 'depth'], [4, 'movetime'], [6, 'clock'], [2, 'infinite'], [1, 'plain'], [1, 'nodes'], [1, 'mate']];
    if (this.ponderOn) forms.push([5, 'ponder']);
    const form = r.weighted(forms);
    let line;
    let limitMs = null;
    let strict = false;
    switch (form) {
      case 'depth': line = `go depth ${r.int(1, 5)}`; break;
      case 'movetime': limitMs = r.int(1, 100); line = `go movetime ${limitMs}`; break;
      case 'clock': {
        const c = this.clockArgs();
        line = `go ${c.text}`;
        limitMs = c.own;
        break;
      }
      case 'ponder': {
        const c = this.clockArgs();
        line = `go ponder ${c.text}`;
        limitMs = c.own; // from "ponderhit" on
        strict = true;
        break;
      }
      case 'infinite': line = 'go infinite'; strict = true; break;
      case 'plain': line = 'go'; break;
      case 'nodes': line = `go nodes ${r.int(1, 20000)}`; break;
      case 'mate': line = `go mate ${r.int(1, 3)}`; break;
      default: throw new Error(form);
    }
    this.counts.go[form] = (this.counts.go[form] || 0) + 1;
    const position = new Chess(this.chess.fen());
    this.search = { form, sentAt: this.send(line), limitMs, strict, stopSentAt: null, ponderhitSentAt: null, position };
  }

  sendSetoption() {
    const choices = this.options;
    if (choices.length === 0) return;
    const o = this.rnd.pick(choices);
    this.counts.setoption++;
    if (o.button) {
      this.send(`setoption name ${o.name}`);
      return;
    }
    const value = o.values();
    if (o.name === 'Ponder') this.ponderOn = value === 'true';
    this.send(`setoption name ${o.name} value ${value}`);
  }

  async sendQuit() {
    this.counts.quit++;
    this.quitting = this.send('quit');
    const ended = await this.until(() => !this.engine.alive, this.cfg.grace);
    if (!ended) {
      this.fault('quit-hang', `still running ${this.cfg.grace} ms after "quit"${this.search ? ` during a "go ${this.search.form}" search` : ''}`);
      await this.engine.kill();
    } else if (this.engine.exit.signal || this.engine.exit.code !== 0) {
      this.fault('quit-status', `"quit" ended the engine abnormally: ${this.engine.describeExit()}`);
    }
    if (this.search) this.counts.quitUnanswered++; // "quit" may end a search without an answer
  }

  // One step: a command that fits the state, then a random pause.
  async step() {
    const r = this.rnd;
    if (this.search) {
      const s = this.search;
      const canHit = s.form === 'ponder' && s.ponderhitSentAt === null && s.stopSentAt === null;
      const action = r.weighted([
        [6, 'wait'], [3, 'stop'], [3, 'isready'], [canHit ? 4 : 0, 'ponderhit'], [0.05, 'quit'],
      ]);
      if (action === 'wait') {
        // let it run; an unlimited search gets "stop" sooner or later
        await this.until(() => this.search !== s, r.int(0, s.limitMs === null ? 150 : 400));
      } else if (action === 'stop') this.sendStop();
      else if (action === 'isready') this.sendReady();
      else if (action === 'ponderhit') {
        s.ponderhitSentAt = performance.now();
        this.counts.ponderhit++;
        this.send('ponderhit');
      } else return this.quitAndRestart();
    } else {
      const action = r.weighted([
        [10, 'go'], [6, 'position'], [3, 'isready'], [2, 'setoption'], [1.5, 'ucinewgame'], [0.5, 'stop'], [0.15, 'quit'],
      ]);
      if (action === 'go') {
        if (this.chessReadyForGo) this.sendGo();
        else this.randomPosition();
        this.chessReadyForGo = true;
      } else if (action === 'position') {
        this.randomPosition();
        this.chessReadyForGo = true;
      } else if (action === 'isready') this.sendReady();
      else if (action === 'setoption') this.sendSetoption();
      else if (action === 'ucinewgame') {
        this.counts.ucinewgame++;
        this.send('ucinewgame');
        if (r.chance(0.7)) this.sendReady();
      } else if (action === 'stop') this.sendStop();
      else return this.quitAndRestart();
    }
    const pause = r.weighted([[4, 0], [4, r.int(1, 5)], [2, r.int(5, 40)]]);
    if (pause) await sleep(pause);
    await this.watchdog();
  }

  async quitAndRestart() {
    await this.sendQuit();
    await this.start();
    this.chessReadyForGo = false;
  }

  // Ends the run: stop a running search, collect what is owed, quit.
  async finish() {
    if (this.search) this.sendStop();
    this.sendReady();
    const done = await this.until(() => !this.search && this.readyQueue.length === 0, this.cfg.grace);
    if (!done) await this.watchdog();
    if (!done && this.search) this.fault('no-bestmove', `no "bestmove" after the final "stop" in a "go ${this.search.form}" search`);
    if (this.engine.alive) await this.sendQuit();
  }

  async run() {
    await this.start();
    this.chessReadyForGo = false;
    const end = this.t00 + this.cfg.seconds * 1000;
    while (this.counts.commands < this.cfg.commands && performance.now() < end) {
      await this.step();
      if (!this.engine.alive) {
        // a crash was reported by onExit; go on with a new process
        await this.start();
        this.chessReadyForGo = false;
      }
    }
    await this.finish();
    if (this.logStream) await new Promise((r) => this.logStream.end(r));
  }

  report() {
    const quantiles = (list) => {
      const lat = list.slice().sort((a, b) => a - b);
      const q = (p) => (lat.length ? lat[Math.min(lat.length - 1, Math.floor(p * lat.length))].toFixed(1) : '-');
      return `median ${q(0.5)}, 99% ${q(0.99)}, max ${q(1)}`;
    };
    const go = Object.entries(this.counts.go).map(([k, v]) => `${k} ${v}`).join(', ');
    const searches = Object.values(this.counts.go).reduce((a, b) => a + b, 0);
    const c = this.counts;
    const lines = [
      `stress: seed ${this.cfg.seed}, ${c.commands} commands in ${((performance.now() - this.t00) / 1000).toFixed(1)} s, engine started ${c.starts} times`,
      `searches ${searches} (${go}), bestmoves ${c.bestmove}, searches ended by quit without an answer ${c.quitUnanswered}, stop ${c.stop} (+${c.stopIdle} with no search), ponderhit ${c.ponderhit}`,
      `isready ${c.isready}, readyok ${c.readyok}; readyok latency ms during a search (${this.readyLatencies.length}): ${quantiles(this.readyLatencies)}; when idle: ${quantiles(this.idleReadyLatencies)}`,
      `position ${c.position}, setoption ${c.setoption}, ucinewgame ${c.ucinewgame}, quit ${c.quit}`,
      `faults ${this.faults.length}`,
    ];
    const byKind = {};
    for (const f of this.faults) byKind[f.kind] = (byKind[f.kind] || 0) + 1;
    if (this.faults.length) lines.push(`faults by kind: ${Object.entries(byKind).map(([k, v]) => `${k} ${v}`).join(', ')}`);
    for (const f of this.faults.slice(0, 10)) {
      lines.push(`fault ${f.kind} at command ${f.atCommand}: ${f.detail}`);
      for (const l of f.context) lines.push(`    ${l}`);
    }
    process.stdout.write(lines.join('\n') + '\n');
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A random legal move, looking at one piece's moves at a time: chess.js's
// whole verbose move list costs milliseconds, which would stall this loop.
function randomMove(chess, r) {
  const squares = [];
  for (const row of chess.board()) for (const sq of row) if (sq && sq.color === chess.turn()) squares.push(sq.square);
  while (squares.length) {
    const i = r.int(0, squares.length - 1);
    const moves = chess.moves({ square: squares[i], verbose: true });
    if (moves.length) return r.pick(moves);
    squares.splice(i, 1);
  }
  return null;
}

function isLegalUci(chess, uci) {
  if (!/^[a-h][1-8][a-h][1-8][qrbn]?$/.test(uci)) return false;
  try {
    const m = chess.move({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci[4] });
    chess.undo();
    return m.lan === uci;
  } catch (e) {
    return false;
  }
}

async function main() {
  const cfg = parseArgs(process.argv.slice(2));
  const s = new Stress(cfg);
  try {
    await s.run();
  } catch (e) {
    process.stderr.write(`stress: ${e.message}\n`);
    await s.engine.kill();
    process.exit(2);
  }
  // an "isready" during a search must be answered at once; when idle the
  // engine may first finish work such as clearing its table
  const slow = s.readyLatencies.filter((x) => x > cfg.readyMs).length;
  if (slow) s.fault('slow-readyok', `${slow} "readyok" answers during a search took longer than ${cfg.readyMs} ms`);
  s.report();
  process.exit(s.faults.length ? 1 : 0);
}

main();
