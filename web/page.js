
// ---- The page ----------------------------------------------------------------
// Joined after the WebAssembly loader (createKestren) into one module. A
// file dropped or picked never leaves the page: the core runs here.
//
// Text from the core is a byte string (one character per byte, U+0000 to
// U+00FF). The listing is shown as it is; the source, UTF-8 as kestren-src
// writes it, is decoded. Both turn back into the same bytes for the
// downloads and the translator, so that what the page shows and saves is
// what the programs write. A statement's columns count characters, as the
// source's text in JavaScript does.

const core = await createKestren();
const $ = (id) => document.getElementById(id);

const state = {
  kind: '',            // 'module' or 'source'
  fileName: '',        // as dropped
  moduleBytes: null,   // the module shown (dropped or translated)
  moduleName: '',      // its download name
  sourceText: '',      // the source pane's text (decoded)
  sourceName: '',      // the source's file name in messages (kestren-tran)
  listing: null,       // {text, lines, jumps, procedureLines: [line index of each procedure's start]}
  procedures: [],      // header figures
  spans: [],           // [procedure, line, column, end, from, to] over the shown source
  problems: new Map(), // procedure index -> code offset (-1: a header field)
  flags: new Map(),    // procedure index -> {kind: 'problem' (status 2) or 'foreign' (status 3), header, offsets}
  headers: new Map(),  // name -> bytes
  picked: null,        // {pane, key}
};

// ---- Bytes and the core ------------------------------------------------------

function bytesOf(text) {
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i) & 0xFF;
  return bytes;
}


// Copies into the core's memory; the caller frees.
function place(bytes) {
  const at = core._malloc(bytes.length + 1);
  core.HEAPU8.set(bytes, at);
  core.HEAPU8[at + bytes.length] = 0;
  return at;
}

function call(fn, ...args) {
  const held = [];
  const values = args.map((a) => {
    if (typeof a === 'number') return a;
    const at = place(a instanceof Uint8Array ? a : new TextEncoder().encode(a));
    held.push(at);
    return at;
  });
  try {
    const at = fn(...values);
    return JSON.parse(core.UTF8ToString(at, core._kestren_result_size()));
  } finally {
    held.forEach((at) => core._free(at));
  }
}

const listModule = (bytes, name) => call(core._kestren_list, bytes, bytes.length, name);
const moduleSource = (bytes, name) => call(core._kestren_source, bytes, bytes.length, name);
const utf8 = new TextDecoder('utf-8');
const sourceOf = (byteString) => utf8.decode(bytesOf(byteString));
// A dropped text: UTF-8 when it is, else the device's code page.
const textFile = (bytes) => {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    return new TextDecoder('windows-1252').decode(bytes);
  }
};
const sourceBytes = (text) => new TextEncoder().encode(text);
// A message: UTF-8 when it is, else its bytes as they are.
const messageText = (byteString) => {
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytesOf(byteString));
  } catch {
    return byteString;
  }
};
const translateSource = (text, name, path) => {
  const bytes = sourceBytes(text);
  return call(core._kestren_translate, bytes, bytes.length, name, path);
};

const fileText = (bytes) => call(core._kestren_text, bytes, bytes.length);
const deviceFile = (text) => {
  const bytes = sourceBytes(text);
  return call(core._kestren_device, bytes, bytes.length);
};

function storeHeader(name, bytes) {
  const at = place(bytes);
  const nameAt = place(new TextEncoder().encode(name));
  const failed = core._kestren_add_header(nameAt, at, bytes.length);
  core._free(at);
  core._free(nameAt);
  return failed === 0;
}

// ---- Small helpers -----------------------------------------------------------

