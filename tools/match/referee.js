// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// The match runner's referee: chess.js for the rules, and for Chess960 the
// castling that chess.js does not know, handled around it.
//
// In Chess960 mode chess.js holds the position with no castling rights, so
// every move it allows is a move of Chess960 as well, and it judges mate,
// stalemate, the fifty-move rule, insufficient material and repetition. The
// referee keeps the castling rights itself (the rook squares), plays
// castling (the king taking its own rook, as UCI writes it in this mode) by
// loading the position after it into a fresh chess.js, and does the same
// whenever a right ends: a right never comes back, so no position before
// that change can repeat after it, and repetition counting may start anew.

const { Chess } = require('chess.js');

const FILES = 'abcdefgh';
const square = (file, rank) => `${FILES[file]}${rank}`;

// Start position n (0-959) of the standard numbering: the light-squared
// bishop by n mod 4, the dark-squared one by the next base-4 digit, the
// queen on the k-th free square (base 6), the knights by one of ten pairs of
// the five free squares left, then rook, king, rook.
function chess960BackRank(n) {
  if (!Number.isInteger(n) || n < 0 || n > 959) throw new Error(`no Chess960 start position ${n}`);
  const rank = Array(8).fill(null);
  rank[2 * (n % 4) + 1] = 'b';
  n = Math.floor(n / 4);
  rank[2 * (n % 4)] = 'b';
  n = Math.floor(n / 4);
  const free = (k) => {
    for (let f = 0; f < 8; f++) if (rank[f] === null && k-- === 0) return f;
    return -1;
  };
  rank[free(n % 6)] = 'q';
  n = Math.floor(n / 6);
  const pairs = [];
  for (let a = 0; a < 5; a++) for (let b = a + 1; b < 5; b++) pairs.push([a, b]);
  const [first, second] = pairs[n];
  rank[free(first)] = 'n';
  rank[free(second - 1)] = 'n'; // one free square before it is taken now
  for (const piece of 'rkr') rank[free(0)] = piece;
  return rank.join('');
}

function chess960StartFen(n) {
  const black = chess960BackRank(n);
  const white = black.toUpperCase();
  let castling = '';
  for (let f = 7; f >= 0; f--) if (white[f] === 'R') castling += FILES[f].toUpperCase();
  for (let f = 7; f >= 0; f--) if (black[f] === 'r') castling += FILES[f];
  return `${black}/pppppppp/8/8/8/8/PPPPPPPP/${white} w ${castling} - 0 1`;
}

// The eight squares of a rank (1-8) of a FEN placement, null where empty.
function rankOf(placement, rank) {
  const rows = placement.split('/');
  const out = [];
  for (const c of rows[8 - rank] || '') {
    if (/[1-8]/.test(c)) for (let i = 0; i < Number(c); i++) out.push(null);
    else out.push(c);
  }
  while (out.length < 8) out.push(null);
  return out;
}

// The castling field in any of its forms (KQkq: the outermost rook on that
// side of the king; Shredder and X-FEN letters: the rook on that file) as
// the rook squares, e.g. ['h1', 'a1', 'h8'].
function readRights(placement, field) {
  const rights = [];
  if (field === '-' || field === '') return rights;
  for (const letter of field) {
    const white = letter === letter.toUpperCase();
    const rankNumber = white ? 1 : 8;
    const rank = rankOf(placement, rankNumber);
    const king = rank.indexOf(white ? 'K' : 'k');
    const rook = white ? 'R' : 'r';
    const lower = letter.toLowerCase();
    let file = -1;
    if (king >= 0) {
      if (lower === 'k') for (let f = 7; f > king && file < 0; f--) { if (rank[f] === rook) file = f; }
      else if (lower === 'q') for (let f = 0; f < king && file < 0; f++) { if (rank[f] === rook) file = f; }
      else if (FILES.includes(lower) && rank[FILES.indexOf(lower)] === rook && FILES.indexOf(lower) !== king) file = FILES.indexOf(lower);
    }
    if (file < 0) throw new Error(`castling letter '${letter}' without its king and rook`);
    const sq = square(file, rankNumber);
    if (!rights.includes(sq)) rights.push(sq);
  }
  return rights;
}

