// The image-settings page: built from the library's dynamic style (/api/style) and the
// current values (/api/values). Nothing here knows a setting: each control follows the
// kind its style element gives ("type"), in the style's tabs, groups and order.
'use strict';

const MAX_LOG_LINES = 500;

class ApiError extends Error {
  constructor(status, body) {
    super(body && body.error ? body.error : 'HTTP ' + status);
    this.status = status;
    this.field = body ? body.field : null;
  }
}

async function answer(response) {
  const text = await response.text();
  let body;
  try {
    body = JSON.parse(text);
  } catch (e) {
    body = { error: text };
  }
  if (!response.ok) throw new ApiError(response.status, body);
  return body;
}

const api = {
  get(path) {
    return fetch(path, { cache: 'no-store' }).then(answer);
  },
  // fields: [[name, value], ...] sent as a form body.
  post(path, fields) {
    const body = new URLSearchParams();
    for (const [name, value] of fields || []) body.append(name, String(value));
    return fetch(path, { method: 'POST', body }).then(answer);
  },
};

function element(tag, attributes, text) {
  const e = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes || {})) {
    if (value !== undefined && value !== null) e.setAttribute(name, value);
  }
  if (text !== undefined) e.textContent = text;
  return e;
}

function flag(node, name) {
  const v = node.getAttribute(name);
  return v !== null && v !== '0' && v.toLowerCase() !== 'false';
}

function labelOf(node) {
  return node.getAttribute('label') || node.getAttribute('name') || node.getAttribute('key') ||
    ('setting ' + node.getAttribute('id'));
}

function clockText(seconds) {
  const two = (n) => String(n).padStart(2, '0');
  return two(Math.floor(seconds / 3600)) + ':' + two(Math.floor(seconds / 60) % 60) + ':' + two(seconds % 60);
}

function showResult(target, kind, text) {
  target.className = 'result ' + kind;
  target.textContent = text;
}

// The controls of the page by key, to show new values without building anew.
const controls = new Map();
let usedIds = new Map();

function uniqueId(base) {
  const n = (usedIds.get(base) || 0) + 1;
  usedIds.set(base, n);
  return n === 1 ? base : base + '-' + n;
}

function register(key, update) {
  if (!controls.has(key)) controls.set(key, []);
  controls.get(key).push(update);
}

async function sendValue(key, value, result) {
  showResult(result, 'pending', 'sending…');
  try {
    const answerBody = await api.post('/api/values', [['key', key], ['value', value]]);
    const entry = answerBody.entries[0];
    if (entry.status === 'corrected') {
      showResult(result, 'corrected', 'corrected to ' + entry.value);
    } else if (entry.status === 'refused') {
      showResult(result, 'refused', 'refused by the library (result ' + answerBody.result + ')');
    } else if (entry.status === 'not applied') {
      showResult(result, 'refused', 'not applied');
    } else {
      showResult(result, 'applied', entry.status);
    }
    if (answerBody.factoryCurrent) result.textContent += ' (factory set current: not stored)';
  } catch (e) {
    showResult(result, 'error', e.message);
  }
  await refreshValues();
}