const escapes = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' };
const escape = (text) => text.replace(/[&<>"]/g, (c) => escapes[c]);

function setStatus(html) { $('status').innerHTML = html; }

function setMessages(list) {
  // list: [{text, kind, from (the program), line}]
  const ul = $('messages');
  ul.innerHTML = '';
  for (const m of list) {
    const li = document.createElement('li');
    li.className = m.kind || '';
    li.dataset.from = m.from;
    if (m.line) {
      const a = document.createElement('a');
      a.href = '#';
      a.textContent = m.text;
      a.addEventListener('click', (e) => { e.preventDefault(); showSourceLine(m.line); });
      li.appendChild(a);
    } else {
      li.textContent = m.text;
    }
    ul.appendChild(li);
  }
}

const hex = (n) => n.toString(16);

function stem(name) { return name.replace(/\.[^.\/\\]*$/, ''); }

function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

// Work after the first procedure is shown, in slices that keep the page
// answering.
let renderToken = 0;
function later(token, fn) {
  return new Promise((done) => setTimeout(() => { if (token === renderToken) fn(); done(); }, 0));
}

// ---- The listing -------------------------------------------------------------

// The listing's lines and where each procedure's start; what a line holds
// (an instruction, its code offset, a jump) is read as it is drawn.
function readListing(text, jumps) {
  const lines = text.split('\n');
  if (lines.length && lines[lines.length - 1] === '') lines.pop();
  const procedureLines = [];
  for (let i = 0; i < lines.length; ++i) if (lines[i].startsWith('Procedure name   : ')) procedureLines.push(i);
  return { text, lines, jumps, procedureLines, procedures: procedureLines.length };
}

// The procedure a listing line is in (-1 before the first), by the lines
// drawn before it: lines are drawn in order.
function procedureOfLine(i) {
  const starts = state.listing.procedureLines;
  let lo = 0;
  let hi = starts.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (starts[mid] <= i) lo = mid + 1;
    else hi = mid;
  }
  return lo - 1;
}

function listingLineHtml(i, procedure, names) {
  const line = state.listing.lines[i];
  if (procedure >= 0) {
    const m = /^ *([0-9]+) -> (\S*)/.exec(line);
    if (m) {
      const offset = parseInt(m[1], 10);
      let html = escape(line);
      if (state.listing.jumps.has(m[2])) {
        // The target offset after the mnemonic.
        html = html.replace(/^( *[0-9]+ -&gt; \S+ +)([0-9]+)/, (all, head, target) =>
          `${head}<a href="#" data-goto="${procedure}:${parseInt(target, 10)}">${target}</a>`);
      }
      html = html.replace(/(Procedure call : )(\S+)/, (all, head, name) =>
        names.has(name) ? `${head}<a href="#" data-proc="${names.get(name)}">${name}</a>` : all);
      return `<span class="l i${flagClass(procedure, offset)} data-p="${procedure}" data-o="${offset}">${html}\n</span>`;
    }
    // The targets of a jump table, one a line below their instruction.
    if (/^\t+[0-9]+$/.test(line)) {
      const html = escape(line).replace(/[0-9]+$/, (t) => `<a href="#" data-goto="${procedure}:${parseInt(t, 10)}">${t}</a>`);
      return `<span class="l">${html}\n</span>`;
    }
    if (state.listing.procedureLines[procedure] === i) {
      return `<span class="l${flagClass(procedure, -1)} id="lp-${procedure}">${escape(line)}\n</span>`;
    }
  }
  return `<span class="l">${escape(line)}\n</span>`;
}

// What kestren-src says of a procedure, as marks: status 2's (the code it
// writes as REM lines, a header field no ER5 translation gives) and status
// 3's (another translator's TRAP or stack depth). A header's mark goes on
// the procedure's first line in the listing and its row in the procedure
// list; a code offset's on its instruction, and for status 3 on the line
// of its statement too.
function readFlags(problems, foreign) {
  const flags = new Map();
  const add = (kind) => ([p, o]) => {
    if (!flags.has(p)) flags.set(p, { kind, header: false, offsets: new Set() });
    const flag = flags.get(p);
    if (kind === 'problem') flag.kind = kind;
    if (o < 0) flag.header = true;
    else flag.offsets.add(o);
  };
  (foreign || []).forEach(add('foreign'));
  (problems || []).forEach(add('problem'));
  return flags;
}

const flagTitles = {
  problem: 'kestren-src status 2: not written as OPL source (see the messages)',
  foreign: 'kestren-src status 3: as another translator writes it (see the messages)',
};

// A listing line's mark, as the rest of its class and a title: offset -1
// for the procedure's first line.
function flagClass(procedure, offset) {
  const flag = state.flags.get(procedure);
  if (!flag || !(offset < 0 ? flag.header : flag.offsets.has(offset))) return '"';
  return ` flag-${flag.kind}" title="${flagTitles[flag.kind]}"`;
}

// The marks on the listing's lines already drawn when kestren-src's part
// comes.
function markListing() {
  for (const [p, flag] of state.flags) {
    const marked = [];
    if (flag.header) marked.push(document.getElementById(`lp-${p}`));
    for (const o of flag.offsets) marked.push(listingLine(p, o));
    for (const element of marked) {
      if (!element) continue;
      element.classList.add(`flag-${flag.kind}`);
      element.title = flagTitles[flag.kind];
    }
  }
}

function procedureNames() {
  const names = new Map();
  state.procedures.forEach((p, i) => { if (!names.has(p.name)) names.set(p.name, i); });
  return names;
}

// The listing lines [from, to) as HTML.
function listingHtml(from, to) {
  const names = procedureNames();
  const starts = state.listing.procedureLines;
  let procedure = procedureOfLine(from);
  let html = '';
  for (let i = from; i < to; ++i) {
    if (procedure + 1 < starts.length && starts[procedure + 1] === i) ++procedure;
    html += listingLineHtml(i, procedure, names);
  }
  return html;
}

// ---- The source --------------------------------------------------------------

function sourceLines() {
  const lines = state.sourceText.split('\n');
  // The text's last line end makes no line of its own.
  const last = lines.length && lines[lines.length - 1] === '' ? lines.pop() : null;
  return { lines, ended: last !== null };
}

// Which procedure each source line is in, its labels, and the PROC lines.
function readSource(lines) {
  const procOf = new Array(lines.length).fill(-1);
  const procLine = new Map();   // procedure name -> line index
  const labels = [];            // per procedure: Map label -> line index
  let p = -1;
  let inside = false;
  for (let i = 0; i < lines.length; ++i) {
    const line = lines[i];
    // Most lines are none of these: a quick look first.
    const upper = line.length < 4 ? '' : line.slice(0, 64).toUpperCase();
    const proc = upper.includes('PROC');
    if (!proc && !inside) continue;
    if (!proc && !line.includes('::') && !upper.includes('ENDP') && !line.slice(-16).toUpperCase().includes('ENDP')) {
      procOf[i] = p;
      continue;
    }
    const m = proc ? /^[\t ]*PROC[\t ]+([A-Za-z_][A-Za-z0-9_]*[%&$]?)\s*:/i.exec(line) : null;
    if (m) {
      ++p;
      inside = true;
      labels.push(new Map());
      if (!procLine.has(m[1].toUpperCase())) procLine.set(m[1].toUpperCase(), i);
    }
    if (inside) {
      procOf[i] = p;
      const l = /^[\t ]*([A-Za-z_][A-Za-z0-9_]*)::/.exec(lines[i]);
      if (l) labels[p].set(l[1].toUpperCase(), i);
      if (/^[\t ]*ENDP\b/i.test(lines[i]) || /:\s*ENDP\s*$/i.test(lines[i])) inside = false;
    }
  }
  return { procOf, procLine, labels };
}

// Links in a piece of source outside its strings: procedure calls (NAME:)
// and labels after GOTO, ONERR and in a VECTOR list.
function linkSource(text, proc, known) {
  const parts = text.split(/("(?:[^"]|"")*"?)/);
  return parts.map((part, k) => {
    if (k % 2 === 1) return escape(part);
    let html = escape(part);
    html = html.replace(/\b([A-Za-z_][A-Za-z0-9_]*[%&$]?):(?!:)/g, (all, name) => {
      const line = known.procLine.get(name.toUpperCase());
      return line !== undefined && !/^PROC$/i.test(name) ? `<a href="#" data-line="${line}">${name}</a>:` : all;
    });
    const labels = proc >= 0 ? known.labels[proc] : null;
    if (labels && labels.size) {
      html = html.replace(/\b(GOTO|ONERR)([\t ]+)([A-Za-z_][A-Za-z0-9_]*)\b/gi, (all, word, gap, label) => {
        const line = labels.get(label.toUpperCase());
        return line !== undefined ? `${word}${gap}<a href="#" data-line="${line}">${label}</a>` : all;
      });
    }
    return html;
  }).join('');
}

// The source lines (from 1) of the statements status 3 is about.
let flaggedLines = new Set();
function readFlaggedLines() {
  flaggedLines = new Set();
  for (const s of state.spans) {
    const flag = state.flags.get(s[0]);
    if (!flag || flag.kind !== 'foreign') continue;
    for (const o of flag.offsets) if (o >= s[4] && o < s[5]) flaggedLines.add(s[1]);
  }
}

function sourceLineHtml(lines, i, known, byLine, ended, marks) {
  const line = lines[i];
  const proc = known.procOf[i];
  let html = '';
  let at = 0;
  for (const k of byLine.get(i + 1) || []) {
    const s = state.spans[k];
    const from = s[2] - 1;
    const to = Math.min(s[3] - 1, line.length);
    if (from < at || from >= to) continue;
    html += linkSource(line.slice(at, from), proc, known);
    html += `<span class="s" data-k="${k}">${linkSource(line.slice(from, to), proc, known)}</span>`;
    at = to;
  }
  html += linkSource(line.slice(at), proc, known);
  // The labels of VECTOR lists: a line of names and commas only.
  if (proc >= 0 && /^[\t ]*[A-Za-z_][A-Za-z0-9_]*([\t ]*,[\t ]*[A-Za-z_][A-Za-z0-9_]*)*,?[\t ]*$/.test(line)) {
    const labels = known.labels[proc];
    html = html.replace(/[A-Za-z_][A-Za-z0-9_]*/g, (label) => {
      const target = labels.get(label.toUpperCase());
      return target !== undefined ? `<a href="#" data-line="${target}">${label}</a>` : label;
    });
  }
  const end = i + 1 < lines.length || ended ? '\n' : '';
  const mark = marks.get(i + 1);
  const rem = /^[\t ]*REM /.test(line) && proc >= 0 && state.problems.has(proc);
  const cls = mark ? ` ${mark.kind}` : rem ? ' rem' : flaggedLines.has(i + 1) ? ' flag-foreign' : '';
  // A note follows its line, outside the line's text.
  const note = mark ? `<span class="note" role="note">${escape(mark.notes.join('\n'))}</span>` : '';
  return `<span class="l${cls}" data-line="${i + 1}">${html}${end}</span>${note}`;
}

// ---- Rendering ---------------------------------------------------------------

function renderProcedures() {
  const body = $('procedures').tBodies[0];
  body.innerHTML = state.procedures.map((p, i) => {
    const flag = state.flags.get(i);
    const problem = state.problems.has(i);
    const label = problem ? ' (not whole: see the messages)' : flag ? ' (as another translator writes it: see the messages)' : '';
    const cls = problem ? 'problem' : flag ? 'foreign' : '';
    return `<tr${cls ? ` class="${cls}" title="${flagTitles[flag.kind]}"` : ''}><td><a href="#" data-proc="${i}">${escape(p.name)}</a>` +
      `<span class="sr-only">${label}</span></td><td>${p.line}</td><td>${escape(p.parameters)}</td>` +
      `<td>${hex(p.code_length)}</td><td>${hex(p.frame_size)}</td><td>${hex(p.stack_depth)}</td><td>${p.globals}</td><td>${p.calls}</td></tr>`;
  }).join('');
}

// Shows the source and the listing: the first procedure of each at once,
// the rest in slices. `marks`: line -> {kind, notes} for errors and warnings.
// `sourceLater`: work that gives the source, done once the listing's first
// procedure is shown (a module's source takes longer than its listing).
async function render(marks = new Map(), sourceLater = null) {
  const token = ++renderToken;
  document.body.dataset.state = 'rendering';
  state.picked = null;
  renderProcedures();

  // A new, empty pane for each file (dropping the old lines one by one
  // would cost more than drawing the new ones).
  const fresh = (id) => {
    const old = $(id);
    const pane = old.cloneNode(false);
    old.replaceWith(pane);
    return pane;
  };
  const source = fresh('source');
  const listing = fresh('listing');
  bindPanes();
  const slice = 2000;
  const chunk = 250;
  // Lines in blocks that the browser lays out only when they come into
  // view. (A source line shows its number from its data-line: counters do
  // not count across the blocks' containment.)
  const blocks = (from, to, html) => {
    let out = '';
    for (let at = from; at < to; at += chunk) {
      const end = Math.min(to, at + chunk);
      const style = `contain-intrinsic-size: auto ${((end - at) * 1.215).toFixed(2)}rem`;
      out += `<span class="chunk" style="${style}">${html(at, end)}</span>`;
    }
    return out;
  };
  const listed = state.listing;
  let firstListing = 0;
  if (listed) {
    firstListing = listed.procedureLines.length > 1 ? listed.procedureLines[1] : listed.lines.length;
    listing.innerHTML = blocks(0, firstListing, listingHtml);
  }
  if (sourceLater) {
    performance.mark('kestren-first-procedure');
    // Drawn before the source is made.
    await new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)));
    if (token !== renderToken) return;
    await later(token, sourceLater);
    if (token !== renderToken) return;
    renderProcedures();
  }

  const { lines, ended } = sourceLines();
  readFlaggedLines();
  const known = readSource(lines);
  const byLine = new Map();
  state.spans.forEach((s, k) => {
    if (!byLine.has(s[1])) byLine.set(s[1], []);
    byLine.get(s[1]).push(k);
  });
  for (const list of byLine.values()) list.sort((a, b) => state.spans[a][2] - state.spans[b][2]);
  state.known = known;
  // The first procedure: up to the line after its ENDP.
  let firstSource = lines.length;
  const second = known.procOf.findIndex((p) => p === 1);
  if (second > 0) firstSource = second;
  firstSource = Math.min(firstSource, lines.length);
  const sourceHtml = (from, to) => {
    let html = '';
    for (let i = from; i < to; ++i) html += sourceLineHtml(lines, i, known, byLine, ended, marks);
    return html;
  };
  source.innerHTML = blocks(0, firstSource, sourceHtml);
  performance.mark(sourceLater ? 'kestren-first-source' : 'kestren-first-procedure');

  for (let from = firstSource; from < lines.length; from += slice) {
    await later(token, () => source.insertAdjacentHTML('beforeend',
      blocks(from, Math.min(lines.length, from + slice), sourceHtml)));
  }
  if (listed) {
    for (let from = firstListing; from < listed.lines.length; from += slice) {
      await later(token, () => listing.insertAdjacentHTML('beforeend',
        blocks(from, Math.min(listed.lines.length, from + slice), listingHtml)));
    }
  }
  if (token !== renderToken) return;
  performance.mark('kestren-ready');
  document.body.dataset.state = 'ready';
}

