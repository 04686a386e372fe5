// The page in a real browser: Debian's chromium, headless, driven through
// its DevTools protocol (puppeteer-core), the page served by serve.mjs on a
// loopback port. Each case drops a file on the page as a person would and
// compares what the page shows and gives back with the command-line
// programs' output, byte for byte.
//
//   node --test test/browser_test.mjs
// Environment: KESTREN_PAGE (the page's folder, an Emscripten build's page/),
// KESTREN_BIN_DIR (the native build with kestren, kestren-src, kestren-tran),
// KESTREN_SOURCE_DIR (the repository), KESTREN_FIELD_MODULES (the corpus;
// its cases are skipped when the folder is missing), KESTREN_CHROMIUM (the
// browser, default the chromium on PATH). A missing page, program, browser or
// runner fails the run: nothing here is skipped for that.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { basename, dirname, join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';
import { chromiumPath, launch } from './browser.mjs';
import { serve } from './serve.mjs';

const here = dirname(new URL(import.meta.url).pathname);
const sourceDir = resolve(process.env.KESTREN_SOURCE_DIR || join(here, '..', '..'));
const pageDir = resolve(process.env.KESTREN_PAGE || join(sourceDir, 'build-web', 'page'));
const binDir = resolve(process.env.KESTREN_BIN_DIR || join(sourceDir, 'build'));
const corpusDir = resolve(process.env.KESTREN_FIELD_MODULES || join(sourceDir, '..', 'shared', 'corpus'));
const chromium = chromiumPath();

const program = (name) => {
  const path = join(binDir, name);
  if (!existsSync(path)) throw new Error(`${path} is missing: build the programs first`);
  return path;
};

// A program's run: stdout as bytes, stderr's lines, the status.
function run(name, args, cwd) {
  const r = spawnSync(program(name), args, { cwd, maxBuffer: 1 << 28 });
  if (r.error) throw r.error;
  let err;
  try {
    err = new TextDecoder('utf-8', { fatal: true }).decode(r.stderr);
  } catch {
    err = r.stderr.toString('latin1');
  }
  return { out: r.stdout, err, lines: err.split('\n').filter((l) => l !== ''), status: r.status };
}

const bytesOf = (text) => Buffer.from(text, 'latin1');

// The first difference of two byte strings, for a failure that says where.
function same(got, expected, what) {
  if (Buffer.compare(got, expected) === 0) return;
  let k = 0;
  while (k < got.length && k < expected.length && got[k] === expected[k]) ++k;
  const line = expected.subarray(0, k).toString('latin1').split('\n').length;
  assert.fail(`${what}: the page differs from the command line at byte ${k} (line ${line}): page ` +
    JSON.stringify(got.subarray(k, k + 60).toString('latin1')) + ', command line ' +
    JSON.stringify(expected.subarray(k, k + 60).toString('latin1')));
}

let server;
let browser;
let page;
let downloads;
let url;

before(async () => {
  for (const f of ['index.html', 'kestren.js', 'kestren.wasm'])
    if (!existsSync(join(pageDir, f))) throw new Error(`${join(pageDir, f)} is missing: build the page first (emcmake)`);
  if (!existsSync(chromium)) throw new Error(`${chromium} is missing: install chromium`);
  server = await serve(pageDir, 0);
  url = `http://127.0.0.1:${server.address().port}/`;
  browser = await launch(puppeteer);
  page = await browser.newPage();
  page.on('pageerror', (e) => console.error('page error:', e.message));
  downloads = mkdtempSync(join(tmpdir(), 'kestren-downloads-'));
  const session = await page.createCDPSession();
  await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads, eventsEnabled: true });
  await page.goto(url, { waitUntil: 'load' });
  await page.waitForFunction(() => document.body.dataset.state === 'idle', { timeout: 30000 });
});

after(async () => {
  if (browser) await browser.close();
  if (server) server.close();
  if (downloads) rmSync(downloads, { recursive: true, force: true });
});

