#!/usr/bin/env node
// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// Plays games between two UCI engines with real clocks and chess.js as the
// referee (with Chess960 castling handled around it, see referee.js), and
// writes PGN plus a summary. Run with --help for the options.

const fs = require('fs');
const { performance, monitorEventLoopDelay } = require('perf_hooks');
// chess.js referees every game (referee.js); without it say how to get it,
// not a stack trace.
try {
  require.resolve('chess.js');
} catch (e) {
  if (e.code !== 'MODULE_NOT_FOUND') throw e;
  process.stderr.write('match.js needs chess.js, which is not installed. Install it with\n' +
    '  npm ci --prefix tools/match\n' +
    'or run tools/install-deps (it installs everything the tests need).\n');
  process.exit(2);
}
const { Referee, chess960StartFen } = require('./referee');
const { UciEngine, splitCommand } = require('./uci');
const { parseSprt, sprtStatus, pentanomialElo } = require('./sprt');

const USAGE = `usage: node tools/match/match.js --engine KEY=VALUE... --engine KEY=VALUE... [options]

The first --engine is A (the engine under test), the second is B. Engine keys:
  cmd=PATH            program to run (required); the rest of a quoted command
                      line after the program becomes its arguments
  arg=WORD            one more argument (repeatable)
  name=NAME           name in the PGN and the summary (default: program name)
  option.NAME=VALUE   "setoption name NAME value VALUE" after "uciok" (repeatable)
  ponder              think on the opponent's time: "go ponder" on the expected
                      reply, then "ponderhit" or "stop"; also sets option Ponder=true
  nodes=N             a node limit per move: every "go" of this engine starts with
                      "nodes N" (the clock words follow; the first limit ends the move)
  dir=PATH            working directory

Options:
  --games N           number of games (default 2); colours alternate, A is White in game 1;
                      with --sprt the most games the test may take
  --tc BASE+INC       clock in milliseconds, e.g. 2000+50 (default 10000+100)
  --moves N           N moves per control: "movestogo" is sent and BASE is added
                      to a side's clock after every N of its moves
  --openings FILE     one opening a line: UCI or SAN moves from the start position,
                      a FEN, or "fen FEN moves ..."; each is played twice, colours swapped
  --chess960          Chess960 games: both engines get option UCI_Chess960=true, castling
                      is the king taking its own rook ("e1h1"), and an opening line may
                      also be a start-position number 0-959 ("518", "12 moves e2e4");
                      FEN castling fields may be KQkq, Shredder (HAha) or X-FEN letters.
                      Needs --openings
  --draw-after N      adjudicate a draw after N moves by each side (default: off)
  --resign movecount=N,score=CP
                      adjudicate a loss when both engines' scores (their last "info
                      ... score" before each bestmove) say the same side is lost by
                      at least CP centipawns, or is being mated, for N consecutive
                      moves of each engine
  --draw movenumber=M,movecount=N,score=CP
                      adjudicate a draw once M moves of each side have been played
                      (the opening's included) and both engines' scores have stayed
                      within -CP..CP for N consecutive moves of each engine
  --sprt elo0=E0,elo1=E1[,alpha=A,beta=B]
                      a sequential probability ratio test (pentanomial GSPRT,
                      logistic Elo; alpha and beta default to 0.05): game pairs (one
                      opening, colours swapped, one worker) are played until the
                      log-likelihood ratio crosses ln(B/(1-A)) (H0: elo = E0 accepted)
                      or ln((1-B)/A) (H1: elo = E1 accepted), or --games is reached;
                      a line after each pair shows the test. Games in flight when it
                      stops are abandoned (their engines are told "stop") and not counted
  --margin MS         time-forfeit margin: a move that takes more than the remaining
                      clock plus MS loses on time (default 25)
  --grace MS          an engine that sends no bestmove within the remaining clock
                      plus MS has hung and loses (default 5000)
  --concurrency N     games (with --sprt: game pairs) played at once, each with a
                      pair of engine processes of its own (default 1)
  --pgn FILE          write the games as PGN
  --summary FILE      write the summary as JSON
  --log FILE          write every line sent and received, with times
  --fail-on LIST      comma-separated incident kinds that make the exit status 1
                      when they happen to engine A: forfeit, illegal, crash, hang,
                      ponder (a ponder search answered before "ponderhit"/"stop"),
                      or "none" (default: forfeit,illegal,crash,hang,ponder)
  --fail-both         apply --fail-on to engine B as well
  --quiet             print only the summary

Exit status: 0, or 1 when a --fail-on incident happened, or 2 on a usage error
or an engine that cannot be started.`;

const FAIL_KINDS = ['forfeit', 'illegal', 'crash', 'hang', 'ponder'];
const HANDSHAKE_MS = 10000;

function die(message) {
  process.stderr.write(`match: ${message}\n`);
  process.exit(2);
}

// ---------------------------------------------------------------- arguments

function parseEngine(words) {
  const spec = { cmd: null, args: [], name: null, options: [], ponder: false, dir: null, nodes: 0 };
  for (const w of words) {
    const eq = w.indexOf('=');
    const key = eq < 0 ? w : w.slice(0, eq);
    const value = eq < 0 ? null : w.slice(eq + 1);
    if (key === 'ponder' && value === null) spec.ponder = true;
    else if (key === 'cmd' && value) {
      const parts = splitCommand(value);
      spec.cmd = parts[0];
      spec.args.push(...parts.slice(1));
    } else if (key === 'arg' && value !== null) spec.args.push(value);
    else if (key === 'name' && value) spec.name = value;
    else if (key === 'dir' && value) spec.dir = value;
    else if (key === 'nodes' && /^[1-9]\d*$/.test(value || '')) spec.nodes = Number(value);
    else if (key.startsWith('option.') && value !== null) spec.options.push([key.slice(7), value]);
    else die(`bad engine setting '${w}'`);
  }
  if (!spec.cmd) die('an engine needs cmd=PATH');
  if (!spec.name) spec.name = spec.cmd.split('/').pop();
  if (spec.ponder && !spec.options.some(([n]) => n === 'Ponder')) spec.options.push(['Ponder', 'true']);
  return spec;
}