// ---- Cross-references --------------------------------------------------------

function clearMarks() {
  for (const e of document.querySelectorAll('.mark, .pick')) e.classList.remove('mark', 'pick');
}

function listingLine(procedure, offset) {
  if (!state.listing) return null;
  return $('listing').querySelector(`.i[data-p="${procedure}"][data-o="${offset}"]`);
}

// Scrolls the element's pane (only the pane) to show it.
function reveal(element) {
  const box = element && element.closest('.scroll');
  if (!box) return;
  const top = element.offsetTop;
  const bottom = top + element.offsetHeight;
  if (top < box.scrollTop) box.scrollTop = Math.max(0, top - 8);
  else if (bottom > box.scrollTop + box.clientHeight) box.scrollTop = bottom - box.clientHeight + 8;
}

// A statement picked: it and its instructions marked.
function pickStatement(k, focus = false) {
  clearMarks();
  const s = state.spans[k];
  const element = $('source').querySelector(`.s[data-k="${k}"]`);
  if (element) element.classList.add('pick');
  let first = null;
  let last = null;
  for (const child of $('listing').querySelectorAll(`.i[data-p="${s[0]}"]`)) {
    const offset = Number(child.dataset.o);
    if (offset >= s[4] && offset < s[5]) {
      child.classList.add('mark');
      first = first || child;
      last = child;
    }
  }
  // All of them in view where they fit, the first one in any case.
  reveal(last);
  reveal(first);
  reveal(element);
  state.picked = { pane: 'source', k };
  announce(`Statement on line ${s[1]}: code offsets ${s[4]} to ${s[5] - 1} of ${state.procedures[s[0]] ? state.procedures[s[0]].name : 'procedure ' + s[0]}`);
  if (focus) $('source').focus();
}