// Drops files on the page, as a drag from the desktop does, and waits until
// everything is shown.
async function drop(files) {
  const payload = files.map((f) => ({ name: f.name, data: Buffer.from(f.bytes).toString('base64') }));
  await page.evaluate((payload) => {
    document.body.dataset.state = 'dropping';
    const transfer = new DataTransfer();
    for (const f of payload) {
      const raw = atob(f.data);
      const bytes = new Uint8Array(raw.length);
      for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
      transfer.items.add(new File([bytes], f.name));
    }
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  }, payload);
  if (files.some((f) => !/\.(oxh|oph|ph)$/i.test(f.name)))
    await page.waitForFunction(() => document.body.dataset.state === 'ready', { timeout: 120000 });
}

const dropFile = (path) => drop([{ name: basename(path), bytes: readFileSync(path) }]);

// What the page shows: the source's and the listing's text, and its messages.
const shown = () => page.evaluate(() => ({
  source: [...document.querySelectorAll('#source .l')].map((e) => e.textContent).join(''),
  listing: document.getElementById('listing').textContent,
  messages: [...document.querySelectorAll('#messages li')].map((e) => ({ from: e.dataset.from, text: e.textContent })),
  status: document.getElementById('status').textContent,
}));

async function click(id) {
  await page.click(`#${id}`);
}

async function waitReady() {
  await page.waitForFunction(() => document.body.dataset.state === 'ready', { timeout: 120000 });
}

