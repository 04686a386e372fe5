// Chromium as the browser tests, the browser measure and the README's
// picture start it: headless, from KESTREN_CHROMIUM or the chromium on PATH
// (Debian's /usr/bin/chromium), with nothing of its own going out to the
// network (no background requests, component updates, sync or QUIC), in the
// new empty profile puppeteer-core gives it. As root it needs --no-sandbox.
import { existsSync } from 'node:fs';
import { delimiter, join } from 'node:path';

export function chromiumPath() {
  if (process.env.KESTREN_CHROMIUM) return process.env.KESTREN_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    if (dir && existsSync(join(dir, 'chromium'))) return join(dir, 'chromium');
  }
  return '/usr/bin/chromium';
}

export function launch(puppeteer, extra = []) {
  const args = ['--headless=new', '--disable-gpu', '--no-first-run', '--no-default-browser-check',
    '--disable-background-networking', '--disable-component-update', '--disable-sync', '--disable-quic', ...extra];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({ executablePath: chromiumPath(), headless: true, args });
}
