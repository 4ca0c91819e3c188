// A recorder's view of `sensor-sim serve`, through the npm package onvif: it subscribes
// to the Event service with a pull point and hears of a value changed through the
// page's API (with its source) and of a day/night switch (with its reason); inside a
// network namespace of its own (ip netns, multicast on its loopback, never a real
// network) it hears serve's Hello, finds the camera with a probe and hears its Bye.
//   node onvif_serve_test.js --sensor-sim PATH
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { spawnSync } = require('node:child_process');
const crypto = require('node:crypto');
const dgram = require('node:dgram');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const { arg, loadOnvif } = require('./support.js');

const onvif = loadOnvif();

const USER = 'recorder';
const PASSWORD = 'Night-shift 7';

function startServe(extra = []) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'onvif-serve-'));
  const users = path.join(dir, 'users');
  fs.writeFileSync(users, `${USER}:${PASSWORD}\n`, { mode: 0o600 });
  const child = spawn(arg('--sensor-sim'), ['serve', '--port', '0', '--root', path.join(dir, 'camera'),
    '--users', users, ...extra], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk.toString('latin1');
      const m = out.match(/open http:\/\/127\.0\.0\.1:(\d+)\/ \(Ctrl-C stops\)/);
      if (m) {
        child.stdout.removeAllListeners('data');
        child.stdout.resume();
        resolve({ child, port: Number(m[1]), dir });
      }
    });
    child.on('exit', (code) => reject(new Error(`serve ended with ${code} before it listened:\n${out}`)));
  });
}

async function stopServe(serve) {
  const ended = new Promise((resolve) => serve.child.on('exit', resolve));
  serve.child.kill('SIGINT');
  await ended;
  fs.rmSync(serve.dir, { recursive: true, force: true });
}

function request(port, method, route, body, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: route, headers }, (res) => {
      let text = '';
      res.on('data', (c) => { text += c; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: text }));
    });
    req.on('error', reject);
    if (body) req.write(body);
    req.end();
  });
}