// An instruction picked: it, its statement and the statement's other
// instructions marked.
function pickInstruction(element) {
  clearMarks();
  const p = Number(element.dataset.p);
  const offset = Number(element.dataset.o);
  element.classList.add('pick');
  let best = -1;
  state.spans.forEach((s, k) => {
    if (s[0] === p && offset >= s[4] && offset < s[5] && (best < 0 || s[5] - s[4] < state.spans[best][5] - state.spans[best][4]))
      best = k;
  });
  if (best >= 0) {
    const s = state.spans[best];
    const statement = $('source').querySelector(`.s[data-k="${best}"]`);
    if (statement) statement.classList.add('mark');
    for (const child of $('listing').querySelectorAll(`.i[data-p="${p}"]`)) {
      const o = Number(child.dataset.o);
      if (o >= s[4] && o < s[5] && child !== element) child.classList.add('mark');
    }
    reveal(statement);
    announce(`Instruction at ${offset}: statement on line ${s[1]}`);
  } else {
    announce(`Instruction at ${offset}: no statement`);
  }
  reveal(element);
  state.picked = { pane: 'listing', element };
}

function announce(text) {
  const at = $('pick-text');
  if (at) at.textContent = text;
}

function showSourceLine(line) {
  const element = $('source').querySelector(`.l[data-line="${line}"]`);
  if (!element) return;
  clearMarks();
  element.classList.add('pick');
  reveal(element);
  const statement = element.querySelector('.s');
  if (statement) pickStatement(Number(statement.dataset.k));
}