// One setting element of the style: a row with its label, control and result.
function buildSetting(node, values) {
  const key = node.getAttribute('id');
  const type = (node.getAttribute('type') || '').toLowerCase();
  const options = Array.from(node.children).filter((c) => c.hasAttribute('index'));
  const stored = values.has(key) ? values.get(key) : node.getAttribute('value');
  const label = labelOf(node);
  const id = uniqueId('setting-' + key);
  const disabled = flag(node, 'readonly') || flag(node, 'disabled');

  if (type === 'placeholder') {
    const note = element('p', { class: 'setting note', role: 'note', 'data-key': key, 'data-kind': 'placeholder' }, label);
    if (flag(node, 'hidden')) note.hidden = true;
    return note;
  }

  const row = element('div', { class: 'setting', 'data-key': key });
  const result = element('span', { class: 'result', role: 'status', 'aria-live': 'polite', id: id + '-result' });
  const box = element('div', { class: 'control' });
  let kind;

  if (type === 'button') {
    kind = 'button';
    row.append(element('span', { class: 'label-spacer' }));
    const button = element('button', { type: 'button', id, 'data-key': key, 'aria-describedby': id + '-result' }, label);
    button.disabled = disabled;
    button.addEventListener('click', () => sendValue(key, 1, result));
    box.append(button);
  } else {
    row.append(element('label', { for: id }, label));
    if (type === 'switch' && options.length <= 2) {
      kind = 'switch';
      const off = options.length > 0 ? options[0].getAttribute('index') : '0';
      const on = options.length > 1 ? options[1].getAttribute('index') : '1';
      const input = element('input', { type: 'checkbox', role: 'switch', id, 'data-key': key,
        'aria-describedby': id + '-result' });
      input.disabled = disabled;
      const set = (v) => { input.checked = String(v) === on; };
      set(stored);
      input.addEventListener('change', () => sendValue(key, input.checked ? on : off, result));
      register(key, set);
      box.append(input);
    } else if (options.length > 0 || type === 'combo' || type === 'switch') {
      kind = 'list';
      const select = element('select', { id, 'data-key': key, 'aria-describedby': id + '-result' });
      for (const option of options) {
        select.append(element('option', { value: option.getAttribute('index') }, labelOf(option)));
      }
      select.disabled = disabled;
      const set = (v) => { select.value = String(v); };
      set(stored);
      select.addEventListener('change', () => sendValue(key, select.value, result));
      register(key, set);
      box.append(select);
    } else if (type === 'slider' || (node.hasAttribute('min') && node.hasAttribute('max'))) {
      kind = 'range';
      const limits = { min: node.getAttribute('min'), max: node.getAttribute('max'), step: node.getAttribute('step') || '1' };
      const range = element('input', Object.assign({ type: 'range', id, 'data-key': key,
        'aria-describedby': id + '-result' }, limits));
      const number = element('input', Object.assign({ type: 'number', 'data-key': key, 'data-role': 'value',
        'aria-label': label + ' value' }, limits));
      range.disabled = number.disabled = disabled;
      const set = (v) => { range.value = String(v); number.value = String(v); };
      set(stored);
      range.addEventListener('input', () => { number.value = range.value; });
      range.addEventListener('change', () => sendValue(key, range.value, result));
      number.addEventListener('change', () => {
        if (number.checkValidity()) {
          sendValue(key, number.value, result);
        } else {
          showResult(result, 'error', 'from ' + limits.min + ' to ' + limits.max);
        }
      });
      register(key, set);
      box.append(range, number);
    } else {
      kind = 'number';
      const number = element('input', { type: 'number', id, 'data-key': key, 'aria-describedby': id + '-result',
        min: node.getAttribute('min'), max: node.getAttribute('max'), step: node.getAttribute('step') });
      number.disabled = disabled;
      const set = (v) => { number.value = v === null || v === undefined ? '' : String(v); };
      set(stored);
      number.addEventListener('change', () => sendValue(key, number.value, result));
      register(key, set);
      box.append(number);
    }
  }
  row.dataset.kind = kind;
  if (disabled) row.dataset.disabled = 'true';
  if (flag(node, 'hidden')) row.hidden = true;
  row.append(box, result);
  return row;
}

// The children of a tab or group: settings in place, other elements as groups.
function buildChildren(parent, container, values) {
  for (const child of Array.from(parent.children)) {
    if (child.hasAttribute('id')) {
      container.append(buildSetting(child, values));
    } else if (child.children.length > 0) {
      const group = element('fieldset', { class: 'group', 'data-group': child.getAttribute('name') || '' });
      group.append(element('legend', {}, labelOf(child)));
      if (flag(child, 'hidden')) group.hidden = true;
      buildChildren(child, group, values);
      container.append(group);
    }
  }
}

