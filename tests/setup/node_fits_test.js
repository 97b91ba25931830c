#!/usr/bin/env node
// scripts/node-fits, which decides whether scripts/install-deps brings its own Node.js: a table of
// engine ranges as npm packages write them against versions on either side of each bound, and lock
// files whose packages do and do not fit, where a package for another platform is not counted.
'use strict';
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const script = path.join(__dirname, '..', '..', 'scripts', 'node-fits');
const { satisfies } = require(script);
let failures = 0;
const fail = (text) => { console.log('FAIL: ' + text); failures++; };

// range, version, whether the version is in the range
const table = [
  ["^20.19.0 || >=22.12.0", "v20.19.0", true],
  ["^20.19.0 || >=22.12.0", "v20.18.9", false],
  ["^20.19.0 || >=22.12.0", "v21.7.0", false],
  ["^20.19.0 || >=22.12.0", "v22.11.9", false],
  ["^20.19.0 || >=22.12.0", "v22.12.0", true],
  ["^20.19.0 || >=22.12.0", "v18.20.4", false],
  ["^20.19.0 || ^22.13.0 || >=23.5.0", "v22.12.5", false],
  ["^20.19.0 || ^22.13.0 || >=23.5.0", "v23.5.0", true],
  ["^20.0.0 || ^22.0.0 || >=24.0.0", "v23.9.0", false],
  [">= 20", "v20.0.0", true],
  [">= 20", "v19.9.9", false],
  [">=14.17", "v14.16.9", false],
  [">=14.17", "v14.17.0", true],
  ["^10 || ^12 || ^13.7 || ^14 || >=15.0.1", "v13.6.9", false],
  ["^10 || ^12 || ^13.7 || ^14 || >=15.0.1", "v15.0.0", false],
  ["^10 || ^12 || ^13.7 || ^14 || >=15.0.1", "v18.20.4", true],
  ["^0.2.3", "0.2.9", true],
  ["^0.2.3", "0.3.0", false],
  ["~1.2", "1.2.9", true],
  ["~1.2", "1.3.0", false],
  [">1.2", "1.2.9", false],
  [">1.2", "1.3.0", true],
  ["<=1.2", "1.2.9", true],
  ["<=1.2", "1.3.0", false],
  ["1.2.3 - 2.3", "2.3.9", true],
  ["1.2.3 - 2.3", "2.4.0", false],
  ["1.2.3 - 2.3", "1.2.2", false],
  ["20.x", "20.99.1", true],
  ["20.x", "21.0.0", false],
  ["*", "0.0.1", true],
  [">=20.19.0", "20.19.0-rc.1", false]
];
for (const [range, version, expected] of table) {
  const got = satisfies(version, range);
  if (got !== expected) fail(`'${range}' with ${version}: ${got}, expected ${expected}`);
}

// Lock files: the first package that does not fit is named; another platform's package is skipped.
function run(lock, version) {
  try {
    return { status: 0, out: execFileSync(process.execPath, [script, lock, version], { encoding: 'utf8' }) };
  } catch (e) {
    return { status: e.status, out: String(e.stdout) };
  }
}
const work = fs.mkdtempSync(path.join(process.env.TMPDIR || os.tmpdir(), 'korvalix-node-fits.'));
try {
  const lock = path.join(work, 'package-lock.json');
  const packages = (platform) => ({
    '': { name: 'page' },
    'node_modules/old': { engines: { node: '>=6' } },
    'node_modules/bundler': { engines: { node: '^20.19.0 || >=22.12.0' } },
    'node_modules/elsewhere': { os: [platform], engines: { node: '>=99' } },
    'node_modules/engines-list': { engines: ['node >= 0.4'] },
  });
  const other = process.platform === 'win32' ? 'linux' : 'win32';
  fs.writeFileSync(lock, JSON.stringify({ lockfileVersion: 3, packages: packages(other) }));
  let r = run(lock, '22.12.0');
  if (r.status !== 0) fail('a lock file every counted package fits: ' + r.out);
  r = run(lock, '18.20.4');
  if (r.status !== 1) fail('Node.js 18.20.4 fits a package that asks for ^20.19.0 || >=22.12.0');
  if (!r.out.includes('node_modules/bundler needs Node.js ^20.19.0 || >=22.12.0, not 18.20.4')) {
    fail('the unmet package is not named: ' + r.out);
  }
  fs.writeFileSync(lock, JSON.stringify({ lockfileVersion: 3, packages: packages(process.platform) }));
  r = run(lock, '22.12.0');
  if (r.status !== 1 || !r.out.includes('node_modules/elsewhere')) {
    fail('a package for this platform that does not fit was skipped: ' + r.out);
  }
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}

if (failures > 0) {
  console.log(`node-fits-test: ${failures} failed`);
  process.exit(1);
}
console.log('node-fits-test: all passed');