function showProcedure(i) {
  const inListing = document.getElementById(`lp-${i}`);
  if (inListing) {
    clearMarks();
    inListing.classList.add('pick');
    reveal(inListing);
  }
  const p = state.procedures[i];
  if (p && state.known) {
    const line = state.known.procLine.get(p.name);
    if (line !== undefined) {
      const element = $('source').querySelector(`.l[data-line="${line + 1}"]`);
      if (element) {
        element.classList.add('pick');
        reveal(element);
      }
    }
  }
}

document.addEventListener('click', (e) => {
  const link = e.target.closest('a[data-line], a[data-goto], a[data-proc]');
  if (link) {
    e.preventDefault();
    if (link.dataset.line !== undefined) showSourceLine(Number(link.dataset.line) + 1);
    if (link.dataset.proc !== undefined) showProcedure(Number(link.dataset.proc));
    if (link.dataset.goto !== undefined) {
      const [p, o] = link.dataset.goto.split(':').map(Number);
      const target = listingLine(p, o);
      if (target) pickInstruction(target);
    }
    return;
  }
  const statement = e.target.closest('#source .s');
  if (statement) return pickStatement(Number(statement.dataset.k));
  const instruction = e.target.closest('#listing .i');
  if (instruction) pickInstruction(instruction);
});

