// The web.* cases, each { name, run(t), timeout (s) }.
import { spawn } from 'node:child_process';
import dgram from 'node:dgram';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { assert, openPage, pageFile, phone, phoneLandscape, pixelShares, sleep, touches, waitForLine } from './page.mjs';

const storeFile = '/velmora-data/settings.json';

// The page's "web: car ..." lines (&trace=1) from index `from` on.
function carLines(p, from, own) {
  const out = [];
  for (let i = from; i < p.log.length; ++i) {
    const m = p.log[i].text.match(/web: car own=(\d) actor=(-?\d+) x=(\S+) z=(\S+) heading=(\S+) speed=(\S+)/);
    if (m && Number(m[1]) === own)
      out.push({ actor: Number(m[2]), x: Number(m[3]), z: Number(m[4]), heading: Number(m[5]), speed: Number(m[6]) });
  }
  return out;
}
const turnOf = (a, b) => Math.abs(((b - a + 540) % 360) - 180);

// The menu's colours: the green buttons (Confirm, the control choice) and the yellow title.
const menuColours = { green: 'g > 120 && g > r + 50 && g > b + 30', yellow: 'r > 180 && g > 140 && b < 90' };

async function menu(t) {
  const p = await openPage(t, '');
  const first = await waitForLine(p, /first frame drawn (\d+) ms/, 40);
  t.env.figures['menu drawn (ms after the page started loading)'] = first.match[1];
  // The first-run panel and the menu behind it take a few frames to lay out.
  let shares;
  for (let i = 0; i < 20; ++i) {
    await sleep(250);
    shares = await pixelShares(p, menuColours);
    if (shares.green > 0.005 && shares.yellow > 0.001) break;
  }
  assert(shares.lit > 0.05, `the menu is dark: ${(shares.lit * 100).toFixed(2)} % of the pixels lit`);
  assert(shares.green > 0.005, `no green buttons: ${(shares.green * 100).toFixed(3)} %`);
  assert(shares.yellow > 0.001, `no yellow title: ${(shares.yellow * 100).toFixed(3)} %`);
}

// DriveGround offline in landscape, driven as a phone player does: one thumb holds GAS, then the
// other holds the right arrow; both held together, the car gathers speed and turns.
async function driveWithTwoFingers(t) {
  const p = await openPage(t, '?scene=1&trace=1', phoneLandscape);
  await waitForLine(p, /web: car own=1/, 60);
  await sleep(1500);  // the car settles on its wheels
  const at = p.log.length;
  const gas = { x: phoneLandscape.width - 55, y: phoneLandscape.height - 77, id: 0 };
  const right = { x: 156, y: phoneLandscape.height - 62, id: 1 };
  await touches(p, 'touchStart', [gas]);
  await sleep(400);
  await touches(p, 'touchStart', [gas, right]);
  let cars = [];
  for (let i = 0; i < 100; ++i) {
    await sleep(100);
    cars = carLines(p, at, 1);
    if (cars.length >= 3 && cars.at(-1).speed > 4 && turnOf(cars[0].heading, cars.at(-1).heading) > 15) break;
  }
  await touches(p, 'touchEnd', []);
  assert(cars.length >= 3, `too few car lines: ${cars.length}`);
  const first = cars[0], last = cars.at(-1);
  assert(last.speed > 4, `the car did not gather speed: ${first.speed} -> ${last.speed} m/s`);
  assert(turnOf(first.heading, last.heading) > 15, `the car did not turn: heading ${first.heading} -> ${last.heading}`);
}

// The first-run panel's Confirm stores the name; after a reload the store read back from the
// browser's database holds the same name and the panel does not come again.
async function storeSurvivesReload(t) {
  const p = await openPage(t, '?seed=7', phone);
  await waitForLine(p, /first frame drawn/, 40);
  await sleep(1500);
  const before = await pageFile(p, storeFile);
  await p.page.touchscreen.tap(205, 564);  // Confirm
  let stored = '';
  for (let i = 0; i < 50 && (!stored || stored === before); ++i) {
    await sleep(200);
    stored = await pageFile(p, storeFile);
  }
  assert(stored && stored !== before, 'Confirm saved nothing');
  // The write-back to the database runs in the background: given its moment before the reload.
  for (let i = 0; i < 30 && !(await p.page.evaluate(() => Module.velmoraStoreWrites || 0)); ++i) await sleep(100);
  const name = (stored.match(/"(PLAYER-\d+)"/) || [])[1];
  assert(name, `no player name in the store: ${stored.slice(0, 300)}`);
  const at = p.log.length;
  await p.page.reload();
  await waitForLine(p, /first frame drawn/, 40, at);
  const after = await pageFile(p, storeFile);
  assert(after.includes(`"${name}"`), `the reloaded store lost ${name}: ${after.slice(0, 300)}`);
}