// The next file the page downloads.
async function downloaded(id, name) {
  const path = join(downloads, name);
  rmSync(path, { force: true });
  await click(id);
  for (let waited = 0; waited < 15000; waited += 50) {
    if (existsSync(path) && !existsSync(path + '.crdownload')) {
      const bytes = readFileSync(path);
      if (bytes.length > 0) return bytes;
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`no download of ${name}`);
}

// The module shown beside the command line's listing and source.
async function compareModule(path, includeDir) {
  await dropFile(path);
  const got = await shown();
  const listing = run('kestren', [path], sourceDir);
  same(bytesOf(got.listing), listing.out, `listing of ${basename(path)}`);
  const args = includeDir ? ['-I', includeDir, basename(path)] : [basename(path)];
  const src = run('kestren-src', args, dirname(path));
  same(Buffer.from(got.source, 'utf8'), src.out, `source of ${basename(path)}`);
  assert.deepEqual(got.messages.filter((m) => m.from === 'kestren-src').map((m) => m.text), src.lines,
    `kestren-src's messages for ${basename(path)}`);
  // Each statement's place in the source and its code, as the core reports
  // them, against what the panes show: its columns within its line, and its
  // code from an instruction of its procedure up to another one or the end.
  const wrong = await page.evaluate(() => {
    const { spans, procedures } = window.kestren.state;
    const lines = [...document.querySelectorAll('#source .l')].map((e) => e.textContent.replace(/\n$/, ''));
    const starts = new Map();
    for (const e of document.querySelectorAll('#listing .i')) {
      if (!starts.has(e.dataset.p)) starts.set(e.dataset.p, new Set());
      starts.get(e.dataset.p).add(Number(e.dataset.o));
    }
    return spans.filter(([p, line, from, to, codeFrom, codeTo]) => {
      const text = lines[line - 1];
      const code = starts.get(String(p)) || new Set();
      return text === undefined || from < 1 || to <= from || to - 1 > text.length || !code.has(codeFrom) ||
        codeTo <= codeFrom || !(code.has(codeTo) || codeTo === procedures[p].code_length);
    });
  });
  assert.deepEqual(wrong, [], `statements of ${basename(path)} that are not where the panes have them`);
  // The number shown before each source line is its own.
  const numbers = await page.evaluate(() => [...document.querySelectorAll('#source .l')]
    .map((e, k) => [k + 1, getComputedStyle(e, '::before').content]).filter(([n, shown]) => shown !== `"${n}"`));
  assert.deepEqual(numbers.slice(0, 5), [], `line numbers of ${basename(path)}`);
  return { got, src };
}

const samples = readdirSync(join(sourceDir, 'samples')).filter((f) => f.endsWith('.opo')).sort();
const corpus = existsSync(corpusDir)
  ? readdirSync(corpusDir).filter((f) => /\.(opo|app)$/i.test(f)).sort()
  : [];

describe('a dropped module shows the command line\'s source and listing', () => {
  for (const name of samples) it(`samples/${name}`, () => compareModule(join(sourceDir, 'samples', name)));
  if (!corpus.length) {
    it('field modules', { skip: `skipped: no field modules at ${corpusDir}` }, () => {});
  }
  for (const name of corpus) it(`field module ${name}`, () => compareModule(join(corpusDir, name)));
});

describe('cross-references', () => {
  it('a statement marks its instructions, an instruction its statement', async () => {
    await dropFile(join(sourceDir, 'samples', 'hello.opo'));
    // The WHILE line: its condition's instructions.
    const marked = await page.evaluate(() => {
      const line = [...document.querySelectorAll('#source .s')].find((e) => e.textContent.startsWith('WHILE'));
      line.click();
      const instructions = [...document.querySelectorAll('#listing .i.mark')].map((e) => e.textContent.trim());
      const picked = document.querySelector('#source .s.pick').textContent;
      // The GOTO back is ENDWH's.
      const back = [...document.querySelectorAll('#listing .i')].find((e) => / -> GOTO /.test(e.textContent));
      back.click();
      const statement = document.querySelector('#source .s.mark').textContent;
      return { picked, instructions, statement };
    });
    assert.equal(marked.picked, 'WHILE l27%<=3');
    assert.deepEqual(marked.instructions, ['23 -> SimpleDirRightInt   27 ->', '26 -> ConstByteInt    3', '28 -> LessEqInt',
      '29 -> BranchIfFalse 61']);
    assert.equal(marked.statement, 'ENDWH');
  });

  it('procedure names and jump targets are links; the keyboard moves between statements', async () => {
    await dropFile(join(sourceDir, 'samples', 'hello.opo'));
    const followed = await page.evaluate(() => {
      const call = [...document.querySelectorAll('#source a')].find((a) => a.textContent === 'SQUARE%');
      call.click();
      const proc = document.querySelector('#source .l.pick').textContent;
      const jump = [...document.querySelectorAll('#listing a')].find((a) => a.textContent === '61');
      jump.click();
      const target = document.querySelector('#listing .i.pick').textContent.trim();
      const figures = [...document.querySelectorAll('#procedures tbody tr')].map((r) => r.textContent);
      return { proc, target, figures };
    });
    assert.equal(followed.proc, 'PROC SQUARE%:(p1%)\n');
    assert.equal(followed.target, "61 -> ConstStr 'Total:'");
    assert.deepEqual(followed.figures, ['MAIN05029c11', 'SQUARE%13%814400']);
    await page.focus('#source');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    const picked = await page.evaluate(() => document.querySelector('#source .s.pick').textContent);
    assert.equal(picked, 'l27%=1');
  });
});

// The fixtures of what kestren-src cannot write back: samples/hello.opo
// with one byte changed, found by the bytes around it.
function helloWith(what, before, value) {
  const bytes = Buffer.from(readFileSync(join(sourceDir, 'samples', 'hello.opo')));
  const at = bytes.indexOf(Buffer.from(before));
  assert.ok(at >= 0 && bytes.indexOf(Buffer.from(before), at + 1) < 0, `${what}: the bytes are in hello.opo once`);
  bytes[at + before.length - 1] = value;
  return bytes;
}

describe('what the source does not give back stands out', () => {
  // What the marked lines and rows are: the listing's as [procedure, code
  // offset or -1 for its first line, kind]; the source's REM and status 3
  // lines; the procedure list's rows.
  const marks = () => page.evaluate(() => ({
    listing: [...document.querySelectorAll('#listing .flag-problem, #listing .flag-foreign')].map((e) =>
      [Number(e.dataset.p ?? e.id.slice(3)), e.id ? -1 : Number(e.dataset.o), e.classList.contains('flag-problem') ? 2 : 3]),
    rem: [...document.querySelectorAll('#source .l.rem')].map((e) => e.textContent.trim()),
    foreign: [...document.querySelectorAll('#source .l.flag-foreign')].map((e) => e.textContent.trim()),
    rows: [...document.querySelectorAll('#procedures tbody tr')].map((r) => r.className),
  }));

  it('a part written as REM lines: its lines, its instruction and its procedure', async () => {
    const scratch = mkdtempSync(join(tmpdir(), 'kestren-rem-'));
    try {
      // i%=1 assigned as a long: ConstByteInt 1 (4F 01), then AssignLong
      // (85) for AssignInt (84), at code offset 22 of MAIN.
      writeFileSync(join(scratch, 'rem.opo'), helloWith('AssignInt', [0x4F, 0x01, 0x84], 0x85));
      const { src } = await compareModule(join(scratch, 'rem.opo'));
      assert.equal(src.status, 2);
      const got = await marks();
      assert.deepEqual(got.listing, [[0, 22, 2]]);
      assert.deepEqual(got.rem, ['REM cannot be written as OPL: an assignment to something that is not a variable of its type',
        'REM    17 -> SimpleDirLeftInt   27 ->', 'REM    20 -> ConstByteInt    1', 'REM    22 -> AssignLong']);
      assert.deepEqual(got.rows, ['problem', '']);
      assert.match((await shown()).status, /status 2/);
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  });

  it('a header no ER5 translation gives: its procedure in the listing and the list', async () => {
    const scratch = mkdtempSync(join(tmpdir(), 'kestren-depth-'));
    try {
      // MAIN's header words: frame 0x29, code length 0x50, stack depth
      // 0x0C, made 0x0E (its code gives 0x0C).
      writeFileSync(join(scratch, 'depth.opo'), helloWith('stack depth', [0x29, 0x00, 0x50, 0x00, 0x0C], 0x0E));
      const { src } = await compareModule(join(scratch, 'depth.opo'));
      assert.equal(src.status, 2);
      const got = await marks();
      assert.deepEqual(got.listing, [[0, -1, 2]]);
      assert.deepEqual(got.rem, []);
      assert.deepEqual(got.rows, ['problem', '']);
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  });

  // The core's errors, thrown and caught in the WebAssembly as in the
  // programs: a module cut short lists up to its end, and kestren-src says
  // the one line it says.
  it('a module cut short: the listing up to its end and both programs\' messages', async () => {
    const scratch = mkdtempSync(join(tmpdir(), 'kestren-cut-'));
    try {
      writeFileSync(join(scratch, 'cut.opo'), readFileSync(join(sourceDir, 'samples', 'hello.opo')).subarray(0, 150));
      const { got, src } = await compareModule(join(scratch, 'cut.opo'));
      assert.equal(src.status, 1);
      // kestren run where the page's name is the file's, with the table.
      writeFileSync(join(scratch, 'OPLCMD.TAB'), readFileSync(join(sourceDir, 'OPLCMD.TAB')));
      const listing = run('kestren', ['cut.opo'], scratch);
      assert.equal(listing.status, 1);
      assert.deepEqual(got.messages.filter((m) => m.from === 'kestren').map((m) => m.text), listing.lines.slice(1));
      assert.match(got.status, /status 1/);
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  });

  const foreign = ['input.opo', 'key.opo'].filter((name) => corpus.includes(name));
  if (foreign.length < 2)
    it('another translator\'s modules', { skip: `skipped: no field modules input.opo and key.opo at ${corpusDir}` }, () => {});
  else it('another translator\'s TRAP and stack depth (status 3): their lines and procedures', async () => {
    await dropFile(join(corpusDir, 'input.opo'));
    let got = await marks();
    assert.deepEqual(got.listing, [392, 483, 576, 671, 766].map((o) => [0, o, 3]));
    assert.deepEqual(got.foreign, ['TRAP INPUT l14%', 'TRAP INPUT l16&', 'TRAP INPUT l1A', 'TRAP INPUT l23$', 'TRAP EDIT l23$']);
    assert.deepEqual(got.rows, ['foreign']);
    await dropFile(join(corpusDir, 'key.opo'));
    got = await marks();
    assert.deepEqual(got.listing, [[0, -1, 3]]);
    assert.deepEqual(got.foreign, []);
    assert.deepEqual(got.rows, ['foreign', '']);
  });
});

describe('labels, the keyboard and 200% zoom', () => {
  it('labels after ONERR and GOTO and in a VECTOR list are links to their lines', async () => {
    const scratch = mkdtempSync(join(tmpdir(), 'kestren-labels-'));
    try {
      writeFileSync(join(scratch, 'labels.opl'), ['PROC main:', '  LOCAL i%', '  ONERR oops', '  i%=2', '  VECTOR i%',
        '    one,two', '  ENDV', '  GOTO two', 'one::', '  PRINT 1', 'two::', '  PRINT 2', 'oops::', '  ONERR OFF', 'ENDP', ''].join('\n'));
      const tran = run('kestren-tran', ['-o', 'labels.opo', 'labels.opl'], scratch);
      assert.equal(tran.status, 0, tran.err);
      await compareModule(join(scratch, 'labels.opo'));
      const followed = await page.evaluate(() => [...document.querySelectorAll('#source a')].map((a) => {
        a.click();
        return [a.textContent, document.querySelector('#source .l.pick').textContent.trim()];
      }));
      assert.deepEqual(followed, [['MAIN', 'PROC MAIN:'], ['lbl30', 'lbl30::'], ['lbl22', 'lbl22::'], ['lbl26', 'lbl26::'], ['lbl26', 'lbl26::']]);
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  });

  it('Tab reaches every control and both panes; Enter on an instruction follows its jump', async () => {
    await dropFile(join(sourceDir, 'samples', 'hello.opo'));
    await page.evaluate(() => { document.activeElement.blur(); window.scrollTo(0, 0); });
    const reached = [];
    for (let k = 0; k < 20; ++k) {
      await page.keyboard.press('Tab');
      reached.push(await page.evaluate(() => document.activeElement.id || document.activeElement.textContent));
    }
    for (const id of ['pick', 'headers', 'MAIN', 'SQUARE%', 'edit', 'translate', 'path', 'save-module', 'save-source',
      'save-device', 'source', 'listing'])
      assert.ok(reached.includes(id), `Tab reaches ${id}: ${reached.join(', ')}`);
    await page.focus('#listing');
    let picked = '';
    for (let k = 0; k < 40 && !picked.startsWith('29 ->'); ++k) {
      await page.keyboard.press('ArrowDown');
      picked = await page.$eval('#listing .i.pick', (e) => e.textContent.trim());
    }
    assert.equal(picked, '29 -> BranchIfFalse 61');
    await page.keyboard.press('Enter');
    assert.equal(await page.$eval('#listing .i.pick', (e) => e.textContent.trim()), "61 -> ConstStr 'Total:'");
  });

  it('at 200% zoom the panes stack and nothing runs off the side', async () => {
    const before = page.viewport();
    try {
      // A 1280 by 800 window at 200%: 640 by 400 CSS pixels, two device
      // pixels to each.
      await page.setViewport({ width: 640, height: 400, deviceScaleFactor: 2 });
      await dropFile(join(sourceDir, 'samples', 'hello.opo'));
      const layout = await page.evaluate(() => {
        const box = (id) => document.getElementById(id).getBoundingClientRect();
        const panes = ['procedures-pane', 'source-pane', 'listing-pane'].map(box);
        const controls = [...document.querySelectorAll('header input, header button, h2 button, h2 input')].map((e) => e.getBoundingClientRect());
        return {
          overflow: document.documentElement.scrollWidth - document.documentElement.clientWidth,
          lefts: panes.map((b) => Math.round(b.left)),
          stacked: panes.every((b, k) => k === 0 || b.top >= panes[k - 1].bottom),
          outside: controls.filter((b) => b.right > window.innerWidth + 1).length,
          text: parseFloat(getComputedStyle(document.getElementById('listing')).fontSize),
        };
      });
      assert.equal(layout.overflow, 0, 'the page scrolls sideways');
      assert.ok(layout.stacked && new Set(layout.lefts).size === 1, `panes one under the other: ${JSON.stringify(layout)}`);
      assert.equal(layout.outside, 0, 'controls outside the window');
      assert.ok(layout.text >= 14, `the listing's text is ${layout.text}px`);
    } finally {
      await page.setViewport(before);
    }
  });
});

describe('editing and translating', () => {
  it('an error is shown at its line with kestren-tran\'s message', async () => {
    const sample = join(sourceDir, 'samples', 'hello.opo');
    await dropFile(sample);
    const path = await page.$eval('#path', (e) => e.value);
    await click('edit');
    const source = await page.$eval('#editor', (e) => e.value);
    const edited = source.replace('\tl27%=1\n', '\tl27%=(1\n');
    assert.notEqual(edited, source);
    await page.$eval('#editor', (e, text) => { e.value = text; }, edited);
    await click('translate');
    await waitReady();
    const got = await shown();
    const scratch = mkdtempSync(join(tmpdir(), 'kestren-edit-'));
    try {
      writeFileSync(join(scratch, 'hello.opl'), Buffer.from(edited, 'utf8'));
      const tran = run('kestren-tran', ['-p', path, '-o', 'out.opo', 'hello.opl'], scratch);
      assert.equal(tran.status, 1);
      assert.ok(tran.lines.length > 0);
      assert.equal(got.messages.filter((m) => m.from === 'kestren-tran').map((m) => m.text).join(''), tran.err);
      const line = Number(/^hello\.opl:(\d+):/.exec(tran.lines[0])[1]);
      const marked = await page.evaluate((line) => {
        const element = document.querySelector(`#source .l[data-line="${line}"]`);
        return { error: element.classList.contains('error'), note: element.nextElementSibling.textContent };
      }, line);
      assert.ok(marked.error, `line ${line} is marked`);
      assert.ok(marked.note.includes(tran.lines[0]));
      same(Buffer.from(got.source, 'utf8'), Buffer.from(edited, 'utf8'), 'the edited source');
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  });

  // A source dropped, the path field given, translated and downloaded: the
  // command line's module; a module's own source translated gives it back.
  for (const name of ['hello', 'records']) {
    it(`samples/${name}.opl translated and downloaded`, async () => {
      const opl = join(sourceDir, 'samples', `${name}.opl`);
      await dropFile(opl);
      const recorded = `C:\\Documents\\${name}.opl`;
      await page.$eval('#path', (e, v) => { e.value = v; }, recorded);
      await click('translate');
      await waitReady();
      const bytes = await downloaded('save-module', `${name}.opo`);
      const scratch = mkdtempSync(join(tmpdir(), 'kestren-tran-'));
      try {
        const tran = run('kestren-tran', ['-p', recorded, '-o', join(scratch, 'out.opo'), `${name}.opl`], dirname(opl));
        assert.equal(tran.status, 0, tran.lines.join('\n'));
        same(bytes, readFileSync(join(scratch, 'out.opo')), `${name}.opo downloaded`);
      } finally {
        rmSync(scratch, { recursive: true, force: true });
      }
      const source = await downloaded('save-source', `${name}.opl`);
      same(source, readFileSync(opl), `${name}.opl downloaded`);
    });
  }

  it('a device program file shows kestren-text\'s text, translates, and downloads as itself', async () => {
    const scratch = mkdtempSync(join(tmpdir(), 'kestren-device-'));
    try {
      const made = run('kestren-text', ['--device', '-o', join(scratch, 'hello.opl'), join(sourceDir, 'samples', 'hello.opl')], scratch);
      assert.equal(made.status, 0, made.err);
      const device = join(scratch, 'hello.opl');
      await dropFile(device);
      const got = await shown();
      const text = run('kestren-text', ['hello.opl'], scratch);
      same(Buffer.from(got.source, 'utf8'), text.out, 'the device file\'s text');
      const recorded = 'C:\\Documents\\hello.opl';
      await page.$eval('#path', (e, v) => { e.value = v; }, recorded);
      await click('translate');
      await waitReady();
      const module = await downloaded('save-module', 'hello.opo');
      const tran = run('kestren-tran', ['-p', recorded, '-o', 'out.opo', 'hello.opl'], scratch);
      assert.equal(tran.status, 0, tran.err);
      same(module, readFileSync(join(scratch, 'out.opo')), 'the device file translated');
      same(await downloaded('save-device', 'hello.opl'), readFileSync(device), 'the device file downloaded');
    } finally {
      rmSync(scratch, { recursive: true, force: true });
    }
  });

  it('a file and headers picked with the page\'s two file fields do what a drop does', async () => {
    const scratch = mkdtempSync(join(tmpdir(), 'kestren-pick-'));
    try {
      const opl = readFileSync(join(sourceDir, 'samples', 'records.opl'), 'latin1');
      writeFileSync(join(scratch, 'system.oxh'), bytesOf(opl.slice(0, opl.indexOf('END DECLARE') + 'END DECLARE\n'.length)));
      await (await page.$('#headers')).uploadFile(join(scratch, 'system.oxh'));
      await page.waitForFunction(() => document.getElementById('header-list').textContent === 'Headers: system.oxh');
      const module = join(sourceDir, 'samples', 'records.opo');
      await page.evaluate(() => { document.body.dataset.state = 'picking'; });
      await (await page.$('#pick')).uploadFile(module);
      await waitReady();
      const got = await shown();
      same(bytesOf(got.listing), run('kestren', [module], sourceDir).out, 'listing of records.opo picked');
      same(Buffer.from(got.source, 'utf8'), run('kestren-src', ['-I', scratch, 'records.opo'], dirname(module)).out,
        'source of records.opo picked, with the header picked');
    } finally {
      rmSync(scratch, { recursive: true, force: true });
      await page.evaluate(() => window.kestren.clearHeaders());
    }
  });

  it('dropped headers are the -I folder of both directions', async () => {
    const scratch = mkdtempSync(join(tmpdir(), 'kestren-headers-'));
    try {
      const opl = readFileSync(join(sourceDir, 'samples', 'records.opl'), 'latin1');
      const header = opl.slice(0, opl.indexOf('END DECLARE') + 'END DECLARE\n'.length);
      writeFileSync(join(scratch, 'system.oxh'), bytesOf(header));
      await drop([{ name: 'system.oxh', bytes: bytesOf(header) }]);
      const module = join(sourceDir, 'samples', 'records.opo');
      const { got } = await compareModule(module, scratch);
      assert.ok(got.source.includes('INCLUDE'), 'the source includes the header');
      await click('translate');
      await waitReady();
      const bytes = await downloaded('save-module', 'records.opo');
      same(bytes, readFileSync(module), 'records.opo translated with the header');
    } finally {
      rmSync(scratch, { recursive: true, force: true });
      await page.evaluate(() => window.kestren.clearHeaders());
    }
  });
});