// Arrow keys move between the statements of the source and the
// instructions of the listing; Enter on a picked one follows its first link.
function stepSource(delta) {
  const all = [...$('source').querySelectorAll('.s')];
  if (!all.length) return;
  let at = state.picked && state.picked.pane === 'source' ? all.findIndex((e) => Number(e.dataset.k) === state.picked.k) : -1;
  at = Math.max(0, Math.min(all.length - 1, at < 0 ? 0 : at + delta));
  pickStatement(Number(all[at].dataset.k));
}

function stepListing(delta) {
  const all = [...$('listing').querySelectorAll('.i')];
  if (!all.length) return;
  const element = state.picked && state.picked.pane === 'listing' ? state.picked.element : null;
  const at = element ? all.indexOf(element) : -1;
  pickInstruction(all[Math.max(0, Math.min(all.length - 1, at < 0 ? 0 : at + delta))]);
}

function followLink(pane) {
  const picked = pane.querySelector('.pick');
  const link = picked && picked.querySelector('a');
  if (link) link.click();
}

// The panes are made anew for each file: their keys are bound each time.
function bindPanes() {
  $('source').addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      stepSource(e.key === 'ArrowDown' ? 1 : -1);
    } else if (e.key === 'Enter') {
      followLink($('source'));
    }
  });
  $('listing').addEventListener('keydown', (e) => {
    if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
      e.preventDefault();
      stepListing(e.key === 'ArrowDown' ? 1 : -1);
    } else if (e.key === 'Enter') {
      followLink($('listing'));
    }
  });
}

// ---- Files -------------------------------------------------------------------

const kModuleUid = [0x37, 0x00, 0x00, 0x10];
const isModule = (bytes) => bytes.length >= 4 && kModuleUid.every((b, i) => bytes[i] === b);
const isHeader = (name) => /\.(oxh|oph|ph)$/i.test(name);

function setControls(enabled) {
  for (const id of ['edit', 'translate', 'path', 'save-source', 'save-device']) $(id).disabled = !enabled;
  $('save-module').disabled = !state.moduleBytes;
}

function showEditor(on) {
  $('editor').classList.toggle('hidden', !on);
  $('source').classList.toggle('hidden', on);
  $('edit').textContent = on ? 'Show' : 'Edit';
  if (on) {
    $('editor').value = state.sourceText;
    $('editor').focus();
  }
}