class Referee {
  // fen: null for the standard start; chess960: castling from any start.
  constructor(fen, chess960 = false) {
    this.chess960 = chess960;
    if (!chess960) {
      this.chess = fen ? new Chess(fen) : new Chess();
      return;
    }
    const fields = (fen || chess960StartFen(518)).trim().split(/\s+/);
    while (fields.length < 6) fields.push(fields.length === 4 ? '0' : fields.length === 5 ? '1' : '-');
    this.rights = readRights(fields[0], fields[2]);
    this.load(fields);
  }

  load(fields) {
    this.chess = new Chess([fields[0], fields[1], '-', fields[3], fields[4], fields[5]].join(' '));
  }

  turn() { return this.chess.turn(); }

  // The position with Shredder castling letters in Chess960, king side first.
  fen() {
    const fields = this.chess.fen().split(' ');
    if (this.chess960) {
      const letter = (sq) => (sq[1] === '1' ? sq[0].toUpperCase() : sq[0]);
      const order = [...this.rights].sort((x, y) => (x[1] === y[1] ? y.charCodeAt(0) - x.charCodeAt(0) : x[1].localeCompare(y[1])));
      fields[2] = order.map(letter).join('') || '-';
    }
    return fields.join(' ');
  }

  // The legal castling moves of the side to move as UCI text, king takes rook.
  castlingMoves() {
    if (!this.chess960) return [];
    return this.rights.filter((sq) => this.castlingAfter(this.kingSquare() + sq) !== null).map((sq) => this.kingSquare() + sq);
  }

  kingSquare() {
    const colour = this.chess.turn();
    const rank = colour === 'w' ? 1 : 8;
    for (let f = 0; f < 8; f++) {
      const p = this.chess.get(square(f, rank));
      if (p && p.type === 'k' && p.color === colour) return square(f, rank);
    }
    return null;
  }

  // The FEN fields after castling with this text, or null when it is not a
  // legal castling move: the king not in check, every square between king
  // and its landing square and between rook and its landing square empty
  // apart from the two, no square the king crosses attacked, and the king
  // safe where it lands once the rook has moved.
  castlingAfter(uci) {
    if (!this.chess960 || !/^[a-h][1-8][a-h][1-8]$/.test(uci)) return null;
    const us = this.chess.turn();
    const them = us === 'w' ? 'b' : 'w';
    const rankNumber = us === 'w' ? 1 : 8;
    const from = uci.slice(0, 2), rookSq = uci.slice(2, 4);
    if (from !== this.kingSquare() || !this.rights.includes(rookSq) || rookSq[1] !== String(rankNumber)) return null;
    const rook = this.chess.get(rookSq);
    if (!rook || rook.type !== 'r' || rook.color !== us) return null;
    if (this.chess.inCheck()) return null;
    const kf = FILES.indexOf(from[0]), rf = FILES.indexOf(rookSq[0]);
    const kingSide = rf > kf;
    const kt = kingSide ? 6 : 2, rt = kingSide ? 5 : 3;
    const span = (a, b) => { const s = []; for (let f = Math.min(a, b); f <= Math.max(a, b); f++) s.push(f); return s; };
    for (const f of new Set([...span(kf, kt), ...span(rf, rt)])) {
      if (f === kf || f === rf) continue;
      if (this.chess.get(square(f, rankNumber))) return null;
    }
    for (const f of span(kf, kt)) {
      if (f !== kf && this.chess.isAttacked(square(f, rankNumber), them)) return null;
    }
    const fields = this.chess.fen().split(' ');
    const rank = rankOf(fields[0], rankNumber);
    rank[kf] = null;
    rank[rf] = null;
    rank[kt] = us === 'w' ? 'K' : 'k';
    rank[rt] = us === 'w' ? 'R' : 'r';
    let text = '', run = 0;
    for (const c of rank) {
      if (c === null) { run++; continue; }
      if (run) text += run;
      run = 0;
      text += c;
    }
    if (run) text += run;
    const rows = fields[0].split('/');
    rows[8 - rankNumber] = text;
    const after = [rows.join('/'), them, '-', '-', String(Number(fields[4]) + 1), String(Number(fields[5]) + (us === 'b' ? 1 : 0))];
    const probe = new Chess(after.join(' '));
    if (probe.isAttacked(square(kt, rankNumber), them)) return null;
    return { fields: after, kingSide, probe };
  }

