// A standard ONVIF client (the npm package onvif) against the endpoint on a small HTTP
// host over the simulated motor-zoom camera: it logs in with WS-Security and with HTTP
// digest, reads the settings and options, changes brightness, the IR-cut mode and the
// focus, and every change is checked through the library (values, pipeline calls,
// events). An out-of-range value is refused with a fault and changes nothing.
//   node onvif_client_test.js --host PATH --source DIR
'use strict';

const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');

const { arg, loadOnvif } = require('./support.js');

const onvif = loadOnvif();

const USER = 'operator';
const PASSWORD = 'Zoom-30x pass';
const TOKEN = 'VideoSource_1';

function startHost() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'onvif-client-'));
  const users = path.join(dir, 'users');
  fs.writeFileSync(users, `${USER}:${PASSWORD}\n`, { mode: 0o600 });
  const child = spawn(arg('--host'), [
    '--profile', path.join(arg('--source'), 'data', 'profiles', 'motor-zoom.profile'),
    '--detail', '(max_scheme=4)(lens=MZ2812)(isInfrared=1)(model=B3)',
    '--users', users,
  ], { stdio: ['pipe', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (chunk) => {
      out += chunk.toString('latin1');
      const m = out.match(/^listening (\d+)$/m);
      if (m) {
        child.stdout.removeAllListeners('data');
        child.stdout.resume();
        resolve({ child, port: Number(m[1]), dir });
      }
    });
    child.on('exit', (code) => reject(new Error(`the host ended with ${code} before it listened`)));
  });
}

function get(port, route) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: route }, (res) => {
      let body = '';
      res.on('data', (c) => { body += c; });
      res.on('end', () => resolve(body));
    }).on('error', reject);
  });
}

async function state(port, keys) {
  const out = {};
  for (const line of (await get(port, `/state?keys=${keys.join(',')}`)).split('\n')) {
    const [k, v] = line.split('=');
    if (v !== undefined) out[k] = Number(v);
  }
  return out;
}

const calls = async (port) => (await get(port, '/calls')).split('\n').filter(Boolean);
const events = async (port) => (await get(port, '/events')).split('\n').filter(Boolean);

function connect(port, options) {
  return new Promise((resolve, reject) => {
    const cam = new onvif.Cam({ hostname: '127.0.0.1', port, username: USER, password: PASSWORD,
      timeout: 10000, ...options }, (err) => (err ? reject(err) : resolve(cam)));
    cam.on('warning', () => {});
  });
}

const promised = (cam, method, ...args) => new Promise((resolve, reject) => {
  cam[method](...args, (err, data) => (err ? reject(err) : resolve(data)));
});

async function main() {
  const host = await startHost();
  const port = host.port;
  try {
    await calls(port);  // start-up calls are not this test's
    const cam = await connect(port, {});
    assert.equal(cam.activeSource.sourceToken, TOKEN);
    const info = await promised(cam, 'getDeviceInformation');
    assert.equal(info.model, 'onvif-test-host');

    const settings = await promised(cam, 'getImagingSettings', { token: TOKEN });
    assert.equal(settings.brightness, (await state(port, [34]))['34']);
    const options = await promised(cam, 'getVideoSourceOptions', { token: TOKEN });
    assert.equal(options.brightness.min, 0);
    assert.equal(options.brightness.max, 100);
    assert.deepEqual(options.irCutFilterModes, ['ON', 'OFF', 'AUTO']);

    // Brightness: the value, the pipeline call and the library's event.
    await promised(cam, 'setImagingSettings', { token: TOKEN, brightness: 63 });
    assert.equal((await state(port, [34]))['34'], 63);
    assert.deepEqual(await calls(port), ['34 63']);
    assert.ok((await events(port)).some((e) => /event=applied .*key=34 .*new=63/.test(e)));
    assert.equal((await promised(cam, 'getImagingSettings', { token: TOKEN })).brightness, 63);

    // The IR-cut filter out: night mode.
    await promised(cam, 'setImagingSettings', { token: TOKEN, irCutFilter: 'OFF' });
    assert.equal((await state(port, [144]))['144'], 2);
    assert.deepEqual(await calls(port), ['144 2']);
    assert.equal((await promised(cam, 'getImagingSettings', { token: TOKEN })).irCutFilter, 'OFF');

    // Out of range: a fault, and nothing changes.
    await assert.rejects(promised(cam, 'setImagingSettings', { token: TOKEN, brightness: 150 }),
      /SettingsInvalid|outside/);
    assert.equal((await state(port, [34]))['34'], 63);
    assert.deepEqual(await calls(port), []);

    // Focus: an absolute move turns the autofocus off (1536 manual), then the status.
    await promised(cam, 'imagingMove', { token: TOKEN, absolute: { position: 8000 } });
    assert.deepEqual(await calls(port), ['1536 1', '1552 8000']);
    assert.equal((await promised(cam, 'getImagingSettings', { token: TOKEN })).focus.autoFocusMode, 'MANUAL');
    const status = await promised(cam, 'imagingGetStatus', { token: TOKEN });
    assert.equal(status.focusStatus20.position, 8000);
    assert.equal((await state(port, []))['focus'], 8000);

    // A wrong password is refused.
    const intruder = await connect(port, { password: 'guess' });
    await assert.rejects(promised(intruder, 'getImagingSettings', { token: TOKEN }), /NotAuthorized|not authorized/i);

    // HTTP digest instead of WS-Security: the host's server authenticates.
    const digest = await connect(port, { useWSSecurity: false });
    await promised(digest, 'setImagingSettings', { token: TOKEN, brightness: 44 });
    assert.equal((await state(port, [34]))['34'], 44);
    const badDigest = await connect(port, { useWSSecurity: false, password: 'guess' });
    await assert.rejects(promised(badDigest, 'getImagingSettings', { token: TOKEN }), /401|Digest/);
    console.log('onvif client test: 1 passed, 0 failed');
  } finally {
    host.child.stdin.end();
    await new Promise((resolve) => host.child.on('exit', resolve));
    fs.rmSync(host.dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