// A port nobody holds on 127.0.0.1 (TCP, or UDP with udp = true), for a process to bind next.
function freePort(udp = false) {
  return new Promise((resolve, reject) => {
    if (udp) {
      const s = dgram.createSocket('udp4');
      s.on('error', reject);
      s.bind(0, '127.0.0.1', () => {
        const port = s.address().port;
        s.close(() => resolve(port));
      });
    } else {
      const s = net.createServer();
      s.on('error', reject);
      s.listen(0, '127.0.0.1', () => {
        const port = s.address().port;
        s.close(() => resolve(port));
      });
    }
  });
}

// A native program of the build, stopped (by its PID) when the case ends; its output kept.
function startNative(t, program, args) {
  const out = [];
  const child = spawn(path.join(t.env.native, program), args, { stdio: ['ignore', 'pipe', 'pipe'] });
  child.stdout.on('data', (d) => out.push(String(d)));
  child.stderr.on('data', (d) => out.push(String(d)));
  t.cleanups.push(
    () =>
      new Promise((resolve) => {
        if (child.exitCode !== null) return resolve();
        const hard = setTimeout(() => child.kill('SIGKILL'), 5000);
        child.once('exit', () => {
          clearTimeout(hard);
          resolve();
        });
        child.kill('SIGTERM');
      }),
  );
  return { child, out };
}

async function waitForOutput(proc, re, seconds) {
  const end = Date.now() + seconds * 1000;
  while (!re.test(proc.out.join(''))) {
    if (proc.child.exitCode !== null) throw new Error(`the program ended: ${proc.out.join('').slice(-400)}`);
    if (Date.now() > end) throw new Error(`no output like ${re} within ${seconds} s: ${proc.out.join('').slice(-400)}`);
    await sleep(100);
  }
}

// One velmora-server serves the page (--web-root) and runs the room; a native bot joins
// DriveGround over datagrams, the page over its WebSocket: the page sees the bot's car move.
async function pageMeetsNativeBot(t) {
  const udp = await freePort(true), tcp = await freePort();
  const server = startNative(t, 'apps/velmora-server/velmora-server',
    ['-c', path.join(t.env.source, 'config/velmora-server.json'), '-p', String(udp), '--ws-port', String(tcp),
     '--web-root', t.env.dist]);
  await waitForOutput(server, new RegExp(`${tcp}`), 20);
  const data = fs.mkdtempSync(path.join(os.tmpdir(), 'velmora-web-bot-'));
  t.cleanups.push(() => fs.rmSync(data, { recursive: true, force: true }));
  startNative(t, 'apps/velmora/velmora', ['--bots', '1', '--bot-map', 'driveground', '--bot-name', 'NativeBot',
    '--server', `127.0.0.1:${udp}`, '--data-dir', data, '--seed', '5']);
  const page = `http://127.0.0.1:${tcp}/`;
  const p = await openPage(t, `${page}?server=ws://127.0.0.1:${tcp}&trace=1&seed=9`, phoneLandscape);
  await waitForLine(p, /first frame drawn/, 40);
  // As a player: the first-run name (Confirm), the help (Got It), Online, then the map.
  await sleep(2000);
  for (const [x, y] of [[457, 314], [457, 321], [380, 141], [323, 233]]) {
    await p.page.touchscreen.tap(x, y);
    await sleep(2500);
  }
  let copies = [];
  for (let i = 0; i < 600; ++i) {
    await sleep(100);
    copies = carLines(p, 0, 0);
    if (copies.length >= 2 && Math.hypot(copies.at(-1).x - copies[0].x, copies.at(-1).z - copies[0].z) > 5) break;
  }
  assert(copies.length > 0, 'the page saw no car but its own');
  const moved = Math.hypot(copies.at(-1).x - copies[0].x, copies.at(-1).z - copies[0].z);
  assert(moved > 5, `the bot's car stood still on the page: ${moved.toFixed(1)} m`);
  assert(copies.at(-1).actor > 0, `the copy has no owner in the room: actor ${copies.at(-1).actor}`);
}

export const cases = [
  { name: 'web.menu', run: menu, timeout: 90 },
  { name: 'web.drive_two_fingers', run: driveWithTwoFingers, timeout: 120 },
  { name: 'web.store_survives_reload', run: storeSurvivesReload, timeout: 90 },
  { name: 'web.online_sees_native_bot', run: pageMeetsNativeBot, timeout: 180 },
];
