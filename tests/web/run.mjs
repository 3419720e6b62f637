// The web.* suite: the page (make web) in Debian's headless Chromium, driven from node through
// puppeteer-core. Each case gets a fresh browser profile of its own (its own IndexedDB), a
// phone's viewport with touch, and reads what the page logs to the console.
//   node run.mjs --dist DIR --native BUILD [-R REGEX]
// Exit status 0 when every case selected passed.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';
import { cases } from './cases.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const opt = (name, def) => {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : def;
};
const dist = path.resolve(opt('--dist', path.join(here, '../../build-web/dist')));
const native = path.resolve(opt('--native', path.join(here, '../../build')));
const only = new RegExp(opt('-R', '.'));
const chromium = process.env.CHROMIUM || '/usr/bin/chromium';

if (!fs.existsSync(path.join(dist, 'index.html'))) {
  console.error(`web tests: no page in ${dist} (make web)`);
  process.exit(2);
}

// The page's files over plain HTTP on a free loopback port, for the offline cases (the online
// ones have velmora-server serve them).
const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
function serveDist() {
  const server = http.createServer((req, res) => {
    const rel = decodeURIComponent(new URL(req.url, 'http://page').pathname);
    const file = path.join(dist, rel === '/' ? 'index.html' : rel);
    if (!file.startsWith(dist + path.sep)) return res.writeHead(404).end();
    fs.readFile(file, (err, data) => {
      if (err) return res.writeHead(404).end();
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' }).end(data);
    });
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const server = await serveDist();
const base = `http://127.0.0.1:${server.address().port}/`;
const browser = await puppeteer.launch({
  executablePath: chromium,
  headless: 'new',
  protocolTimeout: 120000,
  // Software WebGL 2 (SwiftShader) as on any machine without a GPU; audio starts without a gesture
  // refused as on a phone.
  args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--ignore-gpu-blocklist',
         '--mute-audio'],
});

const env = { browser, base, dist, native, source: path.resolve(here, '../..'), figures: {} };
let failed = 0;
for (const c of cases) {
  if (!only.test(c.name)) continue;
  const started = Date.now();
  const ctx = await browser.createBrowserContext();
  const t = { ctx, env, pages: [], cleanups: [] };
  let error = null;
  try {
    await Promise.race([
      c.run(t),
      new Promise((_, reject) => setTimeout(() => reject(new Error(`no end after ${c.timeout || 90} s`)), (c.timeout || 90) * 1000)),
    ]);
  } catch (e) {
    error = e;
  }
  for (const f of t.cleanups.reverse()) await Promise.resolve(f()).catch(() => {});
  await ctx.close().catch(() => {});
  const s = ((Date.now() - started) / 1000).toFixed(1);
  if (error) {
    ++failed;
    console.log(`${c.name} ... FAILED (${s} s): ${error.message}`);
    for (const p of t.pages) console.log(p.log.filter((l) => !/web: car/.test(l.text)).slice(-30).map((l) => '  | ' + l.text).join('\n'));
  } else {
    console.log(`${c.name} ... passed (${s} s)`);
  }
}
for (const [k, v] of Object.entries(env.figures)) console.log(`figure ${k}: ${v}`);
await browser.close();
server.close();
process.exit(failed ? 1 : 0);
