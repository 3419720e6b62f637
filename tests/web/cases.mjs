// The web.* cases, each { name, run(t), timeout (s) }.
import { assert, openPage, pixelShares, sleep, waitForLine } from './page.mjs';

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

export const cases = [{ name: 'web.menu', run: menu, timeout: 90 }];
