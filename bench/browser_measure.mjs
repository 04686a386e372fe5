// The page's measure in a browser: the time from a drop to the first
// procedure shown (the page's performance marks kestren-drop and
// kestren-first-procedure: its listing and the procedure list), to its
// source (kestren-first-source) and to everything shown (kestren-ready), in
// Debian's chromium, headless, for the largest field module and for a
// generated module of at least 100 KB. It reports the goal of 100 ms to the
// first procedure; nothing fails on it.
//
//   node bench/browser_measure.mjs [RUNS]
// Environment as for web/test/browser_test.mjs: KESTREN_PAGE (an Emscripten
// build's page/, default build-web/page), KESTREN_BIN_DIR (the native build,
// whose kestren-tran translates the generated program), KESTREN_FIELD_MODULES,
// KESTREN_CHROMIUM. puppeteer-core comes from web/ (npm ci there).
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { pathToFileURL } from 'node:url';

const here = dirname(new URL(import.meta.url).pathname);
const sourceDir = resolve(process.env.KESTREN_SOURCE_DIR || join(here, '..'));
const webDir = join(sourceDir, 'web');
const pageDir = resolve(process.env.KESTREN_PAGE || join(sourceDir, 'build-web', 'page'));
const binDir = resolve(process.env.KESTREN_BIN_DIR || join(sourceDir, 'build'));
const corpusDir = resolve(process.env.KESTREN_FIELD_MODULES || join(sourceDir, '..', 'shared', 'corpus'));
const runs = Number(process.argv[2] || 7);
const goal = 100;

const require = createRequire(join(webDir, 'package.json'));
const puppeteer = (await import(pathToFileURL(require.resolve('puppeteer-core')).href)).default;
const { serve } = await import(pathToFileURL(join(webDir, 'test', 'serve.mjs')).href);
const { launch } = await import(pathToFileURL(join(webDir, 'test', 'browser.mjs')).href);

// An OPL program of ordinary procedures (declarations, arithmetic, string
// functions, IF/ELSEIF/ELSE, WHILE and DO, PRINT, calls of the procedure
// before), `count` of them after a MAIN.
function program(count) {
  const lines = ['PROC main:', '  LOCAL r%', '  r%=p1%:(1,2.5)', '  PRINT r%', 'ENDP', ''];
  for (let p = 1; p <= count; ++p) {
    const k = (p * 37) % 91;
    lines.push(
      `PROC p${p}%:(a%,b)`,
      '  LOCAL i%,n&,x,s$(40)',
      `  i%=a%+${k % 7}`,
      `  n&=${40000 + k}*a%`,
      `  WHILE i%<${10 + (k % 5)}`,
      `    x=x+i%*${(k % 9) + 0.5}`,
      `    IF x>${100 + k}`,
      '      x=x/2',
      '    ELSEIF x<1',
      '      x=1',
      '    ELSE',
      `      PRINT "step",i%,x`,
      '    ENDIF',
      '    i%=i%+1',
      '  ENDWH',
      '  DO',
      '    n&=n&-7',
      `  UNTIL n&<${k}`,
      `  s$=LEFT$("p${p}"+NUM$(x,12),20)`,
      '  PRINT s$,LEN(s$),n&',
      p > 1 ? `  i%=p${p - 1}%:(i%,x)` : '  i%=i%+1',
      '  RETURN i%+INT(b)',
      'ENDP',
      '');
  }
  return lines.join('\n');
}

// The generated module of at least 100 KB, translated by kestren-tran.
function generated(scratch) {
  const tran = join(binDir, 'kestren-tran');
  if (!existsSync(tran)) throw new Error(`${tran} is missing: build the programs first`);
  let count = 200;
  for (;;) {
    writeFileSync(join(scratch, 'big.opl'), program(count));
    const r = spawnSync(tran, ['-p', 'C:\\big.opl', '-o', 'big.opo', 'big.opl'], { cwd: scratch });
    if (r.status !== 0) throw new Error(`kestren-tran: ${r.stderr}`);
    const size = statSync(join(scratch, 'big.opo')).size;
    if (size >= 100 * 1024) return { name: 'big.opo', bytes: readFileSync(join(scratch, 'big.opo')), procedures: count + 1 };
    count = Math.ceil(count * (100 * 1024 + 1024) / size);
  }
}

function largestFieldModule() {
  if (!existsSync(corpusDir)) return null;
  const names = readdirSync(corpusDir).filter((f) => /\.(opo|app)$/i.test(f));
  if (!names.length) return null;
  names.sort((a, b) => statSync(join(corpusDir, b)).size - statSync(join(corpusDir, a)).size);
  return { name: names[0], bytes: readFileSync(join(corpusDir, names[0])) };
}

const median = (list) => {
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};

const scratch = mkdtempSync(join(tmpdir(), 'kestren-measure-'));
const server = await serve(pageDir, 0);
const browser = await launch(puppeteer);
try {
  const page = await browser.newPage();
  await page.goto(`http://127.0.0.1:${server.address().port}/`, { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.state === 'idle');
  const cases = [];
  const field = largestFieldModule();
  if (field) cases.push({ ...field, what: `largest field module (${field.name})` });
  else console.log(`skipped: no field modules at ${corpusDir}`);
  const big = generated(scratch);
  cases.push({ ...big, what: `generated module (${big.procedures} procedures)` });
  console.log(`drop to first procedure in ${(await browser.version())}, ${runs} runs each (median, slowest); goal ${goal} ms`);
  for (const c of cases) {
    const data = c.bytes.toString('base64');
    const first = [];
    const ready = [];
    const core = [];
    const source = [];
    const listed = [];
    for (let run = 0; run < runs; ++run) {
      const times = await page.evaluate(async (data, name) => {
        document.body.dataset.state = 'dropping';
        const raw = atob(data);
        const bytes = new Uint8Array(raw.length);
        for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], name));
        document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
        while (document.body.dataset.state !== 'ready') await new Promise((r) => setTimeout(r, 5));
        const at = (name) => performance.getEntriesByName(name)[0].startTime;
        return { first: at('kestren-first-procedure') - at('kestren-drop'), ready: at('kestren-ready') - at('kestren-drop'),
                 source: at('kestren-first-source') - at('kestren-drop'), listed: at('kestren-listed') - at('kestren-read'),
                 core: at('kestren-core') - at('kestren-first-procedure') };
      }, data, c.name);
      first.push(times.first);
      core.push(times.core);
      source.push(times.source);
      listed.push(times.listed);
      ready.push(times.ready);
    }
    const m = median(first);
    console.log(`${c.what}, ${c.bytes.length} bytes: first procedure (its listing and the procedure list) ` +
      `${m.toFixed(1)} ms (slowest ${Math.max(...first).toFixed(1)}; kestren's listing ${median(listed).toFixed(1)} ms of it), ` +
      `goal ${goal} ms ${m <= goal ? 'met' : 'NOT met'}; its source ${median(source).toFixed(1)} ms ` +
      `(kestren-src with its check ${median(core).toFixed(1)} ms of it); everything ${median(ready).toFixed(1)} ms`);
  }
} finally {
  await browser.close();
  server.close();
  rmSync(scratch, { recursive: true, force: true });
}
