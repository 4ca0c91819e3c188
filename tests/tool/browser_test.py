#!/usr/bin/python3
"""sensor-sim serve in a real browser: headless Chromium driven by Selenium.

Each server runs on a free port on its own temporary camera root. The page is read the
way a user sees it and typed into as a person types; the parameter files are read from
the root. Every wait is a wait for the state the test needs, never a fixed pause nor the
page having been quick: how quickly the page and the server answer is measured by
bench/bench_page.py, not here.

usage: browser_test.py --sensor-sim BIN --source DIR --out DIR [unittest options]
"""

import argparse
import asyncio
import base64
import hashlib
import http.client
import http.server
import json
import os
import re
import select
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import xml.etree.ElementTree as ET

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

ARGS = None
DRIVER = None  # one browser for all pages
WAIT_SECONDS = 20
DESKTOP = (1280, 800)
PHONE = (390, 844)
REBIND_HOST = 'camera.rebind.test'  # the browser resolves it to 127.0.0.1, as a rebinding DNS would
DOME = ['--device-type', '4', '--detail', '(max_scheme=4)(lens=Z04X)(isInfrared=0)(model=D2)',
        '--profile', 'motor-zoom']
STYLE_FILE = '/hd1/moduleConfig/sensorConfig/style/Style.xml'