function renderStyle(doc, values) {
  const tabs = document.getElementById('tabs');
  const nav = document.getElementById('tab-list');
  tabs.replaceChildren();
  nav.replaceChildren();
  controls.clear();
  usedIds = new Map();
  const root = doc ? doc.documentElement : null;
  if (!root) return 0;
  const lang = root.getAttribute('xml:lang') || root.getAttribute('lang');
  if (lang) document.documentElement.lang = lang;
  let count = 0;
  for (const tab of Array.from(root.children)) {
    const key = tab.getAttribute('key') || ('tab' + count);
    const id = uniqueId('tab-' + key);
    const section = element('section', { class: 'tab', id, 'data-tab': key, 'aria-labelledby': id + '-title' });
    section.append(element('h3', { id: id + '-title' }, labelOf(tab)));
    if (flag(tab, 'hidden')) section.hidden = true;
    buildChildren(tab, section, values);
    tabs.append(section);
    nav.append(element('a', { href: '#' + id }, labelOf(tab)));
    count += 1;
  }
  return count;
}

async function readValues() {
  const list = await api.get('/api/values');
  const values = new Map();
  for (const v of list) values.set(String(v.key), v.value);
  return values;
}

async function refreshValues() {
  try {
    const values = await readValues();
    for (const [key, updates] of controls) {
      if (values.has(key)) for (const update of updates) update(values.get(key));
    }
  } catch (e) {
    showResult(document.getElementById('panel-result'), 'error', e.message);
  }
  await refreshState();
}

function showProblems(lines) {
  const box = document.getElementById('style-problems');
  document.getElementById('style-problem-text').textContent = lines.join('\n');
  box.hidden = lines.length === 0;
}

let lastState = null;

function renderState(state) {
  lastState = state;
  const select = document.getElementById('scheme-select');
  if (select.options.length !== state.scheme.userSchemes + 1) {
    select.replaceChildren();
    for (let i = 0; i <= state.scheme.userSchemes; ++i) {
      select.append(element('option', { value: i }, i === state.scheme.userSchemes ? 'factory set' : 'scheme ' + i));
    }
  }
  select.value = String(state.scheme.scheme);
  document.getElementById('scheme-count').textContent =
    state.scheme.userSchemes + ' user schemes; current ' + state.scheme.scheme;
  document.getElementById('mode-select').value = String(state.scheme.mode);
  document.getElementById('clock-now').textContent = clockText(state.clock.secondsOfDay);
  const clockInput = document.getElementById('clock-time');
  if (document.activeElement !== clockInput) clockInput.value = clockText(state.clock.secondsOfDay).slice(0, 5);
  document.getElementById('daynight-now').textContent = state.dayNight ? 'night' : 'day';
  document.getElementById('ir-switch').checked = state.lights.ir === 1;
  document.getElementById('white-switch').checked = state.lights.white === 1;
  document.getElementById('camera-summary').textContent = 'Sensor ' + state.profile + ', channel ' + state.channel +
    ', module ' + state.detail + ', camera root ' + state.root;
  document.body.dataset.scheme = String(state.scheme.scheme);
  document.body.dataset.generation = String(state.generation);
}

async function refreshState() {
  try {
    renderState(await api.get('/api/state'));
  } catch (e) {
    showResult(document.getElementById('panel-result'), 'error', e.message);
  }
}

let loading = null;

async function loadPage() {
  const [styleText, state, values] = await Promise.all([
    fetch('/api/style', { cache: 'no-store' }).then((r) => r.text()),
    api.get('/api/state'),
    readValues(),
  ]);
  const problems = state.startAssertions.slice();
  let doc = null;
  if (styleText.trim() === '') {
    problems.push('The library returned an empty style.');
  } else {
    doc = new DOMParser().parseFromString(styleText, 'application/xml');
    if (doc.getElementsByTagName('parsererror').length > 0) {
      problems.push('The style the library returned does not parse as XML.');
      doc = null;
    }
  }
  const tabs = renderStyle(doc, values);
  if (tabs === 0 && problems.length === 0) problems.push('The style has no tab.');
  showProblems(problems);
  renderState(state);
  document.body.dataset.ready = 'true';
}

function reloadPage() {
  document.body.dataset.ready = 'false';
  loading = (loading || Promise.resolve()).then(loadPage).catch((e) => {
    showProblems(['The page could not be loaded: ' + e.message]);
  });
  return loading;
}

// The camera panel: each control calls its API at once and shows the answer.
async function panelAction(path, fields, describe) {
  const result = document.getElementById('panel-result');
  try {
    const body = await api.post(path, fields);
    showResult(result, 'applied', describe ? describe(body) : 'done');
  } catch (e) {
    showResult(result, e.status === 409 ? 'refused' : 'error', e.message);
  }
  await refreshValues();
}