  // Plays a move given in UCI text if it is legal and returns { san, lan },
  // or returns null and leaves the position as it was. (Asking chess.js for
  // the whole verbose move list instead costs milliseconds per call, which
  // would stall the other games' clocks.)
  playUci(uci) {
    const castling = this.castlingAfter(uci);
    if (castling) {
      const us = this.chess.turn();
      this.rights = this.rights.filter((sq) => sq[1] !== (us === 'w' ? '1' : '8'));
      this.load(castling.fields);
      const suffix = this.chess.isCheckmate() ? '#' : this.chess.inCheck() ? '+' : '';
      return { san: (castling.kingSide ? 'O-O' : 'O-O-O') + suffix, lan: uci };
    }
    const move = this.playOrdinary(uci);
    if (!move || !this.chess960) return move;
    // A king move ends both of its side's rights; a rook leaving its square,
    // or a capture there, ends that one.
    const kingRank = move.color === 'w' ? '1' : '8';
    const left = this.rights.filter((sq) => sq !== move.from && sq !== move.to && !(move.piece === 'k' && sq[1] === kingRank));
    if (left.length !== this.rights.length) {
      this.rights = left;
      this.load(this.chess.fen().split(' '));
    }
    return move;
  }

  playOrdinary(uci) {
    if (!/^[a-h][1-8][a-h][1-8][qrbn]?$/.test(uci)) return null;
    let move;
    try {
      move = this.chess.move({ from: uci.slice(0, 2), to: uci.slice(2, 4), promotion: uci[4] });
    } catch (e) {
      return null;
    }
    if (move.lan !== uci) {
      // chess.js fills in or drops a promotion piece that the text got wrong
      this.chess.undo();
      return null;
    }
    return move;
  }

  isLegalUci(uci) {
    if (this.castlingAfter(uci)) return true;
    if (!this.playOrdinary(uci)) return false;
    this.chess.undo();
    return true;
  }

  // Every legal move as { lan, san }.
  legalMoves() {
    const moves = this.chess.moves({ verbose: true }).map((m) => ({ lan: m.lan, san: m.san }));
    for (const uci of this.castlingMoves()) {
      const c = this.castlingAfter(uci);
      const suffix = c.probe.isCheckmate() ? '#' : c.probe.inCheck() ? '+' : '';
      moves.push({ lan: uci, san: (c.kingSide ? 'O-O' : 'O-O-O') + suffix });
    }
    return moves;
  }

  isCheckmate() { return this.chess.isCheckmate(); } // castling never answers a check
  isStalemate() { return this.chess.isStalemate() && this.castlingMoves().length === 0; }
  isInsufficientMaterial() { return this.chess.isInsufficientMaterial(); }
  isThreefoldRepetition() { return this.chess.isThreefoldRepetition(); }
  isDrawByFiftyMoves() { return this.chess.isDrawByFiftyMoves(); }
  isGameOver() {
    return this.isCheckmate() || this.isStalemate() || this.isInsufficientMaterial() || this.isThreefoldRepetition() || this.isDrawByFiftyMoves();
  }
}

module.exports = { Referee, chess960BackRank, chess960StartFen, readRights };