def prepare_root(root, edit=None):
    """A camera root made by the tool, then edited (edit(root) changes its files)."""
    subprocess.run([ARGS.sensor_sim, 'shell', '--root', root], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    if edit:
        edit(root)


def edit_style(root, *replacements):
    path = root + STYLE_FILE
    with open(path, 'rb') as f:
        text = f.read()
    for old, new in replacements:
        assert old in text, old
        text = text.replace(old, new, 1)
    with open(path, 'wb') as f:
        f.write(text)


class Server:
    """One `sensor-sim serve` on a temporary root; stopped with SIGINT."""

    def __init__(self, *options, port=0, root=None, edit=None):
        self.tmp = tempfile.mkdtemp(prefix='sensor-sim-browser-')
        self.root = root or os.path.join(self.tmp, 'camera')
        if edit:
            prepare_root(self.root, edit)
        self.options = list(options)
        self.process = subprocess.Popen(
            [ARGS.sensor_sim, 'serve', '--port', str(port), '--root', self.root] + self.options,
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.output = b''
        self.url = None
        deadline = time.monotonic() + WAIT_SECONDS
        while self.url is None:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise RuntimeError('sensor-sim serve did not start:\n' + self.text())
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError('sensor-sim serve ended:\n' + self.text())
            self.output += chunk
            found = re.search(rb'open (http://\S+/) \(Ctrl-C stops\)', self.output)
            if found:
                self.url = found.group(1).decode()
        address = urllib.parse.urlsplit(self.url)
        self.host, self.port = address.hostname, address.port

    def text(self):
        return self.output.decode(errors='replace')

    def stop(self, keep_root=False):
        self.process.send_signal(2)
        rest, _ = self.process.communicate(timeout=WAIT_SECONDS)
        self.output += rest
        if not keep_root:
            shutil.rmtree(self.tmp, ignore_errors=True)
        return self.process.returncode

    def path(self, device_path):
        return self.root + device_path

    def call(self, method, path, fields=None):
        """(status, JSON body) of an API request made outside the browser."""
        data = json.dumps(fields or {}).encode() if method == 'POST' else None
        headers = {'Content-Type': 'application/json'} if data else {}
        request = urllib.request.Request(self.url.rstrip('/') + path, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=WAIT_SECONDS) as response:
                return response.status, json.loads(response.read())
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read())

    def raw(self, method, path, body=None, headers=None):
        """(status, headers, body bytes) of a request sent exactly as given."""
        connection = http.client.HTTPConnection(self.host, self.port, timeout=WAIT_SECONDS)
        try:
            connection.putrequest(method, path, skip_host='host' in {h.lower() for h in (headers or {})},
                                  skip_accept_encoding=True)
            for name, value in (headers or {}).items():
                connection.putheader(name, value)
            if body is not None:
                connection.putheader('Content-Length', str(len(body)))
            connection.endheaders(body)
            response = connection.getresponse()
            return response.status, response.headers, response.read()
        finally:
            connection.close()

    def records(self, scheme=0):
        with open(self.path('/mnt/mtd/code/config_file/sensor%d.cfg' % scheme), 'rb') as f:
            data = f.read()
        return dict(struct.iter_unpack('<Ii', data[:len(data) // 8 * 8]))

    def values(self):
        return {v['key']: v['value'] for v in self.call('GET', '/api/values')[1]}

    def cursor(self):
        return self.call('GET', '/api/log?cursor=0')[1]['cursor']

    def sets_since(self, cursor):
        entries = self.call('GET', '/api/log?cursor=%d' % cursor)[1]['entries']
        return [e['text'] for e in entries if ' SET ' in e['text']]


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for flag in ('--headless=new', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update', '--disable-sync',
                 '--window-size=%d,%d' % DESKTOP, '--host-resolver-rules=MAP %s 127.0.0.1' % REBIND_HOST):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument('--no-sandbox')
    profile = tempfile.mkdtemp(prefix='sensor-sim-chromium-')
    options.add_argument('--user-data-dir=' + profile)
    driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
    driver.profile_dir = profile
    return driver


def profile_commands(name):
    """{cmd: (default, items)} of the dynamic commands with a value list."""
    commands = {}
    with open(os.path.join(ARGS.source, 'data', 'profiles', name + '.profile')) as f:
        for line in f:
            words = line.split('#')[0].split()
            if not words or words[0] != 'dynamic':
                continue
            cmd, fields, items = int(words[1]), {}, []
            rest = words[2:]
            while rest:
                if rest[0] == 'items':
                    items = [int(w) for w in rest[1:]]
                    break
                fields[rest[0]] = int(rest[1])
                rest = rest[2:]
            if fields.get('attr', 0) == 0:
                commands[cmd] = (fields.get('default', 0), items)
    return commands


async def clients(server, count, requests, latencies=None):
    """count clients each reading the camera requests times, five times a second at moments
    of its own, as busy pages and scripts would; the number of answers. With latencies, each
    request's time to its answer (ms) is appended."""
    host = b'Host: %s:%d\r\n\r\n' % (server.host.encode(), server.port)
    answered = 0

    async def client(number):
        nonlocal answered
        started = time.perf_counter()
        reader, writer = await asyncio.open_connection(server.host, server.port)
        for i in range(requests):
            if i > 0:
                await asyncio.sleep(0.1 + 0.2 * ((number * 37 + i * 11) % 64) / 64)
                started = time.perf_counter()
            writer.write(b'GET /api/%s HTTP/1.1\r\n' % (b'state' if i % 2 else b'values') + host)
            head = await reader.readuntil(b'\r\n\r\n')
            length = int(re.search(rb'Content-Length: (\d+)', head, re.I).group(1))
            await reader.readexactly(length)
            answered += 1
            if latencies is not None:
                latencies.append((time.perf_counter() - started) * 1000)
        writer.close()

    await asyncio.gather(*(client(n) for n in range(count)))
    return answered


class PageTest(unittest.TestCase):
    """Shared: the browser, and waits on the page."""

    server_options = ()
    edit = None

    @classmethod
    def setUpClass(cls):
        cls.server = Server(*cls.server_options, edit=cls.edit)
        cls.driver = DRIVER

    @classmethod
    def tearDownClass(cls):
        cls.driver.set_window_size(*DESKTOP)
        cls.driver.get('about:blank')  # closes the page's event stream before the server stops
        status = cls.server.stop()
        if status != 0:
            raise AssertionError('sensor-sim serve exited %d after SIGINT:\n%s' % (status, cls.server.text()))

    def wait(self, condition, message, seconds=WAIT_SECONDS):
        return WebDriverWait(self.driver, seconds, poll_frequency=0.02).until(lambda d: condition(), message)

    def script(self, code, *args):
        return self.driver.execute_script(code, *args)

    def open_page(self, url=None):
        self.driver.get(url or self.server.url)
        self.wait(lambda: self.script('return document.body.dataset.ready') == 'true',
                  'the page did not finish building')

    def fetch(self, path, options):
        """{status, body} of a fetch made by the page."""
        return self.driver.execute_async_script('''
            const done = arguments[arguments.length - 1];
            fetch(location.origin + arguments[0], arguments[1])
              .then(async (r) => done({status: r.status, body: await r.text()}))
              .catch((e) => done({status: 0, body: String(e)}));''', path, options)

    def show_tab_of(self, key):
        """Selects the tab that holds the setting, as a user would."""
        tab = self.script('''
            const row = document.querySelector('.setting[data-key="' + arguments[0] + '"]');
            return row ? row.closest('section.tab').dataset.tab : null;''', str(key))
        self.click(self.driver.find_element(By.CSS_SELECTOR, '#tab-list [data-tab="%s"]' % tab))

    def control(self, key, selector='select, input:not([data-role]), button'):
        row = '.setting[data-key="%s"] ' % key
        return self.driver.find_element(By.CSS_SELECTOR, ', '.join(row + s.strip() for s in selector.split(',')))

    def result_of(self, key):
        return self.driver.find_element(By.CSS_SELECTOR, '.setting[data-key="%s"] .result' % key)

    def type_into(self, field, text, *keys):
        """Types as a person does: select what the field holds, type over it."""
        field.send_keys(Keys.CONTROL, 'a')
        field.send_keys(str(text) if str(text) else Keys.DELETE, *keys)

    def set_number(self, key, value):
        self.show_tab_of(key)
        self.type_into(self.control(key, 'input[data-role=value]'), value, Keys.ENTER)

    def shows(self, key, value):
        """The setting's slider and number field both show the value."""
        return (self.control(key, 'input[type=range]').get_attribute('value') == str(value) and
                self.control(key, 'input[data-role=value]').get_attribute('value') == str(value))

    def settle(self):
        """Waits until the page has followed every journal entry so far and has no request
        in flight nor a state read due: nothing moves under the next click."""
        last = self.server.cursor() - 1
        self.wait(lambda: int(self.script('return document.body.dataset.seen || -1')) >= last and
                  self.script('return document.body.dataset.busy') == '0', 'the page did not settle')

    def click(self, element):
        """Clicks as a person does: where the element is, once the page is still."""
        self.settle()
        element.click()

    def present(self, key):
        return len(self.driver.find_elements(By.CSS_SELECTOR, '[data-key="%s"]' % key)) > 0

    def log_text(self):
        return self.driver.find_element(By.ID, 'live-log').get_attribute('textContent')

    def wait_log(self, text):
        self.wait(lambda: text in self.log_text(), 'the live log never showed ' + repr(text))

    def panel_result(self):
        return self.driver.find_element(By.ID, 'panel-result').text

    def screenshot(self, name):
        self.script('window.scrollTo(0, 0)')
        self.driver.save_screenshot(os.path.join(ARGS.out, name))


class FixedLensPage(PageTest):

    def setUp(self):
        self.open_page()

    def test_a_dynamic_commands_offer_exactly_the_supported_items(self):
        merged = ET.parse(self.server.path('/tmp/merge_style.xml')).getroot()
        commands = profile_commands('fixed-lens')
        self.assertTrue(commands)
        for cmd, (default, items) in commands.items():
            with self.subTest(cmd=cmd):
                setting = merged.find('.//*[@id="%d"]' % cmd)
                self.assertIsNotNone(setting)
                offered = [o.get('index') for o in setting if o.get('index') is not None]
                expected = [i for i in offered if int(i) in items]
                select_box = Select(self.control(cmd, 'select'))
                self.assertEqual([o.get_attribute('value') for o in select_box.options], expected)
                # The library keeps the style's own shutter and near-limit value when the
                # sensor supports it; every other command takes the sensor's default.
                own = int(setting.get('value', '0'))
                selected = own if cmd in (49, 50, 1537) and own in items and own != 100 else default
                self.assertEqual(select_box.first_selected_option.get_attribute('value'), str(selected))

    def test_b_moving_a_control_reaches_the_pipeline_and_only_save_stores_it(self):
        self.show_tab_of(34)
        slider = self.control(34, 'input[type=range]')
        before = int(slider.get_attribute('value'))
        slider.send_keys(Keys.ARROW_RIGHT)
        self.wait_log('cmd 34 SET %d' % (before + 1))
        # The library's own change event follows the pipeline call.
        self.wait_log('event=applied scheme=0 key=34 old=%d new=%d source=host' % (before, before + 1))
        self.wait(lambda: self.result_of(34).text == 'applied', 'the brightness row never said applied')
        # The page says what is not stored yet, and offers to save it.
        unsaved = self.driver.find_element(By.ID, 'unsaved')
        self.wait(lambda: unsaved.is_displayed() and 'Brightness (%d)' % (before + 1) in unsaved.text,
                  'the page does not say that brightness is not saved')
        self.assertNotEqual(self.server.records()[34], before + 1)
        self.click(self.driver.find_element(By.ID, 'action-save'))
        self.wait(lambda: self.panel_result().startswith('Saved ('), 'save gave no answer')
        self.assertEqual(self.server.records()[34], before + 1)
        self.wait(lambda: not unsaved.is_displayed(), 'the unsaved notice stayed after saving')

    def test_c_night_state_and_clock_bring_the_night_scheme(self):
        s = self.server
        for path, fields in (('/api/mode', {'mode': 0}), ('/api/scheme', {'scheme': 1}),
                             ('/api/values', {'text': '(34,30)(2337,40)'}), ('/api/flush', {}),
                             ('/api/scheme', {'scheme': 0}), ('/api/values', {'key': 8000, 'value': 2}),
                             ('/api/daynight', {'state': 0}), ('/api/mode', {'mode': 1})):
            status, body = s.call('POST', path, fields)
            self.assertEqual(status, 200, (path, body))
        self.open_page()
        self.assertEqual(self.script('return document.body.dataset.scheme'), '0')
        self.click(self.driver.find_element(By.ID, 'daynight-night'))
        self.wait(lambda: self.driver.find_element(By.ID, 'daynight-now').text == 'Night', 'still day')
        self.type_into(self.driver.find_element(By.ID, 'pass-seconds'), 1)
        self.click(self.driver.find_element(By.CSS_SELECTOR, '#panel-pass button'))
        self.wait(lambda: self.script('return document.body.dataset.scheme') == '1', 'the page never showed scheme 1')
        self.wait(lambda: self.control(34, 'input[type=range]').get_attribute('value') == '30' and
                  self.control(2337, 'input[type=range]').get_attribute('value') == '40',
                  'the page does not show the night values')
        self.wait_log('cmd 34 SET 30')
        self.wait_log('event=switched from=0 to=1 why=daynight')
        # Back to day for the other tests.
        self.assertEqual(s.call('POST', '/api/daynight', {'state': 0})[0], 200)
        self.assertEqual(s.call('POST', '/api/pass', {'seconds': 1})[1]['scheme'], 0)
        self.assertEqual(s.call('POST', '/api/mode', {'mode': 0})[0], 200)

    def test_e_a_bad_request_is_refused_and_changes_nothing(self):
        before = self.server.values()
        cursor = self.server.cursor()
        cases = [
            ('/api/values', {'key': 34, 'value': 99999999999}, 'value'),
            ('/api/values', {'key': 'no_such_key', 'value': 1}, 'key'),
            ('/api/values', {'text': '(34,50'}, 'text'),
            ('/api/values', {'key': 34, 'value': 1.5}, 'value'),
            ('/api/scheme', {'scheme': 9}, 'scheme'),
            ('/api/clock', {'time': '25:00'}, 'time'),
            ('/api/pass', {'seconds': 100000}, 'seconds'),
            ('/api/flush', {'path': '/etc/passwd'}, 'path'),
        ]
        for path, body, field in cases:
            with self.subTest(path=path, body=body):
                answer = self.fetch(path, {'method': 'POST', 'headers': {'Content-Type': 'application/json'},
                                           'body': json.dumps(body)})
                self.assertEqual(answer['status'], 400, answer)
                self.assertEqual(json.loads(answer['body'])['field'], field)
        # No path reaches the file system, and a body over 64 KiB is not read.
        for path in ('/../../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/api/../../etc/passwd', '/etc/passwd'):
            with self.subTest(path=path):
                status, _, body = self.server.raw('GET', path)
                self.assertEqual(status, 404)
                self.assertNotIn(b'root:', body)
        status, _, body = self.server.raw('POST', '/api/values', b'{"text":"' + b'1' * (64 * 1024) + b'"}',
                                          {'Content-Type': 'application/json'})
        self.assertEqual(status, 413)
        self.assertIn('64 KiB', json.loads(body)['error'])
        self.assertEqual(self.server.values(), before)
        self.assertEqual(self.server.sets_since(cursor), [])

    def test_f_controls_follow_their_style_element(self):
        merged = ET.parse(self.server.path('/tmp/merge_style.xml')).getroot()
        rows = self.script('''
            const rows = {};
            for (const row of document.querySelectorAll('.setting[data-key]')) {
              const label = row.querySelector('label');
              const range = row.querySelector('input[type=range]');
              const unit = row.querySelector('.unit');
              rows[row.dataset.key] = rows[row.dataset.key] || {
                kind: row.dataset.kind, disabled: row.dataset.disabled === 'true',
                label: label ? label.textContent : null,
                tied: label ? document.getElementById(label.htmlFor) !== null : null,
                unit: unit ? unit.textContent : '',
                min: range ? range.min : null, max: range ? range.max : null};
            }
            return rows;''')
        kinds = {'combo': 'list', 'slider': 'range', 'switch': 'switch', 'button': 'button', 'number': 'number'}
        for setting in merged.iter():
            key, kind = setting.get('id'), setting.get('type')
            if key is None or kind not in kinds:
                continue
            with self.subTest(id=key):
                self.assertIn(key, rows)
                row = rows[key]
                self.assertEqual(row['kind'], kinds[kind])
                self.assertEqual(row['disabled'], setting.get('readonly') == '1')
                self.assertEqual(row['unit'], setting.get('unit', '') if kind != 'button' else '')
                if kind == 'slider':
                    self.assertEqual((row['min'], row['max']), (setting.get('min'), setting.get('max')))
                if kind != 'button':
                    self.assertEqual(row['label'], setting.get('label'))
                    self.assertTrue(row['tied'], 'label not tied to a control')
        self.assertEqual(rows['34']['unit'], '%')
        tabs = [t.get_attribute('data-tab') for t in self.driver.find_elements(By.CSS_SELECTOR, 'section.tab')]
        self.assertEqual(tabs, [t.get('key') for t in merged])

    def test_g_values_out_of_their_limits_are_refused_in_words_and_change_nothing(self):
        before, records, cursor = self.server.values(), self.server.records(), self.server.cursor()
        cases = [  # key, value, words of the answer
            (34, 150, 'Brightness goes from 0 to 100 %; not 150'),
            (34, -5, 'Brightness goes from 0 to 100 %; not -5'),
            (16, 99, 'Exposure mode is one of Auto (0), Manual (1), Shutter priority (2), Iris priority (3) '
                     'or Gain priority (4); not 99'),
            (8001, 25, 'Start hour goes from 0 to 24 h; not 25'),
            (2434, 5, 'Minimum is read-only'),
            (1568, 99999, 'KEY_MZ_POSITION (1568) is not a setting of this camera'),
            (34, 50.5, "Brightness takes whole numbers; not '50.5'"),
            (34, 99999999999, 'Brightness goes from 0 to 100 %; not 99999999999'),
            (17, 2, 'Open iris is a button: its value is 1; not 2'),
        ]
        for key, value, words in cases:
            with self.subTest(key=key, value=value):
                status, body = self.server.call('POST', '/api/values', {'key': key, 'value': value})
                self.assertEqual(status, 400, body)
                self.assertEqual(body['key'], key)
                self.assertEqual(body['error'], words)
        # One refused pair among good ones: none is applied.
        status, body = self.server.call('POST', '/api/values', {'values': [{'key': 2337, 'value': 60},
                                                                           {'key': 34, 'value': 101}]})
        self.assertEqual((status, body['key']), (400, 34))
        self.assertEqual(self.server.values(), before)
        self.assertEqual(self.server.records(), records)
        self.assertEqual(self.server.sets_since(cursor), [])
        # The page names the rule a typed value breaks before asking, and shows the stored
        # value again; so it does for a value the server refuses.
        stored = before[34]
        for typed, words in ((150, 'Brightness goes from 0 to 100 %'), (-5, 'Brightness goes from 0 to 100 %'),
                             (50.5, 'Brightness takes whole numbers'), ('', 'Brightness needs a number')):
            with self.subTest(typed=typed):
                self.set_number(34, typed)
                self.wait(lambda: self.result_of(34).text == words, self.result_of(34).text)
                self.assertTrue(self.shows(34, stored), self.control(34, 'input[data-role=value]').get_attribute('value'))
        # A value the page lets through (limits it does not know) and the server refuses.
        self.script('arguments[0].min = "-10"', self.control(34, 'input[data-role=value]'))
        self.set_number(34, -5)
        self.wait(lambda: self.result_of(34).text == 'Brightness goes from 0 to 100 %; not -5', self.result_of(34).text)
        self.assertTrue(self.shows(34, stored))
        self.assertEqual(self.server.values(), before)

    def test_h_hidden_tabs_one_at_a_time_kept_in_the_address(self):
        visible = lambda: [s.get_attribute('data-tab') for s in
                           self.driver.find_elements(By.CSS_SELECTOR, 'section.tab') if s.is_displayed()]
        self.assertEqual(visible(), ['schedule'])
        self.driver.find_element(By.CSS_SELECTOR, '#tab-list [data-tab="exposure"]').click()
        self.assertEqual(visible(), ['exposure'])
        self.assertTrue(self.driver.current_url.endswith('#tab=exposure'))
        self.driver.refresh()
        self.wait(lambda: self.script('return document.body.dataset.ready') == 'true', 'no page after reload')
        self.assertEqual(visible(), ['exposure'])
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, '[role=tab][aria-selected=true]')
                         .get_attribute('data-tab'), 'exposure')
        # Arrow keys move between tabs.
        self.driver.find_element(By.CSS_SELECTOR, '[role=tab][aria-selected=true]').send_keys(Keys.ARROW_RIGHT)
        self.assertEqual(visible(), ['whitebalance'])

    def test_i_a_manual_value_is_greyed_while_its_mode_is_automatic(self):
        self.assertEqual(self.server.call('POST', '/api/values', {'key': 16, 'value': 0})[0], 200)
        self.open_page()
        self.show_tab_of(50)
        shutter = self.control(50, 'select')
        why = self.driver.find_element(By.CSS_SELECTOR, '.setting[data-key="50"] .why')
        self.wait(lambda: not shutter.is_enabled() and why.is_displayed(), 'the fixed shutter is not greyed')
        self.assertEqual(why.text, 'Set by Exposure mode (Auto) now')
        Select(self.control(16, 'select')).select_by_value('1')
        self.wait(lambda: shutter.is_enabled() and not why.is_displayed(), 'manual exposure did not free it')
        self.assertEqual(self.server.call('POST', '/api/values', {'key': 16, 'value': 0})[0], 200)
        self.wait(lambda: not shutter.is_enabled(), 'an outside change of the mode did not grey it again')

    def test_j_a_factory_reset_asks_first(self):
        cursor = self.server.cursor()
        dialog = self.driver.find_element(By.ID, 'reset-dialog')
        self.driver.find_element(By.ID, 'action-reset').click()
        self.wait(lambda: dialog.is_displayed(), 'no confirmation before the factory reset')
        self.assertIn('your own settings are lost', dialog.text)
        self.driver.find_element(By.ID, 'reset-cancel').click()
        self.wait(lambda: not dialog.is_displayed(), 'cancel did not close the question')
        entries = self.server.call('GET', '/api/log?cursor=%d' % cursor)[1]['entries']
        self.assertFalse([e for e in entries if e['kind'] == 'restart'])
        self.driver.find_element(By.ID, 'action-reset').click()
        self.driver.find_element(By.ID, 'reset-confirm').click()
        self.wait(lambda: self.panel_result().startswith('Factory settings restored'), 'no factory reset')

    def test_k_the_factory_set_answers_what_the_pipeline_runs(self):
        self.assertEqual(self.server.call('POST', '/api/scheme', {'scheme': 4})[0], 200)
        self.open_page()
        unsaved = self.driver.find_element(By.ID, 'unsaved')
        self.wait(lambda: 'factory set is current' in unsaved.text, 'no word that nothing is stored')
        self.set_number(34, 80)
        self.wait(lambda: self.result_of(34).text == 'applied (not stored)', self.result_of(34).text)
        self.wait_log('cmd 34 SET 80')
        status, body = self.server.call('POST', '/api/values', {'key': 2337, 'value': 70})
        self.assertEqual((body['entries'][0]['status'], body['entries'][0]['value']), ('applied', 70))
        self.assertEqual(self.server.values()[34], 80)
        # Every read path says the same: all values, one key, several keys.
        self.assertEqual(self.server.call('POST', '/api/values', {'key': 2321, 'value': 81})[0], 200)
        self.assertEqual(self.server.values()[2321], 81)
        self.assertEqual(self.server.call('GET', '/api/values?keys=2321')[1][0]['value'], 81)
        self.assertEqual([v['value'] for v in self.server.call('GET', '/api/values?keys=2321,34')[1]], [81, 80])
        self.driver.refresh()
        self.wait(lambda: self.script('return document.body.dataset.ready') == 'true', 'no page after reload')
        self.assertEqual(self.control(34, 'input[type=range]').get_attribute('value'), '80')
        self.assertEqual(self.server.call('POST', '/api/scheme', {'scheme': 0})[0], 200)

    def test_l_every_tab_at_desktop_and_phone_width(self):
        tabs = [t.get_attribute('data-tab') for t in self.driver.find_elements(By.CSS_SELECTOR, '#tab-list [role=tab]')]
        self.assertGreater(len(tabs), 5)
        try:
            for width, name in ((DESKTOP, 'desktop'), (PHONE, 'phone')):
                self.driver.set_window_size(*width)
                for tab in tabs:
                    self.driver.find_element(By.CSS_SELECTOR, '#tab-list [data-tab="%s"]' % tab).click()
                    self.screenshot('sensor-sim-serve-%s-%s.png' % (tab, name))
            # On a phone the camera panel is one tap away, and a skip link leads to it.
            self.script('window.scrollTo(0, 0)')
            link = self.driver.find_element(By.CSS_SELECTOR, '#page-parts a[href="#camera-panel"]')
            self.assertTrue(link.is_displayed())
            self.assertLess(link.rect['y'] + link.rect['height'], PHONE[1] / 2)
            link.click()
            self.assertEqual(self.script('return document.activeElement.id'), 'camera-panel')
            self.assertGreaterEqual(self.script('return document.getElementById("camera-panel")'
                                                '.getBoundingClientRect().top'), -1)
        finally:
            self.driver.set_window_size(*DESKTOP)
        skip = self.driver.find_elements(By.CSS_SELECTOR, 'a.skip')
        self.assertEqual([s.get_attribute('href').split('#')[1] for s in skip], ['settings', 'camera-panel'])
        status, headers, body = self.server.raw('GET', '/favicon.svg')
        self.assertEqual((status, headers['Content-Type']), (200, 'image/svg+xml'))
        self.assertEqual(self.driver.find_element(By.CSS_SELECTOR, 'link[rel=icon]').get_attribute('href'),
                         self.server.url + 'favicon.svg')


    def test_m_what_the_user_types_is_not_overwritten(self):
        self.show_tab_of(34)
        field = self.control(34, 'input[data-role=value]')
        # The page's answers to its changes wait until the test lets them through.
        self.script('''
            const fetch = window.fetch;
            window.held = [];
            window.fetch = (url, options) => (options && options.method === 'POST')
              ? new Promise((done) => window.held.push(() => done(fetch(url, options)))) : fetch(url, options);''')
        self.type_into(field, 41, Keys.ENTER)
        self.wait(lambda: self.script('return window.held.length') == 1, 'the change was not sent')
        self.type_into(field, 42)  # the next value, not committed yet
        self.script('window.held.shift()()')
        self.wait(lambda: self.result_of(34).text == 'applied', self.result_of(34).text)
        self.wait(lambda: self.control(34, 'input[type=range]').get_attribute('value') == '41', 'no answer shown')
        self.assertEqual(field.get_attribute('value'), '42')
        # Committed, it is sent as typed.
        field.send_keys(Keys.ENTER)
        self.wait(lambda: self.script('return window.held.length') == 1, 'the typed value was not sent')
        self.script('window.held.shift()()')
        self.wait(lambda: self.shows(34, 42) and self.result_of(34).text == 'applied', self.result_of(34).text)


class Following(PageTest):
    """Two pages and outside clients on one camera agree; the log follows a new server run."""

    def test_a_changes_made_elsewhere_reach_every_open_page(self):
        self.open_page()
        first = self.driver.current_window_handle
        self.driver.switch_to.new_window('tab')
        second = self.driver.current_window_handle
        try:
            self.open_page()
            self.set_number(34, 61)  # the second page
            self.driver.switch_to.window(first)
            self.wait(lambda: self.shows(34, 61), 'the first page did not follow the second')
            for key, value in ((2337, 44), (34, 62)):  # from outside the browser
                self.assertEqual(self.server.call('POST', '/api/values', {'key': key, 'value': value})[0], 200)
                self.wait(lambda: self.shows(key, value), 'the page did not follow an outside change of %d' % key)
            self.assertEqual(self.server.call('POST', '/api/scheme', {'scheme': 2})[0], 200)
            self.wait(lambda: self.driver.find_element(By.ID, 'scheme-select').get_attribute('value') == '2',
                      'the scheme drop-down did not follow')
            self.assertEqual(self.server.call('POST', '/api/scheme', {'scheme': 0})[0], 200)
        finally:
            self.driver.switch_to.window(second)
            self.driver.close()
            self.driver.switch_to.window(first)

    def test_b_the_live_log_starts_over_with_a_new_server_run(self):
        self.open_page()
        old_run = self.server.call('GET', '/api/state')[1]['run']
        self.assertEqual(self.server.call('POST', '/api/values', {'key': 34, 'value': 57})[0], 200)
        self.wait_log('cmd 34 SET 57')
        port = self.server.port
        self.assertEqual(self.server.stop(keep_root=True), 0)
        # The same camera root and port, a new run of the server.
        self.server = type(self).server = Server(port=port, root=self.server.root)
        new_run = self.server.call('GET', '/api/state')[1]['run']
        self.assertNotEqual(new_run, old_run)
        self.assertEqual(self.server.call('POST', '/api/values', {'key': 34, 'value': 58})[0], 200)
        self.wait_log('cmd 34 SET 58')
        first = self.script('return document.querySelector("#live-log li").dataset.seq')
        self.assertEqual(first, '0')
        self.assertNotIn('cmd 34 SET 57', self.log_text())


class FixedLensLimits(PageTest):
    """A page and a server kept busy: every change answered, a full log, many clients."""

    def change_and_wait(self, value):
        """Types a value for brightness and waits for the page to show the camera's answer."""
        self.type_into(self.control(34, 'input[data-role=value]'), value, Keys.ENTER)
        self.wait(lambda: self.shows(34, value) and self.result_of(34).text == 'applied',
                  'no answer to %d: the field holds %r, the row says %r' % (
                      value, self.control(34, 'input[data-role=value]').get_attribute('value'),
                      self.result_of(34).text))

    def test_a_every_typed_change_is_answered(self):
        self.open_page()
        self.show_tab_of(34)
        start = self.server.cursor()
        values = [20 + i % 60 for i in range(40)]
        for value in values:
            self.change_and_wait(value)
        self.assertEqual(len(self.script('return window.sensorSim.latencies')), len(values))
        self.assertEqual(self.server.values()[34], values[-1])
        self.assertEqual([int(t.split(' SET ')[1].split()[0]) for t in self.server.sets_since(start) if 'cmd 34 ' in t],
                         values)

    def test_b_a_full_log_stays_bounded_and_the_page_keeps_answering(self):
        self.open_page()
        for i in range(100):  # six lines each: three pipeline calls and three events
            pairs = [{'key': key, 'value': 20 + (i + k) % 60} for k, key in enumerate((34, 2337, 2353))]
            self.assertEqual(self.server.call('POST', '/api/values', {'values': pairs})[0], 200)
        count = lambda: self.script('return document.getElementById("live-log").childElementCount')
        self.wait(lambda: count() == 500, 'the log did not fill')
        self.show_tab_of(34)
        for i in range(15):
            self.change_and_wait(30 + i)
            self.assertEqual(self.server.call('POST', '/api/values', {'text': '(2337,%d)(2353,%d)' % (i, i)})[0], 200)
        self.wait_log('cmd 2353 SET 14')
        self.wait(lambda: self.shows(2337, 14), 'the page stopped following outside changes')
        self.assertEqual(count(), 500)

    def test_c_two_hundred_streams_sixty_four_clients_and_slow_connections(self):
        streams, slow = [], []
        try:
            for _ in range(200):
                s = socket.create_connection((self.server.host, self.server.port))
                s.sendall(b'GET /api/events HTTP/1.1\r\nHost: %s:%d\r\n\r\n' % (self.server.host.encode(),
                                                                                 self.server.port))
                streams.append(s)
            for s in streams:
                s.settimeout(WAIT_SECONDS)
                self.assertIn(b'200 OK', s.recv(4096).split(b'\r\n')[0])
            for _ in range(16):  # a header begun and never finished
                s = socket.create_connection((self.server.host, self.server.port))
                s.sendall(b'GET /api/state HTTP/1.1\r\nHo')
                slow.append(s)
            answered = asyncio.run(clients(self.server, 64, 12))
            self.assertEqual(answered, 64 * 12)
            # Every stream is still served: a change reaches them all.
            cursor = self.server.cursor()
            self.assertEqual(self.server.call('POST', '/api/values', {'key': 34, 'value': 66})[0], 200)
            for s in streams:
                data = b''
                while b'cmd 34 SET 66' not in data:
                    data += s.recv(65536)
        finally:
            for s in streams + slow:
                s.close()
        self.assertGreater(cursor, 0)

    def test_d_headers_ranges_and_a_port_in_use(self):
        status, headers, body = self.server.raw('GET', '/api/state', headers={'X-Big': 'a' * (65 * 1024)})
        self.assertEqual(status, 431)
        # 100,000 headers: refused before they are kept.
        status_file = '/proc/%d/status' % self.server.process.pid
        memory = lambda field: int(re.search(field + r':\s+(\d+) kB', open(status_file).read()).group(1))
        with open('/proc/%d/clear_refs' % self.server.process.pid, 'w') as f:
            f.write('5')  # the peak memory starts over here
        before = memory('VmRSS')
        s = socket.create_connection((self.server.host, self.server.port))
        try:
            s.sendall(b'GET / HTTP/1.1\r\nHost: %s:%d\r\n' % (self.server.host.encode(), self.server.port))
            try:
                s.sendall(b'X: y\r\n' * 100000 + b'\r\n')
            except (BrokenPipeError, ConnectionResetError):
                pass
            s.settimeout(WAIT_SECONDS)
            answer = s.recv(4096)
            self.assertTrue(answer == b'' or b' 431 ' in answer.split(b'\r\n')[0], answer[:80])
        finally:
            s.close()
        grown = memory('VmHWM') - before
        print('\nserver memory while refusing 100,000 headers: %d KiB more at its peak' % grown)
        self.assertLess(grown, 8 * 1024)
        # No answer is larger than its content.
        status, headers, page = self.server.raw('GET', '/page.js')
        ranges = 'bytes=' + ','.join('%d-%d' % (i, i + 5000) for i in range(1300))
        status, headers, body = self.server.raw('GET', '/page.js', headers={'Range': ranges})
        self.assertEqual((status, body), (200, page))
        # A second server on the port in use fails and says why.
        second = subprocess.run([ARGS.sensor_sim, 'serve', '--port', str(self.server.port)],
                                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=WAIT_SECONDS)
        self.assertEqual(second.returncode, 1, second.stdout + second.stderr)
        self.assertIn('cannot listen on 127.0.0.1 port %d: Address already in use' % self.server.port, second.stderr)


class Attacks(PageTest):
    """A page on another origin and a rebinding host name, in the browser."""

    def test_a_a_page_on_another_origin_changes_nothing(self):
        camera = self.server.url.rstrip('/')
        page = '''<!DOCTYPE html><html><body>
            <form id="f" method="POST" action="%(camera)s/api/values" target="sink">
              <input name="key" value="2353"><input name="value" value="77"></form>
            <iframe name="sink" id="sink"></iframe>
            <script>
              const framed = new Promise((done) => { document.getElementById('sink').onload = done; });
              document.getElementById('f').submit();
              const sent = [framed,
                fetch('%(camera)s/api/values', {method: 'POST', mode: 'no-cors', body: '{"key":2337,"value":77}',
                                               headers: {'Content-Type': 'text/plain'}}),
                fetch('%(camera)s/api/scheme?scheme=1', {method: 'POST', mode: 'no-cors', body: 'scheme=1',
                                                        headers: {'Content-Type': 'text/plain'}}),
                fetch('%(camera)s/api/flush', {method: 'POST', mode: 'no-cors'}),
                fetch('%(camera)s/api/values', {method: 'POST', body: '{"key":34,"value":77}',
                                               headers: {'Content-Type': 'application/json'}}).catch(() => 0),
              ];
              Promise.allSettled(sent).then(() => { document.title = 'sent'; });
            </script></body></html>''' % {'camera': camera}
        before, records = self.server.values(), self.server.records()
        cursor = self.server.cursor()
        with AttackerSite(page) as site:
            self.driver.get(site.url)
            # Each attack has had its answer (the form: its frame loaded).
            self.wait(lambda: self.driver.title == 'sent', 'the attacker page did not send its requests')
        self.assertEqual(self.server.values(), before)
        self.assertEqual(self.server.records(), records)
        self.assertEqual(self.server.call('GET', '/api/state')[1]['scheme']['scheme'], 0)
        self.assertEqual(self.server.sets_since(cursor), [])

    def test_b_a_rebinding_host_name_reads_and_writes_nothing(self):
        rebound = 'http://%s:%d/' % (REBIND_HOST, self.server.port)
        before = self.server.values()
        self.driver.get(rebound + 'api/values')
        self.assertIn("does not answer for the host name '%s:%d'" % (REBIND_HOST, self.server.port),
                      self.driver.find_element(By.TAG_NAME, 'body').text)
        self.assertNotIn('KEY_BRIGHTNESS', self.driver.page_source)
        answer = self.fetch('/api/values', {'method': 'POST', 'headers': {'Content-Type': 'application/json'},
                                            'body': '{"key":34,"value":12}'})
        self.assertEqual(answer['status'], 421)
        self.assertEqual(self.server.values(), before)
        status, _, body = self.server.raw('GET', '/api/state', headers={'Host': '%s:%d' % (REBIND_HOST, self.server.port)})
        self.assertEqual(status, 421)
        # The page's own addresses are answered.
        for host in ('127.0.0.1:%d' % self.server.port, 'localhost:%d' % self.server.port):
            self.assertEqual(self.server.raw('GET', '/api/state', headers={'Host': host})[0], 200)

    def test_c_writes_come_only_as_json(self):
        cursor = self.server.cursor()
        for body, headers, status in (
                (b'key=34&value=20', {'Content-Type': 'application/x-www-form-urlencoded'}, 415),
                (b'{"key":34,"value":20}', {'Content-Type': 'text/plain'}, 415),
                (b'{"key":34,"value":20}', {}, 415)):
            self.assertEqual(self.server.raw('POST', '/api/values', body, headers)[0], status)
        self.assertEqual(self.server.raw('POST', '/api/scheme?scheme=1', b'', {})[0], 400)
        self.assertEqual(self.server.sets_since(cursor), [])
        # An action without fields needs no body.
        self.assertEqual(self.server.raw('POST', '/api/reload')[0], 200)

    def test_d_every_answer_is_nosniff_with_a_strict_policy_and_valid_json_errors(self):
        for method, path, body, headers in (('GET', '/', None, {}), ('GET', '/page.js', None, {}),
                                            ('GET', '/api/state', None, {}), ('GET', '/api/style', None, {}),
                                            ('GET', '/api/n%C3%A9ant%FF%FE', None, {}),
                                            ('DELETE', '/api/values', None, {}),
                                            ('POST', '/api/values', b'x', {'Content-Type': 'text/plain'})):
            with self.subTest(method=method, path=path):
                status, answer, content = self.server.raw(method, path, body, headers)
                self.assertEqual(answer['X-Content-Type-Options'], 'nosniff')
                self.assertIn("default-src 'none'", answer['Content-Security-Policy'])
                self.assertIn("frame-ancestors 'none'", answer['Content-Security-Policy'])
                if status >= 400:
                    content.decode('ascii')  # bytes beyond ASCII come escaped
                    self.assertIn('error', json.loads(content))
        status, answer, content = self.server.raw('GET', '/api/n%C3%A9ant%FF%FE')
        self.assertEqual(json.loads(content)['error'], 'no such resource /api/n\u00e9ant\ufffd\ufffd')
        self.assertEqual(self.server.raw('GET', '/api/style')[1]['Content-Type'], 'text/plain; charset=utf-8')


class AttackerSite:
    """A page on another origin (localhost and another port)."""

    def __init__(self, page):
        self.page = page.encode()

    def __enter__(self):
        page = self.page

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header('Content-Type', 'text/html')
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        self.httpd = http.server.HTTPServer(('127.0.0.1', 0), Handler)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        self.url = 'http://localhost:%d/' % self.httpd.server_address[1]
        return self

    def __exit__(self, *args):
        self.httpd.shutdown()
        self.httpd.server_close()


def hidden_and_scripted_style(root):
    edit_style(root,
               (b'<style name="general" version="1" lang="en">',
                b'<style name="general" version="1" lang="de" xmlns:h="http://www.w3.org/1999/xhtml">'),
               (b'label="Image freeze">', b'label="Image freeze" hidden="1">'),
               (b'<tab key="image" label="Image adjustment">',
                b'<tab key="image" label="Image adjustment"><h:script>document.title="pwned";'
                b'fetch("/api/flush",{method:"POST"})</h:script>'))


class StyleOfItsOwn(PageTest):
    """A style that hides a setting, speaks German and carries XHTML script."""
    edit = hidden_and_scripted_style

    def test_a_a_hidden_setting_is_not_shown_and_takes_no_focus(self):
        self.open_page()
        self.show_tab_of(2512)
        row = self.driver.find_element(By.CSS_SELECTOR, '.setting[data-key="2512"]')
        self.assertFalse(row.is_displayed())
        self.assertTrue(self.control(176, 'select').is_displayed())  # its neighbour is
        switch = self.control(2512, 'input')
        self.script('arguments[0].focus()', switch)
        self.assertNotEqual(self.script('return document.activeElement'), switch)

    def test_b_the_page_speaks_the_style_language(self):
        self.open_page()
        self.assertEqual(self.script('return document.documentElement.lang'), 'de')
        self.assertEqual(self.driver.find_element(By.ID, 'action-flush').text, 'Speichern')
        self.assertEqual(self.driver.find_element(By.ID, 'panel-title').text, 'Kamera')

    def test_c_the_style_opened_directly_runs_no_script(self):
        cursor = self.server.cursor()
        self.driver.get(self.server.url + 'api/style')
        self.assertEqual(self.script('return document.contentType'), 'text/plain')
        self.assertIn('<h:script>', self.driver.find_element(By.TAG_NAME, 'body').text)
        self.assertNotEqual(self.driver.title, 'pwned')
        entries = self.server.call('GET', '/api/log?cursor=%d' % cursor)[1]['entries']
        self.assertFalse([e for e in entries if 'flush' in e['text'].lower() or 'stored' in e['text']])


class DomePage(PageTest):
    server_options = DOME

    def test_d_diversity_rules_delete_and_add_settings(self):
        self.open_page()
        tabs = [t.get_attribute('data-tab') for t in self.driver.find_elements(By.CSS_SELECTOR, 'section.tab')]
        self.assertNotIn('infrared', tabs)
        self.assertIn('whitelight', tabs)
        self.assertFalse(self.present(160))  # the infrared switch the rule deleted
        self.assertTrue(self.present(170))   # the white-light switch it added
        self.assertEqual(self.control(170).get_attribute('role'), 'switch')
        self.screenshot('sensor-sim-serve-dome.png')

    def test_e_the_panel_offers_the_lens_within_its_limits_and_no_infrared(self):
        self.open_page()
        self.assertFalse(self.driver.find_element(By.ID, 'ir-switch').is_displayed())
        cursor = self.server.cursor()
        self.assertEqual(self.server.call('POST', '/api/ir', {'on': 1}), (409, {
            'error': 'this camera has no infrared light', 'field': None}))
        status, body = self.server.call('POST', '/api/zoom', {'position': 99999})
        self.assertEqual((status, body['error']), (400, "Zoom position goes from 16384 to 31424; not '99999'"))
        self.assertEqual(self.server.sets_since(cursor), [])
        zoom = self.driver.find_element(By.ID, 'zoom-position')
        self.assertEqual((zoom.get_attribute('min'), zoom.get_attribute('max')), ('16384', '31424'))
        self.type_into(zoom, '20480')
        self.click(self.driver.find_element(By.CSS_SELECTOR, '[data-lens=zoom]'))
        self.wait(lambda: self.driver.find_element(By.ID, 'zoom-now').text.startswith('position 20480'), 'no zoom')
        # The settings' zoom slider shows the same position as the panel.
        self.assertEqual(self.control(1568, 'input[type=range]').get_attribute('value'), '20480')


def key_table():
    """{key: (name, command, handler)} of the library's key-command map."""
    with open(os.path.join(ARGS.source, 'sensor', 'include', 'sensordll', 'SensorKeyTable.h')) as f:
        rows = re.findall(r'X\((\w+), (\d+), (\d+), (\w+)\)', f.read())
    return {int(key): (name, int(cmd), handler) for name, key, cmd, handler in rows}


def machine(name):
    return os.path.join(ARGS.source, 'data', 'machines', name + '.ini')


class ActionButtons(PageTest):
    """Every button of every sample unit, clicked on its page, reaches the pipeline."""

    def units(self):
        return [('fixed lens', ()), ('motor zoom', ('--profile', 'motor-zoom')), ('dome', DOME),
                ('dome machine', ('--machine', machine('dome'), '--profile', 'motor-zoom')),
                ('thermal', ('--machine', machine('thermal'), '--profile', 'thermal')),
                ('thermal double', ('--machine', machine('thermal_double'), '--profile', 'thermal')),
                ('lpr', ('--machine', machine('lpr'))), ('panoramic', ('--machine', machine('panoramic')))]

    def test_a_each_button_reaches_the_pipeline(self):
        table = key_table()
        clicked = 0
        for unit, options in self.units():
            server = Server(*options)
            try:
                self.server = server
                self.open_page()
                keys = self.script('return Array.from(document.querySelectorAll(".setting[data-kind=button]"))'
                                   '.map((row) => row.dataset.key)')
                for key in keys:
                    with self.subTest(unit=unit, key=key):
                        name, cmd, handler = table[int(key)]
                        cursor = server.cursor()
                        self.show_tab_of(key)
                        self.click(self.control(key, 'button'))
                        self.wait(lambda: self.result_of(key).text == 'applied', self.result_of(key).text)
                        # The panoramic stitching goes to the video module; every other
                        # action to its command.
                        entries = server.call('GET', '/api/log?cursor=%d' % cursor)[1]['entries']
                        if handler == 'doIaCmd_PanoTuning':
                            reached = [e for e in entries if e['kind'] == 'video' and
                                       '%s (%s) 1' % (name, key) in e['text']]
                        else:
                            reached = [e for e in entries if e['kind'] == 'call' and
                                       re.search(r'cmd %d SET 1 -> 0\b' % cmd, e['text'])]
                        self.assertEqual(len(reached), 1, [e['text'] for e in entries])
                        clicked += 1
            finally:
                self.driver.get('about:blank')
                self.server = type(self).server
                self.assertEqual(server.stop(), 0)
        self.assertGreaterEqual(clicked, 30)


class LensPanel(PageTest):
    """The panel's lens and the settings of the lens say the same, on every page."""
    server_options = DOME

    def setUp(self):
        self.open_page()

    def panel(self, lens):
        return self.driver.find_element(By.ID, lens + '-now').text

    def test_a_a_lens_move_reaches_every_page_and_every_read(self):
        first = self.driver.current_window_handle
        self.driver.switch_to.new_window('tab')
        second = self.driver.current_window_handle
        try:
            self.open_page()
            self.type_into(self.driver.find_element(By.ID, 'zoom-position'), 24000)
            self.click(self.driver.find_element(By.CSS_SELECTOR, '[data-lens=zoom]'))
            self.wait(lambda: self.panel('zoom').startswith('position 24000,'), self.panel('zoom'))
            self.driver.switch_to.window(first)
            self.wait(lambda: self.panel('zoom').startswith('position 24000,') and self.shows(1568, 24000),
                      'the other page did not follow the zoom: ' + self.panel('zoom'))
            self.assertEqual(self.server.call('GET', '/api/values?keys=1568')[1][0]['value'], 24000)
            self.assertEqual(self.server.values()[1568], 24000)
            # From outside the browser, and the focus too.
            self.assertEqual(self.server.call('POST', '/api/focus', {'position': 7000})[0], 200)
            self.wait(lambda: self.panel('focus') == 'position 7000' and self.shows(1552, 7000),
                      'the page did not follow the focus: ' + self.panel('focus'))
            # A save keeps what the lens runs.
            self.click(self.driver.find_element(By.ID, 'action-flush'))
            self.wait(lambda: self.panel_result().startswith('Saved ('), 'save gave no answer')
            self.assertEqual((self.server.records()[1568], self.server.records()[1552]), (24000, 7000))
        finally:
            self.driver.switch_to.window(second)
            self.driver.close()
            self.driver.switch_to.window(first)

    def test_b_the_lens_buttons_move_what_the_settings_show(self):
        self.show_tab_of(1569)
        zoom = int(self.control(1568, 'input[type=range]').get_attribute('value'))
        self.click(self.control(1569, 'button'))
        self.wait(lambda: self.shows(1568, zoom + 512) and self.panel('zoom').startswith('position %d,' % (zoom + 512)),
                  'zoom in did not move the zoom position: ' + self.panel('zoom'))
        self.click(self.control(1616, 'button'))  # lens reset
        self.wait(lambda: self.shows(1568, 16384) and self.shows(1552, 5000), 'the lens reset did not show')

    def test_c_the_panel_iris_and_the_iris_setting_agree(self):
        self.assertEqual(self.server.call('POST', '/api/values', {'key': 16, 'value': 0})[0], 200)
        self.show_tab_of(82)
        iris = self.control(82, 'input[type=range]')
        self.wait(lambda: not iris.is_enabled(), 'the iris position is not greyed in automatic exposure')
        self.type_into(self.driver.find_element(By.ID, 'iris-value'), 650)
        self.click(self.driver.find_element(By.CSS_SELECTOR, '[data-lens=iris]'))
        # The iris move takes the exposure to iris priority: the setting is free and shows it.
        self.wait(lambda: iris.is_enabled() and self.shows(82, 650) and
                  Select(self.control(16, 'select')).first_selected_option.get_attribute('value') == '3',
                  'the iris setting does not agree with the panel: ' + self.panel('iris'))
        self.assertEqual([v['value'] for v in self.server.call('GET', '/api/values?keys=82,16')[1]], [650, 3])

    def test_d_a_typed_lens_position_is_checked_before_it_is_sent(self):
        cursor = self.server.cursor()
        for lens, typed, words in (('iris', '', 'Iris needs a number'), ('iris', '6.5', 'Iris takes whole numbers'),
                                   ('zoom', '99999', 'Zoom position goes from 16384 to 31424'),
                                   ('focus', '', 'Focus position needs a number')):
            with self.subTest(lens=lens, typed=typed):
                field = self.driver.find_element(By.ID, {'zoom': 'zoom-position', 'focus': 'focus-position',
                                                         'iris': 'iris-value'}[lens])
                now = self.server.call('GET', '/api/' + lens)[1]
                now = str(now['position'] if lens == 'zoom' else now['value'])
                self.wait(lambda: field.get_attribute('value') == now, 'the field does not show the position')
                self.type_into(field, typed)
                self.click(self.driver.find_element(By.CSS_SELECTOR, '[data-lens=%s]' % lens))
                self.wait(lambda: self.panel_result() == words, self.panel_result())
                self.assertEqual(field.get_attribute('value'), now)
        self.assertEqual(self.server.sets_since(cursor), [])


class ThermalUnit(PageTest):
    server_options = ('--machine', 'MACHINE', '--profile', 'thermal')

    @classmethod
    def setUpClass(cls):
        cls.server_options = ('--machine', os.path.join(ARGS.source, 'data', 'machines', 'thermal.ini'),
                              '--profile', 'thermal')
        super().setUpClass()

    def test_a_no_lens_or_infrared_controls_and_the_channel_the_library_uses(self):
        self.open_page()
        # Nor a shutter ladder to step on: the sensor lists none.
        for feature in ('zoom', 'focus', 'iris', 'shutter', 'ir'):
            with self.subTest(feature=feature):
                self.assertFalse(self.driver.find_element(By.CSS_SELECTOR, '[data-feature=%s]' % feature).is_displayed())
        self.assertEqual(self.server.call('POST', '/api/shutter', {'move': 'up'}),
                         (409, {'error': "this camera's sensor lists no shutter ladder", 'field': None}))
        state = self.server.call('GET', '/api/state')[1]
        self.assertEqual((state['deviceType'], state['channel']), (13, 2))
        summary = self.driver.find_element(By.ID, 'camera-summary').text
        self.assertIn('channel 2, ', summary)
        self.assertIn('(device type 13 runs its camera as channel 2 (the thermal channel), not channel 1)', summary)
        cursor = self.server.cursor()
        self.assertEqual(self.server.call('POST', '/api/values', {'key': 34, 'value': 55})[0], 200)
        self.assertTrue(all(s.startswith('ch1 ') for s in self.server.sets_since(cursor)))
        # The lens refusals read as sentences: "no motorised zoom", not "no a motorised zoom".
        for path, field, words in (('/api/zoom', 'position', 'motorised zoom'),
                                   ('/api/focus', 'position', 'motorised focus'),
                                   ('/api/iris', 'value', 'iris')):
            with self.subTest(path=path):
                self.assertEqual(self.server.call('POST', path, {field: 10}),
                                 (409, {'error': 'this camera has no ' + words, 'field': None}))


def digest_get(server, path, user, password):
    """(status, body) of a GET signed in with HTTP digest (MD5, qop auth)."""
    import hashlib
    status, headers, body = server.raw('GET', path)
    h = lambda text: hashlib.md5(text.encode()).hexdigest()
    # A browser answers a challenge that calls its nonce stale again at once, with the
    # new nonce; a stale answer was never checked, so it is no attempt of its own.
    for _ in range(3):
        if status != 401:
            return status, body
        challenge = dict(re.findall(r'(\w+)="([^"]*)"', headers['WWW-Authenticate']))
        # Every challenge has a nonce of its own: its first use counts 1.
        nc, cnonce = '00000001', os.urandom(8).hex()
        answer = h('%s:%s:%s:%s:auth:%s' % (h('%s:%s:%s' % (user, challenge['realm'], password)),
                                             challenge['nonce'], nc, cnonce, h('GET:' + path)))
        authorization = ('Digest username="%s", realm="%s", nonce="%s", uri="%s", algorithm=MD5, response="%s", '
                         'opaque="%s", qop=auth, nc=%s, cnonce="%s"' % (user, challenge['realm'],
                                                                       challenge['nonce'], path, answer,
                                                                       challenge.get('opaque', ''), nc, cnonce))
        status, headers, body = server.raw('GET', path, headers={'Authorization': authorization})
        if not re.search(r'stale="?true', headers.get('WWW-Authenticate', ''), re.I):
            break
    return status, body


class SignIn(unittest.TestCase):
    """--users: off the loopback only with it; digest sign-in; the right password always gets in."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix='sensor-sim-users-')
        self.users = os.path.join(self.tmp, 'users')
        with open(self.users, 'w') as f:
            f.write('# who may change the camera\nadmin:s3cret: p@ss\n')
        os.chmod(self.users, 0o600)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def run_tool(self, *args):
        return subprocess.run([ARGS.sensor_sim, 'serve', '--port', '0'] + list(args), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=WAIT_SECONDS)

    def test_a_the_users_file_is_checked_and_required_beyond_the_loopback(self):
        run = self.run_tool('--bind', '0.0.0.0')
        self.assertEqual(run.returncode, 2, run.stdout + run.stderr)
        self.assertIn('0.0.0.0 is reachable from other machines: give --users FILE', run.stderr)
        os.chmod(self.users, 0o644)
        run = self.run_tool('--users', self.users)
        self.assertEqual(run.returncode, 2)
        self.assertIn('can be read or changed by others (mode 0644): chmod 600 ' + self.users, run.stderr)

    def test_b_every_address_is_printed_and_the_page_signs_in(self):
        os.chmod(self.users, 0o600)
        server = Server('--bind', '0.0.0.0', '--users', self.users)
        try:
            listening = re.findall(r'listening on (http://\S+)', server.text())
            self.assertIn('http://127.0.0.1:%d/' % server.port, listening)
            self.assertTrue(all(re.match(r'http://[\d.]+:\d+/$', url) for url in listening), listening)
            self.assertEqual(server.call('GET', '/api/state')[0], 401)
            self.assertEqual(digest_get(server, '/api/state', 'admin', 's3cret: p@ss')[0], 200)
            # The browser signs in with digest, and the page works.
            DRIVER.get('http://admin:%s@127.0.0.1:%d/' % (urllib.parse.quote('s3cret: p@ss'), server.port))
            WebDriverWait(DRIVER, WAIT_SECONDS).until(
                lambda d: d.execute_script('return document.body.dataset.ready') == 'true', 'no page after sign-in')
            self.assertEqual(DRIVER.execute_async_script('''
                const done = arguments[arguments.length - 1];
                fetch(location.origin + '/api/values', {method: 'POST', headers: {'Content-Type': 'application/json'},
                  body: '{"key":34,"value":63}'}).then((r) => done(r.status));'''), 200)
            DRIVER.get('about:blank')
            # Wrong names and passwords are refused; they make later wrong ones wait, never
            # the right one.
            for user, password in (('admin', 'guess'), ('root', 's3cret: p@ss'), ('admin', ''), ('admin', 'x'),
                                   ('admin', 's3cret: p@s')):
                status, body = digest_get(server, '/api/state', user, password)
                self.assertEqual(status, 401)
                self.assertIn('the name or password is wrong', json.loads(body)['error'])
            self.assertEqual(digest_get(server, '/api/state', 'admin', 's3cret: p@ss')[0], 200)
        finally:
            DRIVER.get('about:blank')
            self.assertEqual(server.stop(), 0)

    def test_d_the_onvif_services_sign_in_over_the_same_users(self):
        def soap(operation, user=None, password=None):
            header = ''
            if user is not None:
                nonce = os.urandom(16)
                created = time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime())
                digest = base64.b64encode(hashlib.sha1(nonce + created.encode() + password.encode()).digest())
                header = ('<Security xmlns="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-'
                          'secext-1.0.xsd"><UsernameToken><Username>%s</Username><Password Type="http://docs.'
                          'oasis-open.org/wss/2004/01/oasis-200401-wss-username-token-profile-1.0#PasswordDigest">'
                          '%s</Password><Nonce>%s</Nonce><Created xmlns="http://docs.oasis-open.org/wss/2004/01/'
                          'oasis-200401-wss-wssecurity-utility-1.0.xsd">%s</Created></UsernameToken></Security>'
                          % (user, digest.decode(), base64.b64encode(nonce).decode(), created))
            return ('<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-'
                    'envelope"><s:Header>%s</s:Header><s:Body>%s</s:Body></s:Envelope>' % (header, operation)).encode()

        imaging = 'xmlns="http://www.onvif.org/ver20/imaging/wsdl"'
        get = '<GetImagingSettings %s><VideoSourceToken>VideoSource_1</VideoSourceToken></GetImagingSettings>' % imaging
        put = ('<SetImagingSettings %s><VideoSourceToken>VideoSource_1</VideoSourceToken><ImagingSettings>'
               '<Brightness xmlns="http://www.onvif.org/ver10/schema">61</Brightness></ImagingSettings>'
               '</SetImagingSettings>' % imaging)
        soap_type = {'Content-Type': 'application/soap+xml; charset=utf-8'}
        server = Server()
        try:
            self.assertIn('ONVIF endpoint off (it needs --users FILE)', server.text())
            self.assertEqual(server.raw('POST', '/onvif/imaging_service', soap(get), soap_type)[0], 404)
        finally:
            self.assertEqual(server.stop(), 0)
        server = Server('--users', self.users)
        try:
            self.assertIn('ONVIF endpoint on /onvif/', server.text())
            status, _, body = server.raw('POST', '/onvif/device_service', soap(
                '<GetSystemDateAndTime xmlns="http://www.onvif.org/ver10/device/wsdl"/>'), soap_type)
            self.assertEqual(status, 200, body)
            self.assertIn(b'GetSystemDateAndTimeResponse', body)
            for user, password in ((None, None), ('admin', 'wrong')):
                status, _, body = server.raw('POST', '/onvif/imaging_service', soap(put, user, password), soap_type)
                self.assertEqual(status, 400, body)
                self.assertIn(b'ter:NotAuthorized', body)
            status, _, body = server.raw('POST', '/onvif/imaging_service', soap(put, 'admin', 's3cret: p@ss'),
                                         soap_type)
            self.assertEqual(status, 200, body)
            status, _, body = server.raw('POST', '/onvif/imaging_service', soap(get, 'admin', 's3cret: p@ss'),
                                         soap_type)
            self.assertEqual(status, 200, body)
            self.assertIn(b'61</tt:Brightness>', body)
            self.assertEqual(digest_get(server, '/api/values', 'admin', 's3cret: p@ss')[0], 200)
            values = {v['key']: v['value'] for v in json.loads(digest_get(server, '/api/values', 'admin',
                                                                          's3cret: p@ss')[1])}
            self.assertEqual(values[34], 61)
        finally:
            self.assertEqual(server.stop(), 0)

    def test_c_an_ipv6_address_is_printed_in_brackets(self):
        probe = socket.socket(socket.AF_INET6)
        try:
            probe.bind(('::1', 0))
        except OSError:
            self.skipTest('no IPv6 loopback here')
        finally:
            probe.close()
        server = Server('--bind', '::1')
        try:
            self.assertIn('listening on http://[::1]:%d/' % server.port, server.text())
            status, _, _ = server.raw('GET', '/api/state', headers={'Host': '[::1]:%d' % server.port})
            self.assertEqual(status, 200)
        finally:
            self.assertEqual(server.stop(), 0)


class StyleAuthoring(PageTest):
    server_options = ('--watch',)

    def test_a_broken_document_shows_the_library_assertion_and_a_fix_brings_the_page_back(self):
        self.open_page()
        self.assertEqual(self.server.call('POST', '/api/values', {'key': 34, 'value': 71})[0], 200)
        style = self.server.path(STYLE_FILE)
        with open(style, 'rb') as f:
            good = f.read()
        generation = self.script('return document.body.dataset.generation')
        with open(style, 'wb') as f:
            f.write(b'<style><tab key="image"><setting id="34" value="50"')
        problems = self.driver.find_element(By.ID, 'style-problems')
        self.wait(lambda: problems.is_displayed() and 'Assertion failed' in problems.text,
                  'the page shows no assertion of the library')
        self.assertIn('[sensor assert]', problems.text)
        # The rebuild said which values it dropped.
        self.wait_log('the rebuild drops values not saved: KEY_BRIGHTNESS (34) 71 (saved 50)')
        with open(style, 'wb') as f:
            f.write(good.replace(b'label="Brightness"', b'label="Brightness (edited)"'))
        self.wait(lambda: not problems.is_displayed() and
                  self.driver.find_elements(By.CSS_SELECTOR, 'label[for="setting-34"]') and
                  self.driver.find_element(By.CSS_SELECTOR, 'label[for="setting-34"]').get_attribute('textContent')
                  == 'Brightness (edited)',
                  'the page did not come back with the edited label')
        self.assertNotEqual(self.script('return document.body.dataset.generation'), generation)

    def test_b_a_stop_names_the_values_not_saved(self):
        self.assertEqual(self.server.call('POST', '/api/values', {'key': 2337, 'value': 33})[0], 200)
        self.driver.get('about:blank')
        self.assertEqual(self.server.stop(keep_root=True), 0)
        self.assertIn('stopping with values not saved (Save writes them): KEY_SATURATION (2337) 33 (saved 50)',
                      self.server.text())
        type(self).server = Server(root=self.server.root)  # for tearDownClass


def main():
    global ARGS, DRIVER
    parser = argparse.ArgumentParser()
    parser.add_argument('--sensor-sim', required=True)
    parser.add_argument('--source', required=True)
    parser.add_argument('--out', required=True)
    ARGS, rest = parser.parse_known_args()
    DRIVER = browser()
    try:
        program = unittest.main(argv=[sys.argv[0]] + rest, verbosity=2, exit=False)
    finally:
        DRIVER.quit()
        shutil.rmtree(DRIVER.profile_dir, ignore_errors=True)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