function setUpPanel() {
  const on = (id, event, handler) => document.getElementById(id).addEventListener(event, handler);
  on('scheme-select', 'change', (e) => panelAction('/api/scheme', [['scheme', e.target.value]],
    (b) => 'scheme ' + b.scheme + ' current'));
  on('mode-select', 'change', (e) => panelAction('/api/mode', [['mode', e.target.value]],
    (b) => (b.mode ? 'automatic' : 'manual') + ' selection'));
  on('panel-scheme', 'submit', (e) => e.preventDefault());
  on('panel-mode', 'submit', (e) => e.preventDefault());
  on('panel-clock', 'submit', (e) => {
    e.preventDefault();
    const time = document.getElementById('clock-time').value.slice(0, 5);
    panelAction('/api/clock', [['time', time]], (b) => 'clock ' + clockText(b.secondsOfDay));
  });
  on('panel-pass', 'submit', (e) => {
    e.preventDefault();
    panelAction('/api/pass', [['seconds', document.getElementById('pass-seconds').value]],
      (b) => b.passed + ' second(s) passed; scheme ' + b.scheme);
  });
  for (const id of ['daynight-day', 'daynight-night']) {
    on(id, 'click', (e) => panelAction('/api/daynight', [['state', e.target.dataset.state]],
      (b) => 'the pipeline reports ' + (b.value ? 'night' : 'day') + '; the worker looks at the next pass'));
  }
  on('action-flush', 'click', () => panelAction('/api/flush', [],
    (b) => (b.file ? 'written ' + b.file + ' (' + b.bytes + ' bytes)' : 'nothing written: no user scheme is current')));
  on('action-reload', 'click', () => panelAction('/api/reload', [], (b) => 'scheme ' + b.scheme + ' reloaded'));
  on('action-reset', 'click', () => panelAction('/api/reset', [], (b) => 'factory reset: scheme ' + b.scheme));
  on('panel-restore', 'submit', (e) => {
    e.preventDefault();
    panelAction('/api/restore', [['key', document.getElementById('restore-key').value]],
      (b) => (b.name || b.key) + ' restored: ' + b.value);
  });
  for (const button of document.querySelectorAll('[data-lens]')) {
    button.addEventListener('click', () => {
      const value = button.dataset.fixed || document.getElementById(button.dataset.input).value;
      const lens = button.dataset.lens;
      panelAction('/api/' + lens, [[button.dataset.field, value]], (b) => {
        const text = lens === 'zoom' ? 'position ' + b.position + ', ratio ' + (b.ratio / 1000) + 'x'
          : lens === 'shutter' ? 'index ' + b.index + ' on ' + b.ladder : 'position ' + b.value;
        document.getElementById(lens + '-now').textContent = text;
        return lens + ': ' + text;
      });
    });
  }
  on('ir-switch', 'change', (e) => panelAction('/api/ir', [['on', e.target.checked ? 1 : 0]],
    (b) => 'infrared ' + b.ir + ', white light ' + b.white));
  on('white-switch', 'change', (e) => panelAction('/api/white', [['on', e.target.checked ? 1 : 0]],
    (b) => 'infrared ' + b.ir + ', white light ' + b.white));
}

function appendLog(entry, live) {
  const log = document.getElementById('live-log');
  const line = element('li', { class: entry.kind, 'data-seq': entry.seq, 'data-kind': entry.kind },
    entry.kind + ': ' + entry.text);
  log.append(line);
  while (log.children.length > MAX_LOG_LINES) log.firstElementChild.remove();
  log.scrollTop = log.scrollHeight;
  // A start, restart or factory reset may bring another style: build the page anew.
  if (live && entry.kind === 'restart') reloadPage();
}

async function followLog() {
  const history = await api.get('/api/log?cursor=0');
  for (const entry of history.entries) appendLog(entry, false);
  const events = new EventSource('/api/events?cursor=' + history.cursor);
  events.onmessage = (message) => appendLog(JSON.parse(message.data), true);
}

document.addEventListener('DOMContentLoaded', () => {
  setUpPanel();
  reloadPage().then(followLog);
});
