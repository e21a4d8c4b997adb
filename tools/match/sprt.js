// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// Statistics of game pairs (each opening played twice, colours swapped): the
// pentanomial counts, the Elo difference with its 95% error bar from the
// pair-score variance, and the generalised SPRT (GSPRT) for logistic Elo
// bounds.
//
// A pair scores 0, 0.5, 1, 1.5 or 2 points for engine A; the pentanomial
// counts n[0..4] count the pairs of each score. Below a pair's score is taken
// per game, a = 0, 0.25, 0.5, 0.75, 1.
//
// The LLR is the exact multinomial form: for each hypothesis score s (the
// logistic score of elo0, elo1) the maximum-likelihood distribution p over
// the five outcomes whose mean is s, and LLR = sum n_i ln(p1_i / p0_i).
// Counts of zero are taken as 1e-3 (a small regularisation), so the MLE
// exists whatever the counts. For many pairs and small Elo it agrees with the
// usual approximation N (s1 - s0) (2 mean - s0 - s1) / (2 var), which
// llrApprox computes (N pairs, mean and variance of a).

const PAIR_SCORES = [0, 0.25, 0.5, 0.75, 1];
const Z95 = 1.959963984540054;

// The logistic score of an Elo difference, and back.
const scoreOfElo = (elo) => 1 / (1 + 10 ** (-elo / 400));
function eloOfScore(s) {
  if (s <= 0) return -Infinity;
  if (s >= 1) return Infinity;
  return -400 * Math.log10(1 / s - 1);
}

function sprtBounds(alpha, beta) {
  return { lower: Math.log(beta / (1 - alpha)), upper: Math.log((1 - beta) / alpha) };
}

function pairsOf(penta) {
  return penta.reduce((a, b) => a + b, 0);
}

// Mean and variance (per pair, of a) of the counts.
function moments(counts) {
  const n = pairsOf(counts);
  const mean = counts.reduce((acc, c, i) => acc + c * PAIR_SCORES[i], 0) / n;
  const variance = counts.reduce((acc, c, i) => acc + c * (PAIR_SCORES[i] - mean) ** 2, 0) / n;
  return { n, mean, variance };
}

// The distribution nearest (in likelihood) to the observed frequencies q
// whose mean is s: p_i = q_i / (1 + x (a_i - s)), x solving sum p_i (a_i - s) = 0.
// That sum falls strictly in x over the interval where every p_i > 0, from
// +inf to -inf, so bisection finds its root.
function mleWithMean(q, s) {
  const maxA = Math.max(...PAIR_SCORES.filter((_, i) => q[i] > 0));
  const minA = Math.min(...PAIR_SCORES.filter((_, i) => q[i] > 0));
  if (s >= maxA || s <= minA) return null;
  let lo = -1 / (maxA - s);
  let hi = 1 / (s - minA);
  const f = (x) => q.reduce((acc, qi, i) => acc + (qi * (PAIR_SCORES[i] - s)) / (1 + x * (PAIR_SCORES[i] - s)), 0);
  for (let k = 0; k < 200; k++) {
    const mid = (lo + hi) / 2;
    if (mid === lo || mid === hi) break;
    if (f(mid) > 0) lo = mid;
    else hi = mid;
  }
  const x = (lo + hi) / 2;
  return q.map((qi, i) => qi / (1 + x * (PAIR_SCORES[i] - s)));
}

function regularize(penta) {
  return penta.map((c) => (c > 0 ? c : 1e-3));
}

// The GSPRT log-likelihood ratio of elo1 against elo0 (logistic Elo) for the
// pentanomial counts, exact multinomial MLE form.
function llr(penta, elo0, elo1) {
  if (pairsOf(penta) === 0) return 0;
  const counts = regularize(penta);
  const n = pairsOf(counts);
  const q = counts.map((c) => c / n);
  const p0 = mleWithMean(q, scoreOfElo(elo0));
  const p1 = mleWithMean(q, scoreOfElo(elo1));
  return counts.reduce((acc, c, i) => acc + c * Math.log(p1[i] / p0[i]), 0);
}

// The usual approximation of the same (no regularisation: a variance of 0
// gives an infinite ratio).
function llrApprox(penta, elo0, elo1) {
  const { n, mean, variance } = moments(penta);
  if (n === 0) return 0;
  const s0 = scoreOfElo(elo0);
  const s1 = scoreOfElo(elo1);
  return (n * (s1 - s0) * (2 * mean - s0 - s1)) / (2 * variance);
}

// Elo of A over B and the half-width of its 95% interval from the pair-score
// variance (normal approximation of the mean pair score).
function pentanomialElo(penta) {
  const { n, mean, variance } = moments(penta);
  if (n === 0) return { elo: 0, error: Infinity, score: 0 };
  const se = Math.sqrt(variance / n);
  const lo = eloOfScore(mean - Z95 * se);
  const hi = eloOfScore(mean + Z95 * se);
  return { elo: eloOfScore(mean), error: (hi - lo) / 2, score: mean };
}

// "elo0=0,elo1=5,alpha=0.05,beta=0.05" (alpha and beta default to 0.05).
function parseSprt(text) {
  const spec = { elo0: null, elo1: null, alpha: 0.05, beta: 0.05 };
  for (const part of text.split(',')) {
    const m = /^(elo0|elo1|alpha|beta)=(-?\d+(?:\.\d+)?)$/.exec(part.trim());
    if (!m) throw new Error(`bad --sprt field '${part}' (want elo0=E0,elo1=E1[,alpha=A,beta=B])`);
    spec[m[1]] = Number(m[2]);
  }
  if (spec.elo0 === null || spec.elo1 === null) throw new Error('--sprt needs elo0 and elo1');
  if (!(spec.elo1 > spec.elo0)) throw new Error('--sprt needs elo1 above elo0');
  for (const k of ['alpha', 'beta']) if (!(spec[k] > 0 && spec[k] < 0.5)) throw new Error(`--sprt ${k} must lie between 0 and 0.5`);
  return spec;
}

// The state of the test after the pairs counted so far.
function sprtStatus(penta, spec) {
  const value = llr(penta, spec.elo0, spec.elo1);
  const { lower, upper } = sprtBounds(spec.alpha, spec.beta);
  let verdict = null;
  if (value >= upper) verdict = 'H1';
  else if (value <= lower) verdict = 'H0';
  return { llr: value, lower, upper, verdict };
}

module.exports = {
  PAIR_SCORES, scoreOfElo, eloOfScore, sprtBounds, llr, llrApprox, mleWithMean, pentanomialElo, parseSprt, sprtStatus,
};
