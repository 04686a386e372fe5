// The README's picture of the page: samples/hello.opo dropped, the WHILE
// statement picked (its instructions marked in the listing).
//   node test/screenshot.mjs OUT.png     (KESTREN_PAGE, KESTREN_CHROMIUM as for the tests)
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';
import { launch } from './browser.mjs';
import { serve } from './serve.mjs';

const here = dirname(new URL(import.meta.url).pathname);
const sourceDir = resolve(process.env.KESTREN_SOURCE_DIR || join(here, '..', '..'));
const pageDir = resolve(process.env.KESTREN_PAGE || join(sourceDir, 'build-web', 'page'));
const out = process.argv[2] || 'screenshot.png';

const server = await serve(pageDir, 0);
const browser = await launch(puppeteer, ['--hide-scrollbars']);
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 860 });
  await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.state === 'idle');
  const data = readFileSync(join(sourceDir, 'samples', 'hello.opo')).toString('base64');
  await page.evaluate((data) => {
    const raw = atob(data);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'hello.opo'));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, data);
  await page.waitForFunction(() => document.body.dataset.state === 'ready');
  await page.evaluate(() => {
    [...document.querySelectorAll('#source .s')].find((e) => e.textContent.startsWith('WHILE')).click();
  });
  await page.screenshot({ path: out });
} finally {
  await browser.close();
  server.close();
}
