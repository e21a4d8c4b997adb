// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// The referee's Chess960 castling around chess.js: the start-position
// numbering, the castling edge cases, rights that end, a stalemate that
// castling breaks, legal move lists equal to stockfish's along random games,
// and a short Chess960 match between two stockfish instances.
// Run: node --test tools/match/test/

const test = require('node:test');
const assert = require('node:assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');
const { Referee, chess960BackRank, chess960StartFen } = require('../referee');

const MATCH = path.join(__dirname, '..', 'match.js');
const STOCKFISH = ['/usr/games/stockfish', '/usr/bin/stockfish'].find((p) => fs.existsSync(p));
// CI must have the reference; elsewhere its tests are skipped with the reason.
const NO_STOCKFISH = !STOCKFISH && process.env.CI !== 'true' && 'stockfish is not installed';
const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'referee-test-'));

test('start positions by their standard number', () => {
  assert.strictEqual(chess960BackRank(0), 'bbqnnrkr');
  assert.strictEqual(chess960BackRank(1), 'bqnbnrkr');
  assert.strictEqual(chess960BackRank(518), 'rnbqkbnr');
  assert.strictEqual(chess960BackRank(959), 'rkrnnqbb');
  assert.strictEqual(chess960StartFen(518), 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w HAha - 0 1');
  const all = new Set();
  for (let n = 0; n < 960; n++) {
    const r = chess960BackRank(n);
    all.add(r);
    assert.match(r, /^[^k]*r[^k]*k[^k]*r[^k]*$/, `${n}: king between the rooks`);
    assert.notStrictEqual(r.indexOf('b') % 2, r.lastIndexOf('b') % 2, `${n}: bishops on both colours`);
  }
  assert.strictEqual(all.size, 960);
  assert.throws(() => chess960BackRank(960));
});

test('castling edge cases: adjacent pieces, a king that stays, pieces landing on each other, attacked and blocked paths', () => {
  const after = (fen, uci) => {
    const r = new Referee(fen, true);
    const m = r.playUci(uci);
    return m && `${m.san} ${r.fen()}`;
  };
  assert.strictEqual(after('4k3/8/8/8/8/8/8/RK6 w A - 0 1', 'b1a1'), 'O-O-O 4k3/8/8/8/8/8/8/2KR4 b - - 1 1');
  assert.strictEqual(after('4k3/8/8/8/8/8/8/6KR w H - 0 1', 'g1h1'), 'O-O 4k3/8/8/8/8/8/8/5RK1 b - - 1 1');
  assert.strictEqual(after('4k3/8/8/8/8/8/8/R2K4 w A - 0 1', 'd1a1'), 'O-O-O 4k3/8/8/8/8/8/8/2KR4 b - - 1 1');
  assert.strictEqual(after('4k1r1/8/8/8/8/8/8/4K3 b g - 0 1', 'e8g8'), 'O-O 5rk1/8/8/8/8/8/8/4K3 w - - 1 2');
  assert.strictEqual(after('1k6/8/8/8/8/8/8/4KR2 w F - 0 1', 'e1f1'), 'O-O 1k6/8/8/8/8/8/8/5RK1 b - - 1 1');
  assert.strictEqual(after('r3k3/8/8/8/8/8/8/4K2R w Kq - 0 1', 'e1h1'), 'O-O r3k3/8/8/8/8/8/8/5RK1 b a - 1 1');
  assert.strictEqual(after('5k2/8/8/8/8/8/8/4K2R w K - 0 1', 'e1h1'), 'O-O+ 5k2/8/8/8/8/8/8/5RK1 b - - 1 1');
  const legal = (fen, uci) => new Referee(fen, true).isLegalUci(uci);
  assert.strictEqual(legal('4k3/8/8/8/8/8/3r4/1K5R w H - 0 1', 'b1h1'), false); // crosses d1, attacked
  assert.strictEqual(legal('4k3/8/8/8/8/8/1r6/R4K2 w A - 0 1', 'f1a1'), true); // only the rook crosses b1
  assert.strictEqual(legal('4k3/8/8/8/8/8/6r1/1K5R w H - 0 1', 'b1h1'), false); // lands on an attacked square
  assert.strictEqual(legal('4k3/8/8/8/8/8/8/RN3K2 w A - 0 1', 'f1a1'), false); // the rook's path is blocked
  assert.strictEqual(legal('4k3/8/8/8/8/8/8/R2N1K2 w A - 0 1', 'f1a1'), false); // the king's path is blocked
  assert.strictEqual(legal('4k3/8/8/8/8/8/8/qRK5 w B - 0 1', 'c1b1'), false); // the rook hid the queen
  assert.strictEqual(legal('4k3/8/8/8/8/8/6r1/6KR w H - 0 1', 'g1h1'), false); // in check
  assert.strictEqual(legal('4k3/8/8/8/8/8/8/R3K2R w HA - 0 1', 'e1g1'), false); // the standard text is not castling here
  assert.strictEqual(new Referee('4k3/8/8/8/8/8/8/R3K2R w KQ - 0 1').isLegalUci('e1g1'), true); // but is in standard chess
  assert.throws(() => new Referee('4k3/8/8/8/8/8/8/4K3 w K - 0 1', true), /castling letter 'K'/);
});

test('rights end with king and rook moves and captures; castling breaks a stalemate', () => {
  const r = new Referee('1r2k1r1/8/8/8/8/8/8/RR2K2R w KBk - 0 1', true);
  assert.strictEqual(r.fen().split(' ')[2], 'HBg');
  assert.ok(r.playUci('b1b8'));
  assert.strictEqual(r.fen().split(' ')[2], 'Hg');
  assert.ok(r.playUci('e8e7'));
  assert.strictEqual(r.fen().split(' ')[2], 'H');
  assert.strictEqual(r.playUci('e1g1'), null);
  assert.strictEqual(r.fen().split(' ')[2], 'H');
  const only = new Referee('k4r2/8/8/8/8/7p/7P/6KR w H - 0 1', true);
  assert.deepStrictEqual(only.legalMoves(), [{ lan: 'g1h1', san: 'O-O' }]);
  assert.strictEqual(only.isStalemate(), false);
  assert.strictEqual(only.isGameOver(), false);
});

// Stockfish's legal moves ("go perft 1") for each FEN, in one run.
function stockfishMoves(fens) {
  const input = ['uci', 'setoption name UCI_Chess960 value true', ...fens.flatMap((f) => [`position fen ${f}`, 'go perft 1']), 'quit'].join('\n') + '\n';
  const r = spawnSync(STOCKFISH, [], { input, encoding: 'utf8', timeout: 120000 });
  const lists = [];
  let current = [];
  for (const line of r.stdout.split('\n')) {
    const m = /^([a-h][1-8][a-h][1-8][qrbn]?): \d+$/.exec(line.trim());
    if (m) current.push(m[1]);
    if (line.startsWith('Nodes searched')) {
      lists.push(current.sort());
      current = [];
    }
  }
  return lists;
}

test('legal moves equal stockfish\'s along random Chess960 games, castling whenever it can', { skip: NO_STOCKFISH }, () => {
  assert.ok(STOCKFISH, 'CI needs stockfish');
  let seed = 960;
  const random = (n) => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed % n;
  };
  const fens = [];
  const ours = [];
  let castlings = 0;
  for (let n = 0; n < 960; n += 41) {
    for (const form of ['shredder', 'kqkq']) {
      const start = chess960StartFen(n);
      const r = new Referee(form === 'kqkq' ? start.replace(/ [A-Ha-h]+ /, ' KQkq ') : start, true);
      for (let ply = 0; ply < 50 && !r.isGameOver(); ply++) {
        const moves = r.legalMoves();
        fens.push(r.fen());
        ours.push(moves.map((m) => m.lan).sort());
        const castling = moves.find((m) => m.san.startsWith('O-O'));
        const choice = castling || moves[random(moves.length)];
        castlings += castling ? 1 : 0;
        assert.ok(r.playUci(choice.lan), `${r.fen()} ${choice.lan}`);
      }
    }
  }
  const theirs = stockfishMoves(fens);
  assert.strictEqual(theirs.length, fens.length);
  fens.forEach((fen, i) => assert.deepStrictEqual(ours[i], theirs[i], fen));
  assert.ok(castlings > 40, String(castlings));
});

