// Where the real-world samples written by others are: FERROWICK_FIXTURES, else
// ../shared/fixtures beside the clone. Without that folder the tests that need
// it are skipped, each with one line naming it; under CI=true they fail.
'use strict';
const fs = require('node:fs');
const path = require('node:path');
const test = require('node:test');

const ROOT = path.resolve(__dirname, '..', '..');
const FIXTURES = process.env.FERROWICK_FIXTURES
  ? path.resolve(process.env.FERROWICK_FIXTURES)
  : path.resolve(ROOT, '..', 'shared', 'fixtures');
const UNDER_CI = process.env.CI === 'true';

function isDir(p) {
  try { return fs.statSync(p).isDirectory(); } catch { return false; }
}

/** The one line saying the folder is missing, or null when it is there. */
const fixturesMissing = isDir(FIXTURES)
  ? null
  : `fixtures folder missing: ${FIXTURES} (set FERROWICK_FIXTURES)${UNDER_CI ? '; CI=true needs it' : ''}`;

/** A path inside the fixtures folder. */
function fixture(...parts) {
  return path.join(FIXTURES, ...parts);
}

/**
 * node:test's test(name, [options], fn) for a test that reads the fixtures:
 * run as given when the folder is there; else skipped with the line, or,
 * under CI=true, failing with it. `testFn` may be a subtest's t.test.bind(t).
 */
function fixtureTest(name, options, fn, testFn = test) {
  if (typeof options === 'function') {
    testFn = fn || test;
    fn = options;
    options = {};
  }
  if (!fixturesMissing) return testFn(name, options, fn);
  if (UNDER_CI) return testFn(name, options, () => { throw new Error(fixturesMissing); });
  return testFn(name, { ...options, skip: fixturesMissing });
}

/**
 * Inside a running test: true when the folder is there. Otherwise marks the
 * test skipped with the line and answers false (the caller returns), or,
 * under CI=true, throws the line.
 */
function needFixtures(t) {
  if (!fixturesMissing) return true;
  if (UNDER_CI) throw new Error(fixturesMissing);
  t.skip(fixturesMissing);
  return false;
}

module.exports = { FIXTURES, fixture, fixturesMissing, fixtureTest, needFixtures };