function parseArgs(argv) {
  const cfg = {
    engines: [],
    games: 2,
    base: 10000,
    inc: 100,
    moves: 0,
    openings: null,
    chess960: false,
    drawAfter: 0,
    resign: null,
    drawAdjudication: null,
    sprt: null,
    margin: 25,
    grace: 5000,
    concurrency: 1,
    pgn: null,
    summary: null,
    log: null,
    failOn: new Set(FAIL_KINDS),
    failBoth: false,
    quiet: false,
  };
  const int = (text, what) => {
    if (!/^\d+$/.test(text || '')) die(`${what} needs a whole number, got '${text}'`);
    return Number(text);
  };
  // "key=N,key=N" with exactly the keys given
  const fields = (text, what, keys) => {
    const out = {};
    for (const part of (text || '').split(',')) {
      const m = /^(\w+)=(\d+)$/.exec(part.trim());
      if (!m || !keys.includes(m[1])) die(`${what} takes ${keys.map((k) => `${k}=N`).join(',')}, got '${text}'`);
      out[m[1]] = Number(m[2]);
    }
    for (const k of keys) if (out[k] === undefined) die(`${what} needs ${k}=N`);
    return out;
  };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    const next = () => {
      if (i + 1 >= argv.length) die(`${a} needs a value`);
      return argv[++i];
    };
    switch (a) {
      case '--engine': {
        const words = [];
        while (i + 1 < argv.length && !argv[i + 1].startsWith('--')) words.push(argv[++i]);
        cfg.engines.push(parseEngine(words));
        break;
      }
      case '--games': cfg.games = int(next(), a); break;
      case '--tc': {
        const m = /^(\d+)(?:\+(\d+))?$/.exec(next());
        if (!m) die('--tc needs BASE+INC in milliseconds, e.g. 2000+50');
        cfg.base = Number(m[1]);
        cfg.inc = Number(m[2] || 0);
        if (cfg.base <= 0) die('--tc needs a base above 0');
        break;
      }
      case '--moves': cfg.moves = int(next(), a); break;
      case '--openings': cfg.openings = next(); break;
      case '--chess960': cfg.chess960 = true; break;
      case '--draw-after': cfg.drawAfter = int(next(), a); break;
      case '--resign': {
        cfg.resign = fields(next(), a, ['movecount', 'score']);
        if (cfg.resign.movecount < 1) die('--resign needs movecount of at least 1');
        break;
      }
      case '--draw': {
        cfg.drawAdjudication = fields(next(), a, ['movenumber', 'movecount', 'score']);
        if (cfg.drawAdjudication.movecount < 1) die('--draw needs movecount of at least 1');
        break;
      }
      case '--sprt':
        try {
          cfg.sprt = parseSprt(next());
        } catch (e) {
          die(e.message);
        }
        break;
      case '--margin': cfg.margin = int(next(), a); break;
      case '--grace': cfg.grace = int(next(), a); break;
      case '--concurrency': cfg.concurrency = Math.max(1, int(next(), a)); break;
      case '--pgn': cfg.pgn = next(); break;
      case '--summary': cfg.summary = next(); break;
      case '--log': cfg.log = next(); break;
      case '--fail-on': {
        const list = next();
        cfg.failOn = new Set();
        if (list !== 'none') {
          for (const k of list.split(',')) {
            if (!FAIL_KINDS.includes(k)) die(`unknown incident kind '${k}'`);
            cfg.failOn.add(k);
          }
        }
        break;
      }
      case '--fail-both': cfg.failBoth = true; break;
      case '--quiet': cfg.quiet = true; break;
      case '--help': case '-h':
        process.stdout.write(USAGE + '\n');
        process.exit(0);
        break;
      default: die(`unknown argument '${a}'\n${USAGE}`);
    }
  }
  if (cfg.engines.length !== 2) die('give exactly two --engine settings (A first, then B)');
  if (cfg.sprt && cfg.games < 2) die('--sprt needs --games of at least 2 (one pair)');
  if (cfg.chess960) {
    if (!cfg.openings) die('--chess960 needs --openings (start-position numbers or FENs)');
    for (const e of cfg.engines) e.options.unshift(['UCI_Chess960', 'true']);
  }
  if (cfg.engines[0].name === cfg.engines[1].name) {
    cfg.engines[0].name += ' (A)';
    cfg.engines[1].name += ' (B)';
  }
  return cfg;
}