test('a Chess960 match between two stockfish instances from numbered and FEN openings', { skip: NO_STOCKFISH }, () => {
  assert.ok(STOCKFISH, 'CI needs stockfish');
  const file = path.join(tmp, 'openings960.txt');
  fs.writeFileSync(file, ['0', '959 moves g2g3', 'fen nrkbbqrn/pppppppp/8/8/8/8/PPPPPPPP/NRKBBQRN w GBgb - 0 1'].join('\n'));
  const summaryFile = path.join(tmp, 'summary960.json');
  const pgnFile = path.join(tmp, 'games960.pgn');
  const sf = (name) => ['--engine', `cmd=${STOCKFISH}`, `name=${name}`, 'option.Hash=16'];
  const r = spawnSync(process.execPath, [MATCH, ...sf('sf1'), ...sf('sf2'), '--chess960', '--openings', file, '--games', '6', '--tc', '500+10', '--draw-after', '40', '--summary', summaryFile, '--pgn', pgnFile, '--quiet'], { encoding: 'utf8', timeout: 240000 });
  assert.strictEqual(r.status, 0, r.stdout + r.stderr);
  const summary = JSON.parse(fs.readFileSync(summaryFile, 'utf8'));
  assert.deepStrictEqual(summary.incidents, []);
  assert.strictEqual(summary.games, 6);
  const pgn = fs.readFileSync(pgnFile, 'utf8');
  const games = pgn.trim().split(/\n\n(?=\[Event)/);
  assert.strictEqual(games.length, 6);
  assert.match(games[0], /\[FEN "bbqnnrkr\/pppppppp\/8\/8\/8\/8\/PPPPPPPP\/BBQNNRKR w HFhf - 0 1"\]/);
  assert.match(games[2], /1\. g3 \{book\}/);
  // Every game replays from its FEN header through the referee, SAN by SAN.
  games.forEach((text, i) => {
    assert.match(text, /\[Variant "Chess960"\]/);
    const fen = /\[FEN "([^"]+)"\]/.exec(text)[1];
    const referee = new Referee(fen, true);
    const body = text.split('\n\n')[1].replace(/\{[^}]*\}/g, ' ');
    const sans = body.split(/\s+/).filter((w) => w && !/^\d+\.+$/.test(w) && !/^(1-0|0-1|1\/2-1\/2|\*)$/.test(w));
    for (const san of sans) {
      const m = referee.legalMoves().find((x) => x.san === san);
      assert.ok(m, `game ${i + 1}: ${san} in ${referee.fen()}`);
      referee.playUci(m.lan);
    }
    assert.strictEqual(sans.length, summary.outcomes[i].plies, text);
  });
});
