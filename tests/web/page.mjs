// What the cases share: a phone's page, its console, its pixels, its fingers and its files.
export const phone = { width: 412, height: 915, deviceScaleFactor: 2.625, isMobile: true, hasTouch: true };
export const phoneLandscape = { ...phone, width: 915, height: 412, isLandscape: true };
const userAgent = 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Mobile Safari/537.36';

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A page of the case's profile at `url` (relative to the page's address unless absolute).
export async function openPage(t, url, viewport = phone) {
  const page = await t.ctx.newPage();
  const log = [];
  page.on('console', (m) => log.push({ at: Date.now(), text: m.text() }));
  page.on('pageerror', (e) => log.push({ at: Date.now(), text: 'page error: ' + e.message, error: true }));
  await page.emulate({ viewport, userAgent });
  const p = { page, log, viewport, cdp: await page.createCDPSession() };
  t.pages.push(p);
  await page.goto(/^https?:/.test(url) ? url : t.env.base + url);
  return p;
}

// The first console line from index `from` on that matches `re`; fails after `seconds`.
export async function waitForLine(p, re, seconds = 30, from = 0) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const errors = p.log.filter((l) => l.error);
    if (errors.length) throw new Error(errors[0].text);
    const i = p.log.findIndex((l, k) => k >= from && re.test(l.text));
    if (i >= 0) return { index: i, line: p.log[i], match: p.log[i].text.match(re) };
    if (Date.now() > end) throw new Error(`no console line like ${re} within ${seconds} s`);
    await sleep(100);
  }
}

// Shares of the screenshot's pixels: lit (not near-black), and of each named colour test.
export async function pixelShares(p, tests) {
  const b64 = await p.page.screenshot({ encoding: 'base64' });
  return p.page.evaluate(
    async (b64, tests) => {
      const img = new Image();
      img.src = 'data:image/png;base64,' + b64;
      await img.decode();
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      const d = g.getImageData(0, 0, c.width, c.height).data;
      const fns = Object.fromEntries(Object.entries(tests).map(([k, v]) => [k, new Function('r', 'g', 'b', 'return ' + v)]));
      const counts = Object.fromEntries(Object.keys(tests).map((k) => [k, 0]));
      let lit = 0;
      for (let i = 0; i < d.length; i += 4) {
        const r = d[i], gg = d[i + 1], b = d[i + 2];
        if (r + gg + b > 90) ++lit;
        for (const k in fns) if (fns[k](r, gg, b)) ++counts[k];
      }
      const n = d.length / 4;
      const out = { lit: lit / n };
      for (const k in counts) out[k] = counts[k] / n;
      return out;
    },
    b64,
    tests,
  );
}

// Fingers on the screen at page coordinates: touches(p, 'touchStart', [{x, y, id}, ...]) sends
// every finger that is down, as a phone's browser reports them.
export async function touches(p, type, points) {
  await p.cdp.send('Input.dispatchTouchEvent', {
    type,
    touchPoints: points.map((q) => ({ x: q.x, y: q.y, id: q.id, radiusX: 8, radiusY: 8, force: 1 })),
  });
}

// A file of the page's in-memory file system, as text ('' when there is none).
export async function pageFile(p, file) {
  return p.page.evaluate((f) => {
    try {
      return Module.FS.readFile(f, { encoding: 'utf8' });
    } catch (e) {
      return '';
    }
  }, file);
}

export function assert(cond, what) {
  if (!cond) throw new Error(what);
}
