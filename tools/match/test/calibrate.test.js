// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// The calibration's fit: levels weighted by the inverse variance of their
// Elo difference, levels without a finite error bar left out.
const test = require('node:test');
const assert = require('node:assert');
const { fitOffset } = require('../calibrate.js');

test('the offset is the inverse-variance weighted mean of the levels', () => {
  // errors 1.96 and 3.92 give weights 1 and 1/4
  const fit = fitOffset([{ elo: 100, error: 1.96 }, { elo: -100, error: 3.92 }]);
  assert.ok(Math.abs(fit.offset - 60) < 1e-9);
  assert.ok(Math.abs(fit.error95 - 1.96 / Math.sqrt(1.25)) < 1e-9);
});

test('a level scored 0 % or 100 % does not enter the fit', () => {
  const fit = fitOffset([{ elo: Infinity, error: Infinity }, { elo: 20, error: 50 }]);
  assert.strictEqual(fit.offset, 20);
  assert.strictEqual(fitOffset([{ elo: -Infinity, error: Infinity }]), null);
});
