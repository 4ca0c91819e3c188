// The image-settings page: built from the library's dynamic style (/api/style) and the
// current values (/api/values), and kept in step with the camera by the library's
// change events (/api/events). Nothing here knows a setting: each control follows the
// kind its style element gives ("type"), in the style's tabs, groups and order.
'use strict';

const MAX_LOG_LINES = 500;
const STATE_REFRESH_MS = 150;

// The page's own texts; the style's language picks the table.
const TEXTS = {
  en: {
    title: 'Image settings', loading: 'Loading the camera…', skipSettings: 'Skip to the settings',
    skipPanel: 'Skip to the camera panel', partSettings: 'Settings', partPanel: 'Camera',
    problemsTitle: 'The library reported problems while building the page', settingsTitle: 'Settings',
    panelTitle: 'Camera', scheme: 'Scheme', selection: 'Selection', manual: 'Manual', automatic: 'Automatic',
    clock: 'Virtual time', setTime: 'Set time', advance: 'Advance seconds', advanceButton: 'Advance',
    dayNight: 'Day/night of the pipeline:', day: 'Day', night: 'Night', files: 'Stored settings', save: 'Save',
    reload: 'Undo unsaved changes', reset: 'Factory reset…', restore: 'Restore key', restoreButton: 'Restore',
    lens: 'Lens and lights', zoom: 'Zoom position', setZoom: 'Set zoom', focus: 'Focus position',
    setFocus: 'Set focus', iris: 'Iris', setIris: 'Set iris', shutter: 'Shutter', slower: 'Slower',
    faster: 'Faster', ir: 'Infrared light', white: 'White light', log: 'Live log',
    logHint: 'Pipeline calls, video-module notes and library events as they happen.',
    resetTitle: 'Reset to the factory settings?',
    resetText: 'Every scheme gets the factory values again and is saved; your own settings are lost.',
    resetConfirm: 'Reset everything', cancel: 'Cancel',
    factoryScheme: 'factory set', userScheme: 'scheme {0}', schemeCount: '{0} user schemes; current {1}',
    summary: 'Sensor {0}, channel {1}, module {2}, camera root {3}',
    unsaved: 'Not saved yet: {0}. Save keeps them when the camera restarts.',
    factoryNote: 'The factory set is current: changes reach the camera but are not stored.',
    applied: 'applied', unchanged: 'unchanged', corrected: 'corrected to {0}', refused: 'refused by the camera',
    notApplied: 'not applied', sending: 'sending…', range: '{0} goes from {1} to {2}', notStored: ' (not stored)',
    needsNumber: '{0} needs a number', wholeNumbers: '{0} takes whole numbers', steps: '{0} goes in steps of {1}',
    setBy: 'Set by {0} now', saved: 'Saved ({0} bytes)', nothingSaved: 'Nothing to save: the factory set is current',
    reloaded: 'Scheme {0} is back to its saved values', resetDone: 'Factory settings restored; scheme {0}',
    restored: '{0} restored: {1}', schemeNow: 'Scheme {0} is current', modeNow: '{0} selection',
    clockNow: 'Clock {0}', passed: '{0} second(s) passed; scheme {1}',
    dayNightNow: 'The pipeline reports {0}; the worker looks at the next pass', lights: 'Infrared {0}, white light {1}',
    noTab: 'The style has no tab.', emptyStyle: 'The library returned an empty style.',
    badStyle: 'The style the library returned does not parse as XML.', notLoaded: 'The page could not be loaded: {0}',
  },
  de: {
    title: 'Bildeinstellungen', loading: 'Kamera wird geladen…', skipSettings: 'Zu den Einstellungen',
    skipPanel: 'Zur Kamera-Leiste', partSettings: 'Einstellungen', partPanel: 'Kamera',
    problemsTitle: 'Die Bibliothek meldete Fehler beim Aufbau der Seite', settingsTitle: 'Einstellungen',
    panelTitle: 'Kamera', scheme: 'Schema', selection: 'Auswahl', manual: 'Manuell', automatic: 'Automatisch',
    clock: 'Virtuelle Uhrzeit', setTime: 'Uhrzeit setzen', advance: 'Sekunden vorstellen', advanceButton: 'Vorstellen',
    dayNight: 'Tag/Nacht der Pipeline:', day: 'Tag', night: 'Nacht', files: 'Gespeicherte Einstellungen',
    save: 'Speichern', reload: 'Ungespeicherte Änderungen verwerfen', reset: 'Werkseinstellungen…',
    restore: 'Wert zurücksetzen', restoreButton: 'Zurücksetzen', lens: 'Objektiv und Licht', zoom: 'Zoomposition',
    setZoom: 'Zoom setzen', focus: 'Fokusposition', setFocus: 'Fokus setzen', iris: 'Blende', setIris: 'Blende setzen',
    shutter: 'Verschluss', slower: 'Langsamer', faster: 'Schneller', ir: 'Infrarotlicht', white: 'Weißlicht',
    log: 'Protokoll', logHint: 'Pipeline-Aufrufe, Videomodul-Meldungen und Ereignisse der Bibliothek.',
    resetTitle: 'Auf Werkseinstellungen zurücksetzen?',
    resetText: 'Alle Schemata erhalten wieder die Werkswerte; eigene Einstellungen gehen verloren.',
    resetConfirm: 'Alles zurücksetzen', cancel: 'Abbrechen',
    factoryScheme: 'Werkseinstellung', userScheme: 'Schema {0}', schemeCount: '{0} Benutzerschemata; aktuell {1}',
    summary: 'Sensor {0}, Kanal {1}, Modul {2}, Kamera-Wurzel {3}',
    unsaved: 'Noch nicht gespeichert: {0}. Speichern behält sie nach einem Neustart.',
    factoryNote: 'Die Werkseinstellung ist aktiv: Änderungen wirken, werden aber nicht gespeichert.',
    applied: 'übernommen', unchanged: 'unverändert', corrected: 'korrigiert auf {0}', refused: 'von der Kamera abgelehnt',
    notApplied: 'nicht übernommen', sending: 'wird gesendet…', range: '{0} geht von {1} bis {2}',
    needsNumber: '{0} braucht eine Zahl', wholeNumbers: '{0} nimmt nur ganze Zahlen', steps: '{0} geht in Schritten von {1}',
    notStored: ' (nicht gespeichert)', setBy: 'Bestimmt durch {0}', saved: 'Gespeichert ({0} Bytes)',
    nothingSaved: 'Nichts zu speichern: die Werkseinstellung ist aktiv',
    reloaded: 'Schema {0} hat wieder die gespeicherten Werte', resetDone: 'Werkseinstellungen wiederhergestellt; Schema {0}',
    restored: '{0} zurückgesetzt: {1}', schemeNow: 'Schema {0} ist aktiv', modeNow: 'Auswahl {0}',
    clockNow: 'Uhrzeit {0}', passed: '{0} Sekunde(n) vergangen; Schema {1}',
    dayNightNow: 'Die Pipeline meldet {0}', lights: 'Infrarot {0}, Weißlicht {1}',
    noTab: 'Der Stil hat keinen Reiter.', emptyStyle: 'Die Bibliothek lieferte einen leeren Stil.',
    badStyle: 'Der Stil der Bibliothek ist kein gültiges XML.', notLoaded: 'Die Seite konnte nicht geladen werden: {0}',
  },
};
let texts = TEXTS.en;