function show_module(bytes, name) {
  performance.mark('kestren-read');
  const result = listModule(bytes, name);
  performance.mark('kestren-listed');
  if (result.failure) {
    setStatus(`<span class="bad">${escape(result.failure)}</span>`);
    return;
  }
  state.kind = 'module';
  state.moduleBytes = bytes;
  state.moduleName = name;
  state.sourceName = stem(name) + '.opl';
  state.listing = readListing(result.listing.text, new Set(result.listing.jumps));
  state.sourceText = '';
  state.spans = [];
  state.procedures = result.module ? result.module.procedures : [];
  state.problems = new Map();
  state.flags = new Map();
  $('path').value = result.module ? result.module.path : '';
  const messages = [];
  if (result.listing.status !== 0)
    messages.push({ text: messageText(result.listing.message), kind: 'error', from: 'kestren' });
  setMessages(messages);
  setStatus(`${escape(name)}: ${state.procedures.length} procedures; the source follows. <span id="pick-text"></span>`);
  showEditor(false);
  setControls(false);
  return render(new Map(), () => {
    const made = moduleSource(bytes, name);
    performance.mark('kestren-core');
    const source = made.failure ? { status: 1, text: '', messages: [made.failure] } : made.source;
    state.sourceText = sourceOf(source.text);
    state.spans = source.statements || [];
    state.problems = new Map((source.problems || []).map(([p, o]) => [p, o]));
    state.flags = readFlags(source.problems, source.foreign);
    markListing();
    for (const m of source.messages)
      messages.push({ text: messageText(m), kind: source.status === 1 ? 'error' : 'warning', from: 'kestren-src' });
    setMessages(messages);
    const status = source.status;
    const what = status === 0 ? 'kestren-src status 0: the whole module as OPL source'
      : status === 2 ? '<span class="bad">kestren-src status 2: some of it is not written as OPL source (marked)</span>'
      : status === 3 ? '<span class="bad">kestren-src status 3: the whole module as OPL source, but for what another translator wrote otherwise (see the messages)</span>'
        : '<span class="bad">kestren-src status 1: the module cannot be read</span>';
    setStatus(`${escape(name)}: ${state.procedures.length} procedures; ${what}. <span id="pick-text"></span>`);
    setControls(status !== 1);
  });
}

// `what`: how the status line names the file.
function show_source(text, name, what = 'a source', messages = []) {
  state.kind = 'source';
  state.moduleBytes = null;
  state.moduleName = stem(name) + '.opo';
  state.sourceName = name;
  state.sourceText = text;
  state.listing = null;
  state.spans = [];
  state.procedures = [];
  state.problems = new Map();
  state.flags = new Map();
  $('path').value = name;
  setMessages(messages);
  setStatus(`${escape(name)}: ${escape(what)}; Translate makes its module. <span id="pick-text"></span>`);
  showEditor(false);
  setControls(true);
  return render();
}

// kestren-tran on the source shown (or being edited), with the path field
// as -p and the dropped headers as the -I folder.
function translate() {
  if (!$('editor').classList.contains('hidden')) state.sourceText = $('editor').value;
  const result = translateSource(state.sourceText, state.sourceName, $('path').value);
  if (result.failure) {
    setStatus(`<span class="bad">${escape(result.failure)}</span>`);
    return;
  }
  const marks = new Map();
  const messages = [];
  for (const m of result.messages) {
    const text = messageText(m.text);
    const at = m.file === state.sourceName ? m.line : 0;
    messages.push({ text, kind: m.severity, line: at, from: 'kestren-tran' });
    if (at) {
      if (!marks.has(at)) marks.set(at, { kind: m.severity, notes: [] });
      marks.get(at).notes.push(text.replace(/\n$/, ''));
      if (m.severity === 'error') marks.get(at).kind = 'error';
    }
  }
  const errors = result.messages.filter((m) => m.severity === 'error').length;
  const warnings = result.messages.length - errors;
  setMessages(messages);
  showEditor(false);
  if (result.status !== 0) {
    state.spans = [];
    setStatus(`<span class="bad">${errors} error${errors === 1 ? '' : 's'}: no module</span>. <span id="pick-text"></span>`);
    return render(marks);
  }
  const bytes = bytesOf(result.bytes);
  state.moduleBytes = bytes;
  state.moduleName = stem(state.sourceName) + (result.application ? '.app' : '.opo');
  const listed = listModule(bytes, state.moduleName);
  state.listing = readListing(listed.listing.text, new Set(listed.listing.jumps));
  state.spans = result.statements;
  state.procedures = result.module.procedures;
  state.problems = new Map();
  state.flags = new Map();
  setStatus(`Translated: ${escape(state.moduleName)}, ${bytes.length} bytes${warnings ? `, ${warnings} warning(s)` : ''}. <span id="pick-text"></span>`);
  $('save-module').disabled = false;
  return render(marks);
}