// An opening: a start FEN (null for the standard start) and moves in UCI text.
function loadOpenings(file, chess960 = false) {
  const openings = [];
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  lines.forEach((raw, n) => {
    const line = raw.replace(/[#;].*$/, '').trim();
    if (!line) return;
    let fen = null;
    let moveText = line;
    const fenMoves = /^fen\s+(.*?)(?:\s+moves\s+(.*))?$/.exec(line);
    const numbered = /^(\d+)(?:\s+moves\s+(.*))?$/.exec(line);
    if (numbered) {
      if (!chess960) die(`${file}:${n + 1}: a start-position number needs --chess960`);
      if (Number(numbered[1]) > 959) die(`${file}:${n + 1}: Chess960 start positions are numbered 0 to 959`);
      fen = chess960StartFen(Number(numbered[1]));
      moveText = numbered[2] || '';
    } else if (fenMoves) {
      fen = fenMoves[1];
      moveText = fenMoves[2] || '';
    } else if (line.includes('/')) {
      const fields = line.split(/\s+/);
      fen = fields.slice(0, 4).join(' ') + (fields.length >= 6 && /^\d+$/.test(fields[4]) ? ` ${fields[4]} ${fields[5]}` : ' 0 1');
      moveText = '';
    }
    if (chess960 && !fen) fen = chess960StartFen(518);
    let chess;
    try {
      chess = new Referee(fen, chess960);
    } catch (e) {
      die(`${file}:${n + 1}: bad FEN: ${e.message}`);
    }
    const moves = [];
    for (const word of moveText.split(/\s+/).filter((w) => w && !/^\d+\.+$/.test(w))) {
      const text = word.replace(/^\d+\.+/, '');
      const legal = chess.legalMoves();
      const m = legal.find((x) => x.lan === text) || legal.find((x) => x.san === text || x.san.replace(/[+#]$/, '') === text.replace(/[+#!?]+$/, ''));
      if (!m) die(`${file}:${n + 1}: '${word}' is not a legal move here`);
      chess.playUci(m.lan);
      moves.push(m.lan);
    }
    if (chess.isGameOver()) die(`${file}:${n + 1}: the opening ends the game`);
    openings.push({ fen, moves });
  });
  if (openings.length === 0) die(`${file}: no openings`);
  return openings;
}

// ---------------------------------------------------------------- statistics

function newStats() {
  return {
    moves: 0, shareSum: 0, msSum: 0, minRemaining: Infinity,
    forfeit: 0, illegal: 0, crash: 0, hang: 0, ponder: 0,
    ponderHits: 0, ponderMisses: 0,
  };
}

function eloFromScore(s) {
  if (s <= 0) return -Infinity;
  if (s >= 1) return Infinity;
  return -400 * Math.log10(1 / s - 1);
}

// Elo difference of A over B and the half-width of its 95% interval, from the
// per-game score variance (normal approximation).
function eloEstimate(w, d, l) {
  const n = w + d + l;
  if (n === 0) return { elo: 0, error: Infinity, score: 0 };
  const s = (w + d / 2) / n;
  const variance = (w * (1 - s) ** 2 + d * (0.5 - s) ** 2 + l * s ** 2) / n;
  const se = Math.sqrt(variance / n);
  const lo = eloFromScore(s - 1.96 * se);
  const hi = eloFromScore(s + 1.96 * se);
  return { elo: eloFromScore(s), error: (hi - lo) / 2, score: s };
}

function fmtElo(x) {
  if (x === Infinity) return '+inf';
  if (x === -Infinity) return '-inf';
  if (Number.isNaN(x)) return 'nan';
  return (x >= 0 ? '+' : '') + x.toFixed(1);
}

// ---------------------------------------------------------------- players

// One engine process and what the runner knows about its current search.
class Player {
  constructor(spec, role, log) {
    this.spec = spec;
    this.role = role; // 'A' or 'B'
    this.engine = new UciEngine(spec, log);
    this.lastInfo = null;
    this.engine.onInfo = (line) => this.noteInfo(line);
    this.pondering = null; // { expected, early } while a ponder search runs
  }

  noteInfo(line) {
    if (!line.startsWith('info ')) return;
    const multipv = /\bmultipv (\d+)/.exec(line);
    if (multipv && multipv[1] !== '1') return;
    const depth = /\bdepth (\d+)/.exec(line);
    const score = /\bscore (cp|mate) (-?\d+)/.exec(line);
    if (depth && score) this.lastInfo = { depth: Number(depth[1]), kind: score[1], value: Number(score[2]) };
  }

  // Starts the process and does the handshake; throws with a reason on failure.
  async start() {
    this.engine.start();
    this.engine.send('uci');
    const ok = await this.engine.waitFor((l) => l === 'uciok' || l.startsWith('uciok '), HANDSHAKE_MS);
    if (!ok.line) throw new Error(`${this.spec.name}: no "uciok" (${ok.exit ? this.engine.describeExit() : 'timeout'})`);
    for (const [name, value] of this.spec.options) this.engine.send(`setoption name ${name} value ${value}`);
    await this.ready('after the options');
  }

  async ready(when) {
    this.engine.send('isready');
    const r = await this.engine.waitFor((l) => l === 'readyok', HANDSHAKE_MS);
    if (!r.line) throw new Error(`${this.spec.name}: no "readyok" ${when} (${r.exit ? this.engine.describeExit() : 'timeout'})`);
  }

  async ensureRunning() {
    if (!this.engine.alive) await this.start();
  }
}

const isBestmove = (l) => l === 'bestmove' || l.startsWith('bestmove ');

function parseBestmove(line) {
  const m = /^bestmove\s+(\S+)(?:\s+ponder\s+(\S+))?/.exec(line);
  return m ? { move: m[1], ponder: m[2] || null } : null;
}

// ---------------------------------------------------------------- one game

// A mate score, as centipawns for the adjudication rules.
const MATE_CP = 100000;

class Game {
  // control: { stop } shared by the match; stop set means abandon the game.
  constructor(cfg, index, opening, white, black, stats, control = { stop: false }) {
    this.cfg = cfg;
    this.control = control;
    this.thinking = null; // the player whose bestmove the game waits for
    this.index = index;
    this.opening = opening;
    this.players = { w: white, b: black };
    this.stats = stats; // by role
    this.chess = new Referee(opening.fen, cfg.chess960);
    this.startFen = this.chess.fen();
    this.uciMoves = [];
    this.sans = [];
    this.comments = [];
    this.scores = []; // per ply, White's view in cp (a mate as +-MATE_CP), null without one
    this.clock = { w: cfg.base, b: cfg.base };
    this.movesMade = { w: 0, b: 0 };
    this.result = null; // { result, termination, reason, kind, loser }
    this.incidents = [];
  }

  colourName(c) { return c === 'w' ? 'White' : 'Black'; }

  positionCommand(extra) {
    const moves = extra ? [...this.uciMoves, ...extra] : this.uciMoves;
    const base = this.opening.fen ? `position fen ${this.startFen}` : 'position startpos';
    return moves.length ? `${base} moves ${moves.join(' ')}` : base;
  }

  goArgs(colour) {
    const c = this.clock;
    const nodes = this.players[colour].spec.nodes;
    let args = `${nodes ? `nodes ${nodes} ` : ''}wtime ${Math.max(0, Math.round(c.w))} btime ${Math.max(0, Math.round(c.b))} winc ${this.cfg.inc} binc ${this.cfg.inc}`;
    if (this.cfg.moves > 0) args += ` movestogo ${this.cfg.moves - (this.movesMade[colour] % this.cfg.moves)}`;
    return args;
  }

  // Ends the game with a loss for the given colour.
  lose(colour, kind, termination, reason) {
    const player = this.players[colour];
    this.stats[player.role][kind] = (this.stats[player.role][kind] || 0) + 1;
    this.incidents.push({ role: player.role, kind, game: this.index + 1, detail: reason });
    this.result = { result: colour === 'w' ? '0-1' : '1-0', termination, reason, kind };
  }

  draw(kind, termination, reason) {
    this.result = { result: '1/2-1/2', termination, reason, kind };
  }

  checkRules() {
    const c = this.chess;
    if (c.isCheckmate()) {
      const winner = c.turn() === 'w' ? 'b' : 'w';
      this.result = { result: winner === 'w' ? '1-0' : '0-1', termination: 'normal', reason: `${this.colourName(winner)} mates`, kind: 'checkmate' };
    } else if (c.isStalemate()) this.draw('stalemate', 'normal', 'stalemate');
    else if (c.isInsufficientMaterial()) this.draw('insufficient', 'normal', 'insufficient material');
    else if (c.isThreefoldRepetition()) this.draw('repetition', 'normal', 'threefold repetition');
    else if (c.isDrawByFiftyMoves()) this.draw('fifty', 'normal', 'fifty-move rule');
    else if (this.cfg.drawAfter > 0 && this.movesMade.w >= this.cfg.drawAfter && this.movesMade.b >= this.cfg.drawAfter)
      this.draw('adjudication', 'adjudication', `draw by adjudication after ${this.cfg.drawAfter} moves`);
    else this.checkScores();
    return this.result !== null;
  }

  // The score adjudications: the last movecount moves of each side (the last
  // 2 movecount plies), every one with a score.
  checkScores() {
    const last = (count) => {
      if (this.scores.length < 2 * count) return null;
      const tail = this.scores.slice(-2 * count);
      return tail.every((v) => v !== null) ? tail : null;
    };
    const r = this.cfg.resign;
    const tail = r && last(r.movecount);
    if (tail) {
      let loser = null;
      if (tail.every((v) => v <= -r.score)) loser = 'w';
      else if (tail.every((v) => v >= r.score)) loser = 'b';
      if (loser) {
        const winner = loser === 'w' ? 'b' : 'w';
        this.result = {
          result: winner === 'w' ? '1-0' : '0-1', termination: 'adjudication', kind: 'resign',
          reason: `${this.colourName(loser)} (${this.players[loser].spec.name}) resigns by adjudication: both engines scored it lost by ${r.score} cp or more for ${r.movecount} move${r.movecount === 1 ? '' : 's'} each`,
        };
        return;
      }
    }
    const d = this.cfg.drawAdjudication;
    const drawTail = d && this.uciMoves.length >= 2 * d.movenumber && last(d.movecount);
    if (drawTail && drawTail.every((v) => Math.abs(v) <= d.score)) {
      this.draw('score-draw', 'adjudication', `draw by adjudication: both engines' scores within ${d.score} cp for ${d.movecount} move${d.movecount === 1 ? '' : 's'} each after move ${d.movenumber}`);
    }
  }

  // The mover's last reported score as White's view, or null.
  scoreOf(colour, info) {
    if (!info) return null;
    const v = info.kind === 'mate' ? (info.value > 0 ? MATE_CP : -MATE_CP) : info.value;
    return colour === 'w' ? v : -v;
  }

  // A crash of either engine at any moment loses the game for it.
  checkCrashes() {
    for (const colour of ['w', 'b']) {
      const p = this.players[colour];
      if (!p.engine.alive) {
        this.lose(colour, 'crash', 'abandoned', `${this.colourName(colour)} (${p.spec.name}) crashed: ${p.engine.describeExit()}`);
        return true;
      }
    }
    return false;
  }

  // Ends a ponder search that guessed wrong (or outlived the game): "stop",
  // then its bestmove. Returns false when the engine failed to answer.
  async cancelPonder(colour) {
    const p = this.players[colour];
    const pondering = p.pondering;
    p.pondering = null;
    if (!pondering || !p.engine.alive) return true;
    if (!pondering.early) pondering.early = p.engine.takeQueued(isBestmove);
    if (pondering.early) this.notePonderViolation(colour, pondering.early.line);
    p.engine.send('stop');
    if (pondering.early) return true;
    const r = await p.engine.waitFor(isBestmove, this.cfg.grace);
    if (r.line) return true;
    if (r.exit) {
      this.loseOrNote(colour, 'crash', `${this.colourName(colour)} (${p.spec.name}) crashed while pondering: ${p.engine.describeExit()}`);
      return false;
    }
    this.loseOrNote(colour, 'hang', `${this.colourName(colour)} (${p.spec.name}) sent no bestmove within ${this.cfg.grace} ms after "stop" during pondering`);
    await p.engine.kill();
    return false;
  }

  // A fault after the result was decided is counted but changes no result.
  loseOrNote(colour, kind, detail) {
    if (!this.result) {
      this.lose(colour, kind, 'abandoned', detail);
      return;
    }
    const p = this.players[colour];
    this.stats[p.role][kind]++;
    this.incidents.push({ role: p.role, kind, game: this.index + 1, detail });
  }

  notePonderViolation(colour, line) {
    const p = this.players[colour];
    this.stats[p.role].ponder++;
    this.incidents.push({ role: p.role, kind: 'ponder', game: this.index + 1, detail: `${p.spec.name} answered "${line}" while pondering, before "ponderhit" or "stop"` });
  }

  // Gets the side to move's bestmove; returns { line, elapsed } or null when
  // the game ended (crash, hang).
  async think(colour) {
    const p = this.players[colour];
    const st = this.stats[p.role];
    const lastMove = this.uciMoves[this.uciMoves.length - 1];
    let t0;
    if (p.pondering && p.pondering.expected === lastMove) {
      // the ponder search goes on as this move's search: keep its info lines
      const early = p.pondering.early || p.engine.takeQueued(isBestmove);
      p.pondering = null;
      st.ponderHits++;
      t0 = p.engine.send('ponderhit');
      if (early) {
        this.notePonderViolation(colour, early.line);
        return { line: early.line, elapsed: 0 };
      }
    } else {
      if (p.pondering) {
        st.ponderMisses++;
        if (!(await this.cancelPonder(colour))) return null;
      }
      p.lastInfo = null;
      p.engine.send(this.positionCommand());
      t0 = p.engine.send(`go ${this.goArgs(colour)}`);
    }
    this.thinking = p;
    if (this.control.stop) p.engine.send('stop');
    const r = await p.engine.waitFor(isBestmove, this.clock[colour] + this.cfg.grace);
    this.thinking = null;
    if (r.exit) {
      this.lose(colour, 'crash', 'abandoned', `${this.colourName(colour)} (${p.spec.name}) crashed while thinking: ${p.engine.describeExit()}`);
      return null;
    }
    if (r.timeout) {
      this.lose(colour, 'hang', 'abandoned', `${this.colourName(colour)} (${p.spec.name}) sent no bestmove within the remaining ${Math.round(this.clock[colour])} ms + ${this.cfg.grace} ms`);
      await p.engine.kill();
      return null;
    }
    return { line: r.line, elapsed: r.t - t0 };
  }

  async startPonder(colour, ponderMove) {
    const p = this.players[colour];
    if (!p.spec.ponder || !ponderMove || this.result) return;
    if (!this.chess.isLegalUci(ponderMove)) return;
    p.lastInfo = null;
    p.engine.send(this.positionCommand([ponderMove]));
    p.engine.send(`go ponder ${this.goArgs(colour)}`);
    p.pondering = { expected: ponderMove, early: null };
  }

  async play() {
    for (const colour of ['w', 'b']) {
      const p = this.players[colour];
      p.pondering = null;
      p.engine.send('ucinewgame');
      try {
        await p.ready('after "ucinewgame"');
      } catch (e) {
        if (p.engine.alive) {
          this.lose(colour, 'hang', 'abandoned', e.message);
          await p.engine.kill();
        } else this.lose(colour, 'crash', 'abandoned', `${p.spec.name} crashed: ${p.engine.describeExit()}`);
        return this.finish();
      }
    }
    for (const m of this.opening.moves) {
      this.sans.push(this.chess.playUci(m).san);
      this.uciMoves.push(m);
      this.comments.push('book');
      this.scores.push(null);
    }

    while (!this.checkRules() && !this.checkCrashes()) {
      if (this.control.stop) {
        this.abandon();
        break;
      }
      const colour = this.chess.turn();
      const p = this.players[colour];
      const st = this.stats[p.role];
      const answer = await this.think(colour);
      if (!answer) break;
      if (this.control.stop) {
        this.abandon();
        break;
      }
      const remaining = this.clock[colour];
      const { elapsed } = answer;
      st.moves++;
      st.msSum += elapsed;
      st.shareSum += elapsed / Math.max(1, remaining);
      st.minRemaining = Math.min(st.minRemaining, remaining - elapsed);
      if (elapsed > remaining + this.cfg.margin) {
        this.lose(colour, 'forfeit', 'time forfeit', `${this.colourName(colour)} (${p.spec.name}) lost on time: took ${elapsed.toFixed(1)} ms with ${Math.round(remaining)} ms left`);
        break;
      }
      this.clock[colour] = remaining - elapsed + this.cfg.inc;
      this.movesMade[colour]++;
      if (this.cfg.moves > 0 && this.movesMade[colour] % this.cfg.moves === 0) this.clock[colour] += this.cfg.base;

      const best = parseBestmove(answer.line);
      if (!best) {
        this.lose(colour, 'illegal', 'rules infraction', `${this.colourName(colour)} (${p.spec.name}) sent an unparsable line "${answer.line}"`);
        break;
      }
      const played = this.chess.playUci(best.move);
      if (!played) {
        this.lose(colour, 'illegal', 'rules infraction', `${this.colourName(colour)} (${p.spec.name}) played the illegal move "${best.move}" in ${this.chess.fen()}`);
        break;
      }
      this.sans.push(played.san);
      this.uciMoves.push(best.move);
      this.comments.push(this.moveComment(p.lastInfo, elapsed));
      this.scores.push(this.scoreOf(colour, p.lastInfo));
      if (this.checkRules()) break;
      await this.startPonder(colour, best.ponder);
    }
    return this.finish();
  }

  // The match stopped (an SPRT bound was crossed): the game has no result.
  abandon() {
    this.result = { result: '*', termination: 'unterminated', reason: 'abandoned: the match stopped', kind: 'stopped' };
  }

  // Asks the engine the game waits on for its move at once (the match stops).
  interrupt() {
    if (this.thinking) this.thinking.engine.send('stop');
  }

  moveComment(info, elapsed) {
    const secs = `${(elapsed / 1000).toFixed(3)}s`;
    if (!info) return secs;
    const score = info.kind === 'mate'
      ? `${info.value >= 0 ? '+' : '-'}M${Math.abs(info.value)}`
      : `${info.value >= 0 ? '+' : ''}${(info.value / 100).toFixed(2)}`;
    return `${score}/${info.depth} ${secs}`;
  }

  async finish() {
    for (const colour of ['w', 'b']) await this.cancelPonder(colour);
    return this.result;
  }

  pgn(round) {
    const d = new Date();
    const date = `${d.getUTCFullYear()}.${String(d.getUTCMonth() + 1).padStart(2, '0')}.${String(d.getUTCDate()).padStart(2, '0')}`;
    const tc = `${this.cfg.moves > 0 ? this.cfg.moves + '/' : ''}${this.cfg.base / 1000}+${this.cfg.inc / 1000}`;
    const headers = [
      ['Event', 'Veltrane match'], ['Site', 'local'], ['Date', date], ['Round', String(round)],
      ['White', this.players.w.spec.name], ['Black', this.players.b.spec.name], ['Result', this.result.result],
    ];
    if (this.cfg.chess960) headers.push(['Variant', 'Chess960']);
    if (this.opening.fen) headers.push(['SetUp', '1'], ['FEN', this.startFen]);
    headers.push(['TimeControl', tc], ['Termination', this.result.termination], ['TerminationReason', this.result.reason], ['PlyCount', String(this.uciMoves.length)]);
    const quote = (v) => v.replace(/\\/g, '\\\\').replace(/"/g, '\\"');
    const head = headers.map(([k, v]) => `[${k} "${quote(v)}"]`).join('\n');

    const fields = this.startFen.split(' ');
    let whiteToMove = fields[1] === 'w';
    let number = Number(fields[5]) || 1;
    const tokens = [];
    this.sans.forEach((san, i) => {
      if (whiteToMove) tokens.push(`${number}.`);
      else if (i === 0) tokens.push(`${number}...`);
      tokens.push(san);
      if (this.comments[i]) tokens.push(`{${this.comments[i].replace(/}/g, ')')}}`);
      if (!whiteToMove) number++;
      whiteToMove = !whiteToMove;
    });
    tokens.push(this.result.result);
    const lines = [];
    let line = '';
    for (const t of tokens) {
      if (line && line.length + 1 + t.length > 79) {
        lines.push(line);
        line = t;
      } else line = line ? `${line} ${t}` : t;
    }
    lines.push(line);
    return `${head}\n\n${lines.join('\n')}\n\n`;
  }
}

// ---------------------------------------------------------------- the match

async function runMatch(cfg) {
  const logStream = cfg.log ? fs.createWriteStream(cfg.log) : null;
  const t00 = performance.now();
  // The runner's own stalls count against the engines' clocks: measure them.
  const loopDelay = monitorEventLoopDelay({ resolution: 5 });
  loopDelay.enable();
  const log = logStream ? (text) => logStream.write(`${(performance.now() - t00).toFixed(1).padStart(10)} ${text}\n`) : null;
  const openings = cfg.openings ? loadOpenings(cfg.openings, cfg.chess960) : [{ fen: null, moves: [] }];
  const pgnStream = cfg.pgn ? fs.createWriteStream(cfg.pgn) : null;
  const stats = { A: newStats(), B: newStats() };
  const outcomes = new Array(cfg.games);
  const incidents = [];
  const score = { w: 0, d: 0, l: 0 }; // every finished game
  // Games 2k and 2k+1 are pair k (one opening, colours swapped). The
  // pentanomial counts take the complete pairs; with --sprt only those
  // completed before the test stopped, and the W/D/L of the summary is theirs.
  const pairGames = new Map(); // pair -> [A's score in its first game, in its second]
  const penta = [0, 0, 0, 0, 0];
  const counted = { w: 0, d: 0, l: 0, games: [] };
  let sprt = null;
  const control = { stop: false, games: new Set() };
  let abandoned = 0;
  let startupError = null;
  // The unit of work a worker takes: a game, or with --sprt a whole pair.
  const units = cfg.sprt ? Math.floor(cfg.games / 2) : cfg.games;
  const gamesOf = (unit) => (cfg.sprt ? [2 * unit, 2 * unit + 1] : [unit]);
  let next = 0;

  function stopMatch() {
    control.stop = true;
    for (const game of control.games) game.interrupt();
  }

  const pairs = (counts) => counts.reduce((x, y) => x + y, 0);

  function notePair(index, aScore) {
    const pair = Math.floor(index / 2);
    const entry = pairGames.get(pair) || [null, null];
    entry[index % 2] = aScore;
    pairGames.set(pair, entry);
    if (entry[0] === null || entry[1] === null) return;
    if (sprt && sprt.verdict) return; // the test has ended: later pairs do not count
    penta[Math.round((entry[0] + entry[1]) * 2)]++;
    for (const [k, x] of entry.entries()) {
      if (x === 1) counted.w++;
      else if (x === 0) counted.l++;
      else counted.d++;
      counted.games.push(2 * pair + k);
    }
    if (!cfg.sprt) return;
    sprt = sprtStatus(penta, cfg.sprt);
    if (!cfg.quiet) {
      const pairs = penta.reduce((x, y) => x + y, 0);
      const est = pentanomialElo(penta);
      process.stdout.write(`sprt: ${pairs} pairs (${2 * pairs} games), W/D/L ${counted.w}/${counted.d}/${counted.l}, pentanomial ${penta.join('/')}, ` +
        `elo ${fmtElo(est.elo)} +/- ${fmtError(est.error)}, LLR ${sprt.llr.toFixed(2)} [${sprt.lower.toFixed(2)}, ${sprt.upper.toFixed(2)}]` +
        `${sprt.verdict ? ` ${sprt.verdict} accepted` : ''}\n`);
    }
    if (sprt.verdict) {
      if (log) log(`match: ${sprt.verdict} accepted after ${pairs(penta)} pairs (LLR ${sprt.llr.toFixed(3)}): the games in flight are abandoned`);
      stopMatch();
    }
  }

  async function worker() {
    const a = new Player(cfg.engines[0], 'A', log);
    const b = new Player(cfg.engines[1], 'B', log);
    try {
      while (next < units && !startupError && !control.stop) {
        for (const index of gamesOf(next++)) {
          if (startupError || control.stop) break;
          try {
            await a.ensureRunning();
            await b.ensureRunning();
          } catch (e) {
            startupError = e.message;
            break;
          }
          const aWhite = index % 2 === 0;
          const opening = openings[Math.floor(index / 2) % openings.length];
          const game = new Game(cfg, index, opening, aWhite ? a : b, aWhite ? b : a, stats, control);
          control.games.add(game);
          const res = await game.play();
          control.games.delete(game);
          if (log) log(`match: game ${index + 1} ${res.result} (${res.reason})`);
          incidents.push(...game.incidents);
          if (res.kind === 'stopped') {
            abandoned++;
            continue;
          }
          const aScore = res.result === '1/2-1/2' ? 0.5 : (res.result === '1-0') === aWhite ? 1 : 0;
          if (aScore === 1) score.w++;
          else if (aScore === 0) score.l++;
          else score.d++;
          outcomes[index] = { game: index + 1, white: game.players.w.spec.name, black: game.players.b.spec.name, result: res.result, kind: res.kind, reason: res.reason, plies: game.uciMoves.length };
          if (pgnStream) pgnStream.write(game.pgn(index + 1));
          if (!cfg.quiet) {
            process.stdout.write(`game ${index + 1}/${cfg.games}: ${outcomes[index].white} - ${outcomes[index].black} ${res.result} (${res.reason}, ${game.uciMoves.length} plies)  score ${score.w}-${score.d}-${score.l}\n`);
          }
          notePair(index, aScore);
        }
      }
    } finally {
      for (const p of [a, b]) {
        if (!p.engine.alive) continue; // its end was dealt with in its game
        const exit = await p.engine.quit();
        if (exit && exit.killed) {
          stats[p.role].hang++;
          incidents.push({ role: p.role, kind: 'hang', game: null, detail: `${p.spec.name} did not end within 3 s after "quit"` });
        } else if (exit && (exit.signal || exit.code !== 0)) {
          stats[p.role].crash++;
          incidents.push({ role: p.role, kind: 'crash', game: null, detail: `${p.spec.name} ${p.engine.describeExit()} after "quit"` });
        }
      }
    }
  }

  await Promise.all(Array.from({ length: Math.max(1, Math.min(cfg.concurrency, units)) }, () => worker()));
  if (pgnStream) await new Promise((r) => pgnStream.end(r));
  if (logStream) await new Promise((r) => logStream.end(r));
  loopDelay.disable();
  const runnerDelay = { maxMs: loopDelay.max / 1e6, p99Ms: loopDelay.percentile(99) / 1e6 };
  let finished = outcomes.filter(Boolean);
  let tally = score;
  let uncounted = 0;
  if (cfg.sprt) {
    // the test's games only: those of the pairs it counted
    const keep = new Set(counted.games);
    uncounted = finished.length - keep.size;
    finished = finished.filter((o) => keep.has(o.game - 1));
    tally = { w: counted.w, d: counted.d, l: counted.l };
    if (!sprt) sprt = sprtStatus(penta, cfg.sprt);
  }
  const terminations = {};
  for (const o of finished) terminations[o.kind] = (terminations[o.kind] || 0) + 1;
  return {
    stats, outcomes: finished, terminations, incidents, score: tally, penta, sprt, abandoned, uncounted,
    startupError, runnerDelay, seconds: (performance.now() - t00) / 1000,
  };
}

function summarize(cfg, run) {
  const { w, d, l } = run.score;
  const est = eloEstimate(w, d, l);
  const pentaEst = pentanomialElo(run.penta);
  const engineSummary = (role) => {
    const s = run.stats[role];
    return {
      name: cfg.engines[role === 'A' ? 0 : 1].name,
      moves: s.moves,
      averageClockShare: s.moves ? s.shareSum / s.moves : null,
      averageMoveMs: s.moves ? s.msSum / s.moves : null,
      minRemainingMs: s.moves ? s.minRemaining : null,
      forfeits: s.forfeit, illegalMoves: s.illegal, crashes: s.crash, hangs: s.hang, ponderViolations: s.ponder,
      ponderHits: s.ponderHits, ponderMisses: s.ponderMisses,
    };
  };
  const failing = run.incidents.filter((i) => cfg.failOn.has(i.kind) && (i.role === 'A' || cfg.failBoth));
  const summary = {
    games: run.outcomes.length,
    timeControl: { baseMs: cfg.base, incMs: cfg.inc, movesToGo: cfg.moves || null },
    score: { wins: w, draws: d, losses: l, points: w + d / 2, fraction: est.score },
    elo: { difference: est.elo, error95: est.error },
    pairs: run.penta.reduce((x, y) => x + y, 0),
    pentanomial: run.penta,
    eloPentanomial: { difference: pentaEst.elo, error95: pentaEst.error },
    A: engineSummary('A'),
    B: engineSummary('B'),
    terminations: run.terminations,
    incidents: run.incidents,
    startupError: run.startupError,
    runnerEventLoopDelay: run.runnerDelay,
    seconds: run.seconds,
    failed: failing.length > 0,
    outcomes: run.outcomes,
  };
  if (cfg.sprt) {
    const t = run.sprt;
    summary.sprt = {
      elo0: cfg.sprt.elo0, elo1: cfg.sprt.elo1, alpha: cfg.sprt.alpha, beta: cfg.sprt.beta,
      llr: t.llr, lowerBound: t.lower, upperBound: t.upper,
      verdict: t.verdict, result: t.verdict ? `${t.verdict} accepted` : 'inconclusive',
      method: 'GSPRT, pentanomial, logistic Elo, exact multinomial MLE',
      gamesAbandoned: run.abandoned, gamesUncounted: run.uncounted, maxGames: 2 * Math.floor(cfg.games / 2),
    };
  }
  return summary;
}

function fmtError(x) {
  return Number.isFinite(x) ? x.toFixed(1) : 'inf';
}

function printSummary(s) {
  const pct = (x) => (x === null ? '-' : `${(100 * x).toFixed(1)}%`);
  const ms = (x) => (x === null ? '-' : `${Math.round(x)} ms`);
  const lines = [
    `games ${s.games} in ${s.seconds.toFixed(1)} s, A = ${s.A.name}, B = ${s.B.name}`,
    `score of A: +${s.score.wins} =${s.score.draws} -${s.score.losses}  (${s.score.points}/${s.games}, ${pct(s.score.fraction)})`,
    `elo difference A - B: ${fmtElo(s.elo.difference)} +/- ${fmtError(s.elo.error95)} (95%)`,
  ];
  if (s.pairs > 0) {
    lines.push(`pentanomial (pairs of A scoring 0/0.5/1/1.5/2): ${s.pentanomial.join('/')} in ${s.pairs} pairs, ` +
      `elo ${fmtElo(s.eloPentanomial.difference)} +/- ${fmtError(s.eloPentanomial.error95)} (95%, pair variance)`);
  }
  if (s.sprt) {
    const t = s.sprt;
    const why = t.verdict === 'H1' ? `LLR ${t.llr.toFixed(2)} >= ${t.upperBound.toFixed(2)}`
      : t.verdict === 'H0' ? `LLR ${t.llr.toFixed(2)} <= ${t.lowerBound.toFixed(2)}`
        : `LLR ${t.llr.toFixed(2)} within [${t.lowerBound.toFixed(2)}, ${t.upperBound.toFixed(2)}] after ${s.games} of at most ${t.maxGames} games`;
    lines.push(`sprt elo0=${t.elo0} elo1=${t.elo1} alpha=${t.alpha} beta=${t.beta}: ${t.result} (${why})` +
      `${t.gamesAbandoned || t.gamesUncounted ? `; not counted: ${t.gamesAbandoned} games abandoned, ${t.gamesUncounted} finished in unfinished pairs` : ''}`);
  }
  lines.push(`terminations: ${Object.entries(s.terminations).map(([k, v]) => `${k} ${v}`).join(', ') || '-'}`);
  for (const role of ['A', 'B']) {
    const e = s[role];
    lines.push(`${role} ${e.name}: forfeits ${e.forfeits}, illegal ${e.illegalMoves}, crashes ${e.crashes}, hangs ${e.hangs}, ponder violations ${e.ponderViolations}; ` +
      `moves ${e.moves}, clock share per move ${pct(e.averageClockShare)}, average move ${ms(e.averageMoveMs)}, min remaining ${ms(e.minRemainingMs)}, ponder hits ${e.ponderHits}/${e.ponderHits + e.ponderMisses}`);
  }
  lines.push(`runner event-loop delay: 99% ${s.runnerEventLoopDelay.p99Ms.toFixed(1)} ms, max ${s.runnerEventLoopDelay.maxMs.toFixed(1)} ms (adds to the measured move times)`);
  for (const i of s.incidents) lines.push(`incident: ${i.role} ${i.kind}${i.game ? ` in game ${i.game}` : ''}: ${i.detail}`);
  if (s.startupError) lines.push(`engine start failed: ${s.startupError}`);
  process.stdout.write(lines.join('\n') + '\n');
}

async function main() {
  const cfg = parseArgs(process.argv.slice(2));
  const run = await runMatch(cfg);
  const summary = summarize(cfg, run);
  if (cfg.summary) {
    const json = JSON.stringify(summary, (k, v) => (typeof v === 'number' && !Number.isFinite(v) ? String(v) : v), 2);
    fs.writeFileSync(cfg.summary, json + '\n');
  }
  printSummary(summary);
  if (run.startupError) process.exit(2);
  process.exit(summary.failed ? 1 : 0);
}

if (require.main === module) {
  main().catch((e) => {
    process.stderr.write(`match: ${e.stack || e}\n`);
    process.exit(2);
  });
}

module.exports = { eloEstimate, parseBestmove, loadOpenings, splitCommand };