function t(key, ...args) {
  const text = texts[key] || TEXTS.en[key] || key;
  return text.replace(/\{(\d)\}/g, (m, i) => String(args[Number(i)]));
}

function useLanguage(lang) {
  const table = TEXTS[(lang || 'en').toLowerCase().split('-')[0]] || TEXTS.en;
  if (table === texts) return;
  texts = table;
  document.documentElement.lang = lang;
  for (const e of document.querySelectorAll('[data-text]')) e.textContent = t(e.dataset.text);
  document.title = t('title') + ' — sensor-sim';
}

// What the page benchmark reads: each control change's time until its answer is on the
// page, and the long tasks the page caused.
window.sensorSim = { latencies: [], longTasks: [] };
if (window.PerformanceObserver && PerformanceObserver.supportedEntryTypes.includes('longtask')) {
  new PerformanceObserver((list) => {
    for (const entry of list.getEntries()) window.sensorSim.longTasks.push(entry.duration);
  }).observe({ entryTypes: ['longtask'] });
}

class ApiError extends Error {
  constructor(status, body) {
    super(body && body.error ? body.error : 'HTTP ' + status);
    this.status = status;
    this.field = body ? body.field : null;
    this.key = body ? body.key : undefined;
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

// From the origin: a page opened with credentials in its address resolves relative
// addresses with them, which fetch refuses.
// The requests in flight and a state read scheduled, on the body (data-busy), and the
// latest journal entry the page followed (data-seen): a test waits for the page to be
// still before it clicks.
let inFlight = 0;
function showBusy() {
  document.body.dataset.busy = String(inFlight + (stateTimer !== null ? 1 : 0));
}

function request(path, options) {
  inFlight += 1;
  showBusy();
  return fetch(api.url(path), options).then(answer).finally(() => {
    inFlight -= 1;
    showBusy();
  });
}

const api = {
  url(path) {
    return location.origin + path;
  },
  get(path) {
    return request(path, { cache: 'no-store' });
  },
  post(path, fields) {
    return request(path, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(fields || {}),
    });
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

// Writes only what differs: a state read that changed nothing costs the page nothing.
function setText(e, text) {
  if (e.textContent !== text) e.textContent = text;
}

function setAttr(e, name, value) {
  if (e.getAttribute(name) !== String(value)) e.setAttribute(name, value);
}

function showResult(target, kind, text) {
  target.className = 'result ' + kind;
  target.textContent = text;
}

// The settings of the page by key: their style element's facts and their controls.
const settings = new Map();
const values = new Map();
let usedIds = new Map();
let lastState = null;

function uniqueId(base) {
  const n = (usedIds.get(base) || 0) + 1;
  usedIds.set(base, n);
  return n === 1 ? base : base + '-' + n;
}

function setting(key) {
  if (!settings.has(key)) settings.set(key, { updates: [], rows: [], dependents: [] });
  return settings.get(key);
}

// A value the page now knows for a key: every control of it, and the settings it governs.
function showValue(key, value) {
  values.set(key, value);
  const s = settings.get(key);
  if (!s) return;
  for (const update of s.updates) update(value);
  for (const dependent of s.dependents) applyLink(dependent);
}

// A field the user is changing keeps what they put there: neither a state refresh nor the
// answer to an earlier change writes into it until they commit it (change) or leave it
// without a change, which shows the value the page knows again.
function trackEditing(input, known) {
  input.addEventListener('input', () => { input.dataset.editing = 'true'; });
  input.addEventListener('change', () => { delete input.dataset.editing; });
  input.addEventListener('blur', () => {
    if (input.dataset.editing !== 'true') return;
    delete input.dataset.editing;
    const value = known();
    if (value !== undefined && value !== null) input.value = String(value);
  });
}

function editing(...inputs) {
  return inputs.some((input) => input.dataset.editing === 'true');
}

// Why a typed number is refused before it is sent, in the words of the rule it breaks;
// null when it passes.
function typedRefusal(input, label, unit) {
  const v = input.validity;
  if (input.value === '' || v.badInput) return t('needsNumber', label);
  if (v.stepMismatch) {
    const step = input.getAttribute('step') || '1';
    return step === '1' ? t('wholeNumbers', label) : t('steps', label, step);
  }
  if (v.rangeUnderflow || v.rangeOverflow) {
    return t('range', label, input.min, input.max) + (unit ? ' ' + unit : '');
  }
  return null;
}

// A typed number for a setting: sent, or refused with its rule and the known value shown again.
function sendTyped(key, input, s, result) {
  const refusal = typedRefusal(input, s.label, s.unit);
  if (refusal === null) {
    sendValue(key, input.value, result);
    return;
  }
  showResult(result, 'error', refusal);
  if (values.has(key)) showValue(key, values.get(key));
}

// A setting whose style names the mode it depends on (active_when="16:1,2") is greyed
// while that mode holds another value.
function applyLink(key) {
  const s = settings.get(key);
  if (!s || !s.link) return;
  const mode = values.get(s.link.key);
  const active = mode === undefined || mode === null || s.link.values.includes(String(mode));
  for (const row of s.rows) {
    row.classList.toggle('inactive', !active);
    for (const input of row.querySelectorAll('input, select, button')) input.disabled = !active || s.readonly;
    const why = row.querySelector('.why');
    const governing = settings.get(s.link.key);
    why.hidden = active;
    if (!active && governing) {
      const option = (governing.options || []).find((o) => o.index === String(mode));
      why.textContent = t('setBy', governing.label + (option ? ' (' + option.label + ')' : ''));
    }
  }
}

function resultText(entry, body) {
  const note = body.factoryCurrent ? t('notStored') : '';
  if (entry.status === 'corrected') return ['corrected', t('corrected', entry.value) + note];
  if (entry.status === 'refused') return ['refused', t('refused') + ' (' + body.result + ')'];
  if (entry.status === 'not applied') return ['refused', t('notApplied')];
  return ['applied', t(entry.status === 'unchanged' ? 'unchanged' : 'applied') + note];
}

async function sendValue(key, value, result) {
  const started = performance.now();
  showResult(result, 'pending', t('sending'));
  try {
    const body = await api.post('/api/values', { key: Number(key), value: Number(value) });
    const entry = body.entries[0];
    showResult(result, ...resultText(entry, body));
    showValue(key, entry.value);
  } catch (e) {
    showResult(result, e.status === 409 ? 'refused' : 'error', e.message);
    if (values.has(key)) showValue(key, values.get(key));
  }
  window.sensorSim.latencies.push(performance.now() - started);
  scheduleState();
}

// One setting element of the style: a row with its label, control, unit and result.
function buildSetting(node) {
  const key = node.getAttribute('id');
  const type = (node.getAttribute('type') || '').toLowerCase();
  const options = Array.from(node.children).filter((c) => c.hasAttribute('index'));
  const stored = values.has(key) ? values.get(key) : node.getAttribute('value');
  const label = labelOf(node);
  const id = uniqueId('setting-' + key);
  const readonly = flag(node, 'readonly') || flag(node, 'disabled');
  const s = setting(key);
  s.label = label;
  s.readonly = readonly;
  s.unit = node.getAttribute('unit') || '';
  s.options = options.map((o) => ({ index: o.getAttribute('index'), label: labelOf(o) }));
  const link = /^(\d+):([\d,-]+)$/.exec(node.getAttribute('active_when') || '');
  if (link) s.link = { key: link[1], values: link[2].split(',') };

  if (type === 'placeholder') {
    const note = element('p', { class: 'setting note', role: 'note', 'data-key': key, 'data-kind': 'placeholder' }, label);
    if (flag(node, 'hidden')) note.hidden = true;
    return note;
  }

  const row = element('div', { class: 'setting', 'data-key': key });
  const result = element('span', { class: 'result', role: 'status', 'aria-live': 'polite', id: id + '-result' });
  const box = element('div', { class: 'control' });
  let kind;
  let update = null;

  if (type === 'button') {
    kind = 'button';
    row.append(element('span', { class: 'label-spacer' }));
    const button = element('button', { type: 'button', id, 'data-key': key, 'aria-describedby': id + '-result' }, label);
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
      update = (v) => { input.checked = String(v) === on; };
      input.addEventListener('change', () => sendValue(key, input.checked ? on : off, result));
      box.append(input);
    } else if (options.length > 0 || type === 'combo' || type === 'switch') {
      kind = 'list';
      const select = element('select', { id, 'data-key': key, 'aria-describedby': id + '-result' });
      for (const option of s.options) select.append(element('option', { value: option.index }, option.label));
      update = (v) => { select.value = String(v); };
      select.addEventListener('change', () => sendValue(key, select.value, result));
      box.append(select);
    } else if (type === 'slider' || (node.hasAttribute('min') && node.hasAttribute('max'))) {
      kind = 'range';
      const limits = { min: node.getAttribute('min'), max: node.getAttribute('max'), step: node.getAttribute('step') || '1' };
      const range = element('input', Object.assign({ type: 'range', id, 'data-key': key,
        'aria-describedby': id + '-result' }, limits));
      const number = element('input', Object.assign({ type: 'number', 'data-key': key, 'data-role': 'value',
        'aria-label': label }, limits));
      // While the slider is dragged the field shows the slider; a field being typed in
      // keeps what is typed, and the slider still shows what the camera answers.
      update = (v) => {
        if (editing(range)) return;
        range.value = String(v);
        if (!editing(number)) number.value = String(v);
      };
      trackEditing(range, () => values.get(key));
      trackEditing(number, () => values.get(key));
      range.addEventListener('input', () => { number.value = range.value; });
      range.addEventListener('change', () => sendValue(key, range.value, result));
      number.addEventListener('change', () => sendTyped(key, number, s, result));
      box.append(range, number);
    } else {
      kind = 'number';
      const number = element('input', { type: 'number', id, 'data-key': key, 'aria-describedby': id + '-result',
        min: node.getAttribute('min'), max: node.getAttribute('max'), step: node.getAttribute('step') });
      update = (v) => {
        if (!editing(number)) number.value = v === null || v === undefined ? '' : String(v);
      };
      trackEditing(number, () => values.get(key));
      number.addEventListener('change', () => sendTyped(key, number, s, result));
      box.append(number);
    }
    if (s.unit) box.append(element('span', { class: 'unit' }, s.unit));
  }
  for (const input of box.querySelectorAll('input, select, button')) input.disabled = readonly;
  if (update) {
    update(stored);
    s.updates.push(update);
  }
  s.rows.push(row);
  row.dataset.kind = kind;
  if (readonly) row.dataset.disabled = 'true';
  if (flag(node, 'hidden')) row.hidden = true;
  row.append(box, result, element('p', { class: 'why', hidden: '' }));
  return row;
}

// The children of a tab or group: settings in place, other elements as groups.
function buildChildren(parent, container) {
  for (const child of Array.from(parent.children)) {
    if (child.hasAttribute('id')) {
      container.append(buildSetting(child));
    } else if (child.children.length > 0) {
      const group = element('fieldset', { class: 'group', 'data-group': child.getAttribute('name') || '' });
      group.append(element('legend', {}, labelOf(child)));
      if (flag(child, 'hidden')) group.hidden = true;
      buildChildren(child, group);
      container.append(group);
    }
  }
}

// Tabs: one section at a time; the tab in the address, so that a reload keeps it.
function tabFromAddress() {
  const found = /^#tab=([\w-]+)$/.exec(location.hash);
  return found ? found[1] : null;
}

function selectTab(key, focus) {
  const tabs = Array.from(document.querySelectorAll('#tab-list [role=tab]'));
  const chosen = tabs.find((tab) => tab.dataset.tab === key) || tabs[0];
  if (!chosen) return;
  for (const tab of tabs) {
    const selected = tab === chosen;
    tab.setAttribute('aria-selected', String(selected));
    tab.tabIndex = selected ? 0 : -1;
    document.getElementById(tab.getAttribute('aria-controls')).hidden = !selected;
  }
  if (focus) chosen.focus();
  if (tabFromAddress() !== chosen.dataset.tab) history.replaceState(null, '', '#tab=' + chosen.dataset.tab);
}

function renderStyle(doc) {
  const tabs = document.getElementById('tabs');
  const list = document.getElementById('tab-list');
  tabs.replaceChildren();
  list.replaceChildren();
  settings.clear();
  usedIds = new Map();
  const root = doc ? doc.documentElement : null;
  if (!root) return 0;
  let count = 0;
  for (const tab of Array.from(root.children)) {
    const key = tab.getAttribute('key') || ('tab' + count);
    const id = uniqueId('tab-' + key);
    const section = element('section', { class: 'tab', id, role: 'tabpanel', 'data-tab': key,
      'aria-labelledby': id + '-button', tabindex: '0' });
    section.append(element('h3', {}, labelOf(tab)));
    buildChildren(tab, section);
    tabs.append(section);
    count += 1;
    if (flag(tab, 'hidden')) {
      section.hidden = true;
      section.dataset.hiddenTab = 'true';
      continue;
    }
    const button = element('button', { type: 'button', role: 'tab', id: id + '-button', 'aria-controls': id,
      'data-tab': key }, labelOf(tab));
    button.addEventListener('click', () => selectTab(key, false));
    list.append(button);
  }
  for (const key of settings.keys()) {
    const s = settings.get(key);
    if (s.link) setting(s.link.key).dependents.push(key);
  }
  for (const key of settings.keys()) applyLink(key);
  selectTab(tabFromAddress(), false);
  return count;
}

async function readValues() {
  const list = await api.get('/api/values');
  const read = new Map();
  for (const v of list) read.set(String(v.key), v.value);
  return read;
}

async function refreshValues() {
  const read = await readValues();
  for (const [key, value] of read) showValue(key, value);
}

function showProblems(lines) {
  const box = document.getElementById('style-problems');
  document.getElementById('style-problem-text').textContent = lines.join('\n');
  box.hidden = lines.length === 0;
}

function showUnsaved(state) {
  const box = document.getElementById('unsaved');
  const factory = state.scheme.scheme === state.scheme.userSchemes;
  const unsaved = new Set(state.unsaved.map((u) => String(u.key)));
  const names = state.unsaved.map((u) => {
    const s = settings.get(String(u.key));
    return (s ? s.label : u.name || String(u.key)) + ' (' + u.value + ')';
  });
  for (const [key, s] of settings) for (const row of s.rows) row.classList.toggle('unsaved', unsaved.has(key));
  const text = document.getElementById('unsaved-text');
  setText(text, factory ? t('factoryNote') : t('unsaved', names.join(', ')));
  setAttr(text, 'title', text.textContent);
  document.getElementById('action-save').hidden = factory;
  box.classList.toggle('empty', !factory && names.length === 0);
}

function showFeatures(features) {
  const lens = { zoom: features.zoom, focus: features.focus, iris: features.iris };
  for (const [name, limits] of Object.entries(lens)) {
    const row = document.querySelector('[data-feature="' + name + '"]');
    row.hidden = !limits;
    if (limits) {
      const input = row.querySelector('input');
      setAttr(input, 'min', limits.min);
      setAttr(input, 'max', limits.max);
    }
  }
  // The shutter steps only on a ladder the sensor lists.
  document.querySelector('[data-feature="shutter"]').hidden = !features.shutter;
  document.querySelector('[data-feature="ir"]').hidden = !features.ir;
  document.querySelector('[data-feature="white"]').hidden = !features.white;
  document.querySelector('[data-features="lights"]').hidden = !features.ir && !features.white;
  document.getElementById('panel-lens').hidden = !features.zoom && !features.focus && !features.iris &&
    !features.shutter && !features.ir && !features.white;
}

function renderState(state) {
  const changedScheme = lastState && lastState.scheme.scheme !== state.scheme.scheme;
  lastState = state;
  useLanguage(state.language);
  const select = document.getElementById('scheme-select');
  if (select.options.length !== state.scheme.userSchemes + 1) {
    select.replaceChildren();
    for (let i = 0; i <= state.scheme.userSchemes; ++i) {
      select.append(element('option', { value: i }, i === state.scheme.userSchemes ? t('factoryScheme') : t('userScheme', i)));
    }
  }
  select.value = String(state.scheme.scheme);
  setText(document.getElementById('scheme-count'), t('schemeCount', state.scheme.userSchemes, state.scheme.scheme));
  document.getElementById('mode-select').value = String(state.scheme.mode);
  setText(document.getElementById('clock-now'), clockText(state.clock.secondsOfDay));
  const clockInput = document.getElementById('clock-time');
  if (document.activeElement !== clockInput) clockInput.value = clockText(state.clock.secondsOfDay).slice(0, 5);
  setText(document.getElementById('daynight-now'), state.dayNight ? t('night') : t('day'));
  document.getElementById('ir-switch').checked = state.lights.ir === 1;
  document.getElementById('white-switch').checked = state.lights.white === 1;
  setText(document.getElementById('camera-summary'), t('summary', state.profile, state.channel, state.detail,
    state.root) + (state.channelNote ? ' (' + state.channelNote + ')' : ''));
  showFeatures(state.features);
  showUnsaved(state);
  document.body.dataset.scheme = String(state.scheme.scheme);
  document.body.dataset.generation = String(state.generation);
  if (changedScheme) refreshValues().catch(() => {});
}

async function refreshState() {
  try {
    renderState(await api.get('/api/state'));
  } catch (e) {
    showResult(document.getElementById('panel-result'), 'error', e.message);
  }
}

// Many events come in bursts: one state read for all of them.
let stateTimer = null;
function scheduleState() {
  if (stateTimer !== null) return;
  stateTimer = setTimeout(() => {
    stateTimer = null;
    refreshState();
  }, STATE_REFRESH_MS);
  showBusy();
}

// The lens positions the pipeline runs, shown in the panel and on their settings.
const LENS_KEYS = { zoom: '1568', focus: '1552', iris: '82' };
const LENS_FIELDS = { zoom: 'zoom-position', focus: 'focus-position', iris: 'iris-value' };
const lensNow = {};
function lensText(lens, b) {
  if (lens === 'zoom') return 'position ' + b.position + ', ratio ' + (b.ratio / 1000) + 'x';
  if (lens === 'shutter') return 'index ' + b.index + ' on ' + b.ladder;
  return 'position ' + b.value;
}

function showLens(lens, b) {
  document.getElementById(lens + '-now').textContent = lensText(lens, b);
  const position = lens === 'zoom' ? b.position : b.value;
  if (!LENS_KEYS[lens] || position === undefined) return;
  lensNow[lens] = position;
  const field = document.getElementById(LENS_FIELDS[lens]);
  if (!editing(field)) field.value = String(position);
  showValue(LENS_KEYS[lens], position);
}

async function readLens(features) {
  for (const lens of Object.keys(LENS_KEYS)) {
    if (features[lens]) showLens(lens, await api.get('/api/' + lens));
  }
}

let loading = null;

async function loadPage() {
  const [styleText, state, read] = await Promise.all([
    fetch(api.url('/api/style'), { cache: 'no-store' }).then((r) => r.text()),
    api.get('/api/state'),
    readValues(),
  ]);
  useLanguage(state.language);
  values.clear();
  for (const [key, value] of read) values.set(key, value);
  const problems = state.startAssertions.slice();
  let doc = null;
  if (styleText.trim() === '') {
    problems.push(t('emptyStyle'));
  } else {
    doc = new DOMParser().parseFromString(styleText, 'application/xml');
    if (doc.getElementsByTagName('parsererror').length > 0) {
      problems.push(t('badStyle'));
      doc = null;
    }
  }
  const tabs = renderStyle(doc);
  if (tabs === 0 && problems.length === 0) problems.push(t('noTab'));
  showProblems(problems);
  lastState = null;
  renderState(state);
  await readLens(state.features);
  document.body.dataset.ready = 'true';
  return state;
}

function reloadPage() {
  document.body.dataset.ready = 'false';
  loading = (loading || Promise.resolve()).then(loadPage).catch((e) => {
    showProblems([t('notLoaded', e.message)]);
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
  scheduleState();
}

function setUpPanel() {
  const on = (id, event, handler) => document.getElementById(id).addEventListener(event, handler);
  on('scheme-select', 'change', (e) => panelAction('/api/scheme', { scheme: Number(e.target.value) },
    (b) => t('schemeNow', b.scheme)));
  on('mode-select', 'change', (e) => panelAction('/api/mode', { mode: Number(e.target.value) },
    (b) => t('modeNow', b.mode ? t('automatic') : t('manual'))));
  on('panel-scheme', 'submit', (e) => e.preventDefault());
  on('panel-mode', 'submit', (e) => e.preventDefault());
  on('panel-clock', 'submit', (e) => {
    e.preventDefault();
    const time = document.getElementById('clock-time').value.slice(0, 5);
    panelAction('/api/clock', { time }, (b) => t('clockNow', clockText(b.secondsOfDay)));
  });
  on('panel-pass', 'submit', (e) => {
    e.preventDefault();
    panelAction('/api/pass', { seconds: Number(document.getElementById('pass-seconds').value) },
      (b) => t('passed', b.passed, b.scheme));
  });
  for (const id of ['daynight-day', 'daynight-night']) {
    on(id, 'click', (e) => panelAction('/api/daynight', { state: Number(e.target.dataset.state) },
      (b) => t('dayNightNow', b.value ? t('night') : t('day'))));
  }
  const save = () => panelAction('/api/flush', {}, (b) => (b.file ? t('saved', b.bytes) : t('nothingSaved')));
  on('action-flush', 'click', save);
  on('action-save', 'click', save);
  on('action-reload', 'click', () => panelAction('/api/reload', {}, (b) => t('reloaded', b.scheme)));
  const dialog = document.getElementById('reset-dialog');
  on('action-reset', 'click', () => dialog.showModal());
  on('reset-cancel', 'click', () => dialog.close());
  on('reset-confirm', 'click', () => {
    dialog.close();
    panelAction('/api/reset', {}, (b) => t('resetDone', b.scheme));
  });
  on('panel-restore', 'submit', (e) => {
    e.preventDefault();
    panelAction('/api/restore', { key: document.getElementById('restore-key').value },
      (b) => t('restored', b.name || b.key, b.value));
  });
  for (const [lens, id] of Object.entries(LENS_FIELDS)) trackEditing(document.getElementById(id), () => lensNow[lens]);
  for (const button of document.querySelectorAll('[data-lens]')) {
    button.addEventListener('click', () => {
      const lens = button.dataset.lens;
      let value = button.dataset.fixed;
      if (!value) {
        // A typed position is checked here; an empty field is no position.
        const input = document.getElementById(button.dataset.input);
        const refusal = typedRefusal(input, t(lens), '');
        if (refusal !== null) {
          showResult(document.getElementById('panel-result'), 'error', refusal);
          if (lensNow[lens] !== undefined) input.value = String(lensNow[lens]);
          return;
        }
        value = Number(input.value);
      }
      panelAction('/api/' + lens, { [button.dataset.field]: value }, (b) => {
        showLens(lens, b);
        return lens + ': ' + lensText(lens, b);
      });
    });
  }
  on('ir-switch', 'change', (e) => panelAction('/api/ir', { on: e.target.checked ? 1 : 0 },
    (b) => t('lights', b.ir, b.white)));
  on('white-switch', 'change', (e) => panelAction('/api/white', { on: e.target.checked ? 1 : 0 },
    (b) => t('lights', b.ir, b.white)));
  // The skip links and the phone's part links move the focus, not the tab in the address.
  for (const link of document.querySelectorAll('a[href^="#"]:not([role])')) {
    link.addEventListener('click', (e) => {
      const target = document.getElementById(link.getAttribute('href').slice(1));
      if (!target) return;
      e.preventDefault();
      target.focus();
      target.scrollIntoView({ block: 'start' });
    });
  }
  document.getElementById('tab-list').addEventListener('keydown', (e) => {
    if (e.key !== 'ArrowRight' && e.key !== 'ArrowLeft') return;
    const tabs = Array.from(document.querySelectorAll('#tab-list [role=tab]'));
    const at = tabs.indexOf(document.activeElement);
    if (at < 0) return;
    const next = tabs[(at + (e.key === 'ArrowRight' ? 1 : tabs.length - 1)) % tabs.length];
    selectTab(next.dataset.tab, true);
  });
  window.addEventListener('hashchange', () => selectTab(tabFromAddress(), false));
}

// The live log: lines are added once a frame, however many arrive.
const pendingLog = [];
let logFrame = null;

function flushLog() {
  logFrame = null;
  const log = document.getElementById('live-log');
  const lines = pendingLog.splice(0).slice(-MAX_LOG_LINES);
  const fragment = document.createDocumentFragment();
  for (const entry of lines) {
    fragment.append(element('li', { class: entry.kind, 'data-seq': entry.seq, 'data-kind': entry.kind },
      entry.kind + ': ' + entry.text));
  }
  log.append(fragment);
  for (let extra = log.childElementCount - MAX_LOG_LINES; extra > 0; --extra) log.firstElementChild.remove();
  log.scrollTop = log.scrollHeight;
}

function appendLog(entry) {
  pendingLog.push(entry);
  if (logFrame === null) logFrame = requestAnimationFrame(flushLog);
}

// An entry of the journal as it arrives: the library's events drive the controls.
function follow(entry) {
  document.body.dataset.seen = String(entry.seq);
  appendLog(entry);
  if (entry.kind === 'restart') {
    reloadPage();  // a start or factory reset may bring another style
    return;
  }
  const event = entry.event;
  if (event && (event.kind === 'applied' || event.kind === 'corrected') && lastState &&
      event.scheme === lastState.scheme.scheme) {
    showValue(String(event.key), event.value);
  }
  // Values the session took over from the pipeline after a direct control moved them.
  if (entry.values) {
    for (const v of entry.values) showValue(String(v.key), v.value);
    if (lastState && entry.values.some((v) => Object.values(LENS_KEYS).includes(String(v.key)))) {
      readLens(lastState.features).catch(() => {});
    }
  }
  if (event && event.kind === 'switched') refreshValues().catch(() => {});
  if (entry.kind !== 'call') scheduleState();
}

let events = null;
let run = null;

function openEvents(cursor) {
  if (events) events.close();
  events = new EventSource(api.url('/api/events?cursor=' + cursor));
  events.addEventListener('hello', (message) => {
    const hello = JSON.parse(message.data);
    if (run === hello.run) {
      // What changed before the stream began is in the values and state read now; what
      // changes later comes as events.
      refreshValues().catch(() => {});
      scheduleState();
      return;
    }
    // Another run of the server: its journal counts from 0, and its camera may differ.
    run = hello.run;
    document.getElementById('live-log').replaceChildren();
    pendingLog.length = 0;
    if (hello.cursor !== 0) {
      openEvents(0);
      return;
    }
    reloadPage();
  });
  events.onmessage = (message) => follow(JSON.parse(message.data));
}

async function followLog() {
  const history = await api.get('/api/log?cursor=0');
  run = history.run;
  for (const entry of history.entries) appendLog(entry);
  document.body.dataset.seen = String(history.cursor - 1);
  openEvents(history.cursor);
}

document.addEventListener('DOMContentLoaded', () => {
  setUpPanel();
  reloadPage().then(followLog);
});