async function take(files) {
  const list = [...files];
  const headers = list.filter((f) => isHeader(f.name));
  for (const f of headers) {
    const bytes = new Uint8Array(await f.arrayBuffer());
    if (storeHeader(f.name, bytes)) state.headers.set(f.name, bytes);
  }
  $('header-list').textContent = state.headers.size ? `Headers: ${[...state.headers.keys()].join(', ')}` : '';
  const file = list.find((f) => !isHeader(f.name));
  if (!file) {
    // New headers change what the module's source can include.
    if (state.kind === 'module' && state.moduleBytes) return show_module(state.moduleBytes, state.moduleName);
    return;
  }
  const bytes = new Uint8Array(await file.arrayBuffer());
  state.fileName = file.name;
  // A device program file (whose first UID is a module's too) shows its
  // text as kestren-text writes it.
  const converted = fileText(bytes);
  if (converted.kind !== 'device' && (isModule(bytes) || /\.(opo|app)$/i.test(file.name)))
    return show_module(bytes, file.name);
  if (converted.kind === 'device') {
    if (converted.status !== 0) {
      setMessages([{ text: `${file.name}: ${messageText(converted.message)}`, kind: 'error', from: 'kestren-text' }]);
      setStatus(`<span class="bad">${escape(file.name)}: a damaged device program file</span>`);
      return;
    }
    return show_source(sourceOf(converted.text), file.name, 'a device program file, shown as its text');
  }
  const messages = converted.kind === 'other'
    ? [{ text: `${file.name}: not a module, a device program file or OPL source text`, kind: 'warning', from: 'page' }]
    : [];
  return show_source(textFile(bytes), file.name, 'a source', messages);
}

// The time from a drop to the first procedure shown: performance marks
// kestren-drop and kestren-first-procedure (the browser measure reads them).
document.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dragging'); });
document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
document.addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('dragging');
  performance.clearMarks();
  performance.mark('kestren-drop');
  if (e.dataTransfer && e.dataTransfer.files.length) take(e.dataTransfer.files);
});
$('pick').addEventListener('change', (e) => {
  performance.clearMarks();
  performance.mark('kestren-drop');
  take(e.target.files);
  e.target.value = '';
});
$('headers').addEventListener('change', (e) => { take(e.target.files); e.target.value = ''; });
$('edit').addEventListener('click', () => {
  const editing = !$('editor').classList.contains('hidden');
  if (editing) {
    state.sourceText = $('editor').value;
    showEditor(false);
    render();
  } else {
    showEditor(true);
  }
});
$('translate').addEventListener('click', translate);
$('save-module').addEventListener('click', () => {
  if (state.moduleBytes) download(state.moduleBytes, state.moduleName, 'application/octet-stream');
});
$('save-source').addEventListener('click', () => {
  if (!$('editor').classList.contains('hidden')) state.sourceText = $('editor').value;
  download(sourceBytes(state.sourceText), state.sourceName, 'text/plain; charset=utf-8');
});

$('save-device').addEventListener('click', () => {
  if (!$('editor').classList.contains('hidden')) state.sourceText = $('editor').value;
  const result = deviceFile(state.sourceText);
  if (result.status !== 0) {
    setMessages([{ text: `${state.sourceName}: ${messageText(result.message)}`, kind: 'error', from: 'kestren-text' }]);
    return;
  }
  download(bytesOf(result.bytes), state.sourceName, 'application/octet-stream');
});

// For the tests and the measure: the page's entry points.
function clearHeaders() {
  core._kestren_clear_headers();
  state.headers.clear();
  $('header-list').textContent = '';
}

bindPanes();
window.kestren = { take, translate, state, clearHeaders };
document.body.dataset.state = 'idle';
