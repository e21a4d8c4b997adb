// SPDX-License-Identifier: GPL-3.0-or-later
'use strict';
// One UCI engine child process: line-oriented I/O with timestamps, waiting for
// a line with a deadline, and noticing when the process ends.

const { spawn } = require('child_process');
const { performance } = require('perf_hooks');

// Splits a command line at blanks, honouring single and double quotes.
function splitCommand(text) {
  const words = [];
  let word = null;
  let quote = null;
  for (const ch of text) {
    if (quote) {
      if (ch === quote) quote = null;
      else word += ch;
    } else if (ch === '"' || ch === "'") {
      quote = ch;
      if (word === null) word = '';
    } else if (/\s/.test(ch)) {
      if (word !== null) words.push(word);
      word = null;
    } else {
      word = (word ?? '') + ch;
    }
  }
  if (word !== null) words.push(word);
  return words;
}

class UciEngine {
  // spec: { cmd, args: [], name }; log: optional function(text)
  constructor(spec, log) {
    this.spec = spec;
    this.log = log || (() => {});
    this.child = null;
    this.queue = [];
    this.waiter = null;
    this.exit = null; // { code, signal } once the process has ended
    this.stderrTail = '';
    this.onInfo = null; // called with every line that no waiter consumed
    this.listener = null; // when set, gets every line at once (no queue, no waiters)
    this.onExit = null; // called once when the process has ended
  }

  get alive() {
    return this.child !== null && this.exit === null;
  }

  start() {
    this.queue = [];
    this.exit = null;
    this.stderrTail = '';
    let partial = '';
    const child = spawn(this.spec.cmd, this.spec.args || [], {
      stdio: ['pipe', 'pipe', 'pipe'],
      cwd: this.spec.dir || undefined,
    });
    this.child = child;
    child.stdin.on('error', () => {}); // a dead engine shows up as its exit
    child.stdout.setEncoding('utf8');
    child.stdout.on('data', (chunk) => {
      const t = performance.now();
      partial += chunk;
      let nl;
      while ((nl = partial.indexOf('\n')) >= 0) {
        const line = partial.slice(0, nl).replace(/\r$/, '');
        partial = partial.slice(nl + 1);
        this.log(`${this.spec.name} > ${line}`);
        if (this.listener) this.listener(line, t);
        else this.queue.push({ line, t });
      }
      this._serve();
    });
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (chunk) => {
      this.stderrTail = (this.stderrTail + chunk).slice(-2000);
      this.log(`${this.spec.name} ! ${chunk.trimEnd()}`);
    });
    const ended = (code, signal) => {
      if (this.child !== child || this.exit) return;
      this.exit = { code, signal };
      this.log(`${this.spec.name} exited (code ${code}, signal ${signal})`);
      this._serve();
      if (this.onExit) this.onExit(this.exit);
    };
    child.on('error', (err) => {
      this.stderrTail += `\n${err.message}`;
      ended(null, 'spawn-error');
    });
    child.on('close', ended);
  }

  send(line) {
    if (!this.alive) return performance.now();
    this.log(`${this.spec.name} < ${line}`);
    this.child.stdin.write(line + '\n');
    return performance.now();
  }

  // Resolves with { line, t } for the first queued or future line for which
  // pred(line) holds, { exit } when the process ends first, or { timeout }
  // after timeoutMs. Lines passed over go to onInfo.
  waitFor(pred, timeoutMs) {
    if (this.waiter) throw new Error('two waiters on one engine');
    return new Promise((resolve) => {
      const timer = setTimeout(() => {
        this.waiter = null;
        resolve({ timeout: true });
      }, Math.max(0, timeoutMs));
      this.waiter = { pred, resolve, timer };
      this._serve();
    });
  }

  // Removes and returns the first queued line that satisfies pred, without
  // waiting; the lines before it go to onInfo.
  takeQueued(pred) {
    while (this.queue.length > 0) {
      const item = this.queue.shift();
      if (pred(item.line)) return item;
      if (this.onInfo) this.onInfo(item.line);
    }
    return null;
  }

  _serve() {
    const w = this.waiter;
    if (!w) return;
    while (this.queue.length > 0) {
      const item = this.queue.shift();
      if (w.pred(item.line)) {
        clearTimeout(w.timer);
        this.waiter = null;
        w.resolve(item);
        return;
      }
      if (this.onInfo) this.onInfo(item.line);
    }
    if (this.exit) {
      clearTimeout(w.timer);
      this.waiter = null;
      w.resolve({ exit: this.exit });
    }
  }

  kill() {
    if (!this.alive) return Promise.resolve();
    return new Promise((resolve) => {
      const child = this.child;
      child.once('close', () => resolve());
      child.kill('SIGKILL');
    });
  }

  // Sends "quit" and waits up to timeoutMs for the process to end; kills it
  // after that. Resolves with the exit record ({ code, signal, killed }).
  async quit(timeoutMs = 3000) {
    if (!this.child) return null;
    if (this.exit) return this.exit;
    this.send('quit');
    const child = this.child;
    const done = await new Promise((resolve) => {
      const timer = setTimeout(() => resolve(false), timeoutMs);
      const check = () => {
        if (this.exit) {
          clearTimeout(timer);
          resolve(true);
        } else setTimeout(check, 5);
      };
      check();
    });
    if (!done && this.child === child) {
      await this.kill();
      return { ...(this.exit || {}), killed: true };
    }
    return this.exit;
  }

  describeExit() {
    const e = this.exit;
    if (!e) return 'running';
    const tail = this.stderrTail.trim() ? `; stderr: ${this.stderrTail.trim().split('\n').slice(-3).join(' | ')}` : '';
    if (e.signal) return `ended by signal ${e.signal}${tail}`;
    return `exited with status ${e.code}${tail}`;
  }
}

module.exports = { UciEngine, splitCommand };