// The page's API, signed in with HTTP digest (MD5, qop auth) on a fresh challenge.
async function api(port, route, fields) {
  const body = JSON.stringify(fields);
  const type = { 'Content-Type': 'application/json' };
  const md5 = (t) => crypto.createHash('md5').update(t).digest('hex');
  let answer = await request(port, 'POST', route, body, type);
  for (let i = 0; i < 3 && answer.status === 401; ++i) {
    const challenge = Object.fromEntries(
      [...answer.headers['www-authenticate'].matchAll(/(\w+)="([^"]*)"/g)].map((m) => [m[1], m[2]]));
    const cnonce = crypto.randomBytes(8).toString('hex');
    const nc = '00000001';
    const response = md5(`${md5(`${USER}:${challenge.realm}:${PASSWORD}`)}:${challenge.nonce}:${nc}:${cnonce}:auth:` +
      md5(`POST:${route}`));
    answer = await request(port, 'POST', route, body, { ...type, Authorization:
      `Digest username="${USER}", realm="${challenge.realm}", nonce="${challenge.nonce}", uri="${route}", ` +
      `algorithm=MD5, response="${response}", opaque="${challenge.opaque || ''}", qop=auth, nc=${nc}, ` +
      `cnonce="${cnonce}"` });
  }
  assert.equal(answer.status, 200, `${route}: ${answer.body}`);
  return JSON.parse(answer.body);
}

function connect(port) {
  return new Promise((resolve, reject) => {
    const cam = new onvif.Cam({ hostname: '127.0.0.1', port, username: USER, password: PASSWORD, timeout: 10000 },
      (err) => (err ? reject(err) : resolve(cam)));
    cam.on('warning', () => {});
  });
}

const promised = (cam, method, ...args) => new Promise((resolve, reject) => {
  cam[method](...args, (err, data) => (err ? reject(err) : resolve(data)));
});

// A notification as topic, operation and its items.
function note(message) {
  const items = {};
  const m = message.message.message;
  for (const part of [m.source, m.data]) {
    if (!part || !part.simpleItem) continue;
    for (const it of [].concat(part.simpleItem)) items[it.$.Name] = String(it.$.Value);
  }
  return { topic: message.topic._, operation: m.$.PropertyOperation, items };
}

// Pulls until a notification fits (each pull waits for the next message on the server).
async function pullUntil(cam, fits, what) {
  const seen = [];
  for (let i = 0; i < 20; ++i) {
    const got = await promised(cam, 'pullMessages', { messageLimit: 50 });
    for (const message of [].concat(got.notificationMessage || [])) {
      const n = note(message);
      seen.push(n);
      if (fits(n)) return n;
    }
  }
  throw new Error(`never heard ${what}; heard ${JSON.stringify(seen)}`);
}

async function events() {
  const serve = await startServe();
  try {
    const cam = await connect(serve.port);
    const properties = await promised(cam, 'getEventProperties');
    assert.equal(properties.topicNamespaceLocation, 'urn:sensordll:onvif:topics');
    await promised(cam, 'createPullPointSubscription');
    const initial = await pullUntil(cam, (n) => n.operation === 'Initialized', 'the current preset');
    assert.equal(initial.topic, 'snst:ImagingPreset/Current');
    assert.equal(initial.items.PresetToken, 'scheme0');

    // A value changed through the page's API.
    await api(serve.port, '/api/values', { key: 34, value: 66 });
    const change = await pullUntil(cam, (n) => n.items.Key === '34', 'the brightness change');
    assert.equal(change.topic, 'snst:ImagingSettings/Value');
    assert.equal(change.items.Field, 'Brightness');
    assert.equal(change.items.Value, '66');
    assert.equal(change.items.Source, 'host');

    // The day/night rule in automatic mode, then night: the switch and its reason.
    for (const [route, fields] of [['/api/values', { key: 8000, value: 2 }], ['/api/daynight', { state: 0 }],
      ['/api/mode', { mode: 1 }], ['/api/daynight', { state: 1 }], ['/api/pass', { seconds: 1 }]])
      await api(serve.port, route, fields);
    const night = await pullUntil(cam, (n) => n.topic === 'snst:ImagingPreset/Current' && n.operation === 'Changed',
      'the switch to night');
    assert.equal(night.items.PresetToken, 'scheme1');
    assert.equal(night.items.Previous, 'scheme0');
    assert.equal(night.items.Reason, 'daynight');

    await promised(cam, 'renew', {});
    await promised(cam, 'unsubscribe');
  } finally {
    await stopServe(serve);
  }
}

function ip(...args) {
  const run = spawnSync('ip', args, { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`ip ${args.join(' ')}: ${run.stderr}`);
}

const waitFor = async (what, test, ms = 10000) => {
  const end = Date.now() + ms;
  while (!test()) {
    if (Date.now() > end) throw new Error(`no ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
};

// Inside the namespace: a listener on the discovery group, serve with --discovery.
async function discoveryInside() {
  const heard = [];
  const listener = dgram.createSocket({ type: 'udp4', reuseAddr: true });
  await new Promise((resolve) => listener.bind(3702, resolve));
  listener.addMembership('239.255.255.250');
  listener.on('message', (m) => heard.push(m.toString()));
  const serve = await startServe(['--discovery']);
  let stopped = false;
  try {
    await waitFor('Hello', () => heard.some((m) => m.includes('/discovery/Hello')));
    const hello = heard.find((m) => m.includes('/discovery/Hello'));
    assert.match(hello, new RegExp(`<d:XAddrs>http://127\\.0\\.0\\.1:${serve.port}/onvif/device_service</d:XAddrs>`));
    assert.match(hello, /dn:NetworkVideoTransmitter tds:Device/);

    const found = await new Promise((resolve, reject) => onvif.Discovery.probe({ timeout: 1500, resolve: false },
      (err, cams) => (err ? reject(err) : resolve(cams))));
    assert.equal(found.length, 1, JSON.stringify(found));
    const match = found[0].probeMatches.probeMatch;
    assert.equal(match.XAddrs, `http://127.0.0.1:${serve.port}/onvif/device_service`);
    const scopes = match.scopes.split(' ');
    assert.ok(scopes.includes('onvif://www.onvif.org/hardware/sensor-sim'), match.scopes);
    assert.ok(scopes.some((x) => /^onvif:\/\/www\.onvif\.org\/name\/\S+$/.test(x)), match.scopes);
    // The endpoint it found answers, as found.
    const cam = await connect(serve.port);
    assert.equal((await promised(cam, 'getDeviceInformation')).model, 'sensor-sim');

    await stopServe(serve);
    stopped = true;
    await waitFor('Bye', () => heard.some((m) => m.includes('/discovery/Bye')));
    assert.ok(heard.find((m) => m.includes('/discovery/Bye')).includes(match.endpointReference.address));
  } finally {
    if (!stopped) await stopServe(serve);
    listener.close();
  }
}

// A namespace of this test's own: its loopback is its whole network.
function discovery() {
  if (process.getuid() !== 0) {
    console.log('discovery: skipped, a network namespace needs root (ip netns)');
    return;
  }
  const name = `sensordll-onvif-${process.pid}`;
  ip('netns', 'add', name);
  try {
    ip('-n', name, 'link', 'set', 'lo', 'up');
    ip('-n', name, 'link', 'set', 'lo', 'multicast', 'on');
    ip('-n', name, 'route', 'add', '224.0.0.0/4', 'dev', 'lo');
    const run = spawnSync('ip', ['netns', 'exec', name, process.execPath, __filename,
      '--sensor-sim', arg('--sensor-sim'), '--in-namespace', '1'], { stdio: 'inherit' });
    assert.equal(run.status, 0, 'the discovery test in the namespace failed');
  } finally {
    ip('netns', 'del', name);
  }
}

async function main() {
  if (process.argv.includes('--in-namespace')) {
    await discoveryInside();
    return;
  }
  await events();
  discovery();
  console.log('onvif serve test: 2 passed, 0 failed');
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
