#!/usr/bin/python3
"""sensor-sim serve in a real browser: headless Chromium driven by Selenium.

Each server runs on a free port on its own temporary camera root. The page is read the
way a user sees it; the parameter files are read from the root. Every wait is a wait
for a condition of the page, never a fixed pause.

usage: browser_test.py --sensor-sim BIN --source DIR --out DIR [unittest options]
"""

import argparse
import http.client
import json
import os
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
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
DOME = ['--device-type', '4', '--detail', '(max_scheme=4)(lens=Z04X)(isInfrared=0)(model=D2)',
        '--profile', 'motor-zoom']
STYLE_FILE = '/hd1/moduleConfig/sensorConfig/style/Style.xml'


class Server:
    """One `sensor-sim serve` on a temporary root; stopped with SIGINT."""

    def __init__(self, *options):
        self.tmp = tempfile.mkdtemp(prefix='sensor-sim-browser-')
        self.root = os.path.join(self.tmp, 'camera')
        self.process = subprocess.Popen(
            [ARGS.sensor_sim, 'serve', '--port', '0', '--root', self.root] + list(options),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.output = b''
        self.url = None
        deadline = time.monotonic() + WAIT_SECONDS
        while self.url is None:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise RuntimeError('sensor-sim serve did not start:\n' + self.output.decode(errors='replace'))
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError('sensor-sim serve ended:\n' + self.output.decode(errors='replace'))
            self.output += chunk
            found = re.search(rb'open (http://127\.0\.0\.1:\d+/)', self.output)
            if found:
                self.url = found.group(1).decode()

    def stop(self):
        self.process.send_signal(2)
        rest, _ = self.process.communicate(timeout=WAIT_SECONDS)
        self.output += rest
        shutil.rmtree(self.tmp, ignore_errors=True)
        return self.process.returncode

    def path(self, device_path):
        return self.root + device_path

    def call(self, method, path, fields=None):
        """(status, JSON body) of an API request made outside the browser."""
        data = urllib.parse.urlencode(fields or []).encode() if method == 'POST' else None
        request = urllib.request.Request(self.url.rstrip('/') + path, data=data, method=method)
        try:
            with urllib.request.urlopen(request, timeout=WAIT_SECONDS) as response:
                return response.status, json.loads(response.read())
        except urllib.error.HTTPError as error:
            return error.code, json.loads(error.read())

    def raw(self, method, path, body=None):
        """(status, body bytes) of a request sent with the path exactly as given."""
        address = urllib.parse.urlsplit(self.url)
        connection = http.client.HTTPConnection(address.hostname, address.port, timeout=WAIT_SECONDS)
        try:
            headers = {'Content-Type': 'application/x-www-form-urlencoded'} if body is not None else {}
            connection.request(method, path, body=body, headers=headers)
            response = connection.getresponse()
            return response.status, response.read()
        finally:
            connection.close()

    def records(self, scheme=0):
        with open(self.path('/mnt/mtd/code/config_file/sensor%d.cfg' % scheme), 'rb') as f:
            data = f.read()
        return dict(struct.iter_unpack('<Ii', data[:len(data) // 8 * 8]))


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for flag in ('--headless=new', '--disable-gpu', '--disable-background-networking',
                 '--disable-component-update', '--disable-sync', '--no-first-run',
                 '--window-size=1400,1000'):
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


class PageTest(unittest.TestCase):
    """Shared: the browser, and waits on the page."""

    server_options = ()

    @classmethod
    def setUpClass(cls):
        cls.server = Server(*cls.server_options)
        cls.driver = DRIVER

    @classmethod
    def tearDownClass(cls):
        cls.driver.get('about:blank')  # closes the page's event stream before the server stops
        status = cls.server.stop()
        if status != 0:
            raise AssertionError('sensor-sim serve exited %d after SIGINT:\n%s' %
                                 (status, cls.server.output.decode(errors='replace')))

    def wait(self, condition, message):
        return WebDriverWait(self.driver, WAIT_SECONDS, poll_frequency=0.05).until(
            lambda d: condition(), message)

    def open_page(self):
        self.driver.get(self.server.url)
        self.wait(lambda: self.driver.execute_script('return document.body.dataset.ready') == 'true',
                  'the page did not finish building')

    def control(self, key, selector='select, input:not([data-role]), button'):
        row = '.setting[data-key="%s"] ' % key
        return self.driver.find_element(By.CSS_SELECTOR, ', '.join(row + s.strip() for s in selector.split(',')))

    def present(self, key):
        return len(self.driver.find_elements(By.CSS_SELECTOR, '[data-key="%s"]' % key)) > 0

    def log_text(self):
        return self.driver.find_element(By.ID, 'live-log').text

    def wait_log(self, text):
        self.wait(lambda: text in self.log_text(), 'the live log never showed ' + repr(text))

    def panel_result(self):
        return self.driver.find_element(By.ID, 'panel-result').text

    def screenshot(self, name):
        self.driver.execute_script('window.scrollTo(0, 0)')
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
        self.screenshot('sensor-sim-serve-fixed-lens.png')

    def test_b_moving_a_control_reaches_the_pipeline_and_after_flush_the_file(self):
        slider = self.control(34, 'input[type=range]')
        before = int(slider.get_attribute('value'))
        slider.send_keys(Keys.ARROW_RIGHT)
        self.wait_log('cmd 34 SET %d' % (before + 1))
        # The library's own change event follows the pipeline call.
        self.wait_log('event: seq=')
        self.wait_log('event=applied scheme=0 key=34 old=%d new=%d source=host' % (before, before + 1))
        result = self.driver.find_element(By.CSS_SELECTOR, '.setting[data-key="34"] .result')
        self.wait(lambda: result.text == 'applied', 'the brightness row never said applied')
        self.assertNotEqual(self.server.records()[34], before + 1)
        self.driver.find_element(By.ID, 'action-flush').click()
        self.wait(lambda: self.panel_result().startswith('written '), 'flush gave no answer')
        self.assertEqual(self.server.records()[34], before + 1)

    def test_c_night_state_and_clock_bring_the_night_scheme(self):
        s = self.server
        for path, fields in (('/api/mode', [('mode', 0)]), ('/api/scheme', [('scheme', 1)]),
                             ('/api/values', [('text', '(34,30)(2337,40)')]), ('/api/flush', []),
                             ('/api/scheme', [('scheme', 0)]), ('/api/values', [('key', 8000), ('value', 2)]),
                             ('/api/daynight', [('state', 0)]), ('/api/mode', [('mode', 1)])):
            status, body = s.call('POST', path, fields)
            self.assertEqual(status, 200, (path, body))
        self.open_page()
        self.assertEqual(self.driver.execute_script('return document.body.dataset.scheme'), '0')
        self.driver.find_element(By.ID, 'daynight-night').click()
        self.wait(lambda: self.driver.find_element(By.ID, 'daynight-now').text == 'night', 'still day')
        seconds = self.driver.find_element(By.ID, 'pass-seconds')
        seconds.clear()
        seconds.send_keys('1')
        self.driver.find_element(By.CSS_SELECTOR, '#panel-pass button').click()
        self.wait(lambda: self.driver.execute_script('return document.body.dataset.scheme') == '1',
                  'the page never showed scheme 1')
        self.wait(lambda: self.control(34, 'input[type=range]').get_attribute('value') == '30' and
                  self.control(2337, 'input[type=range]').get_attribute('value') == '40',
                  'the page does not show the night values')
        self.wait_log('cmd 34 SET 30')
        self.wait_log('event=switched from=0 to=1 why=daynight')
        # Back to day for the other tests.
        self.assertEqual(s.call('POST', '/api/daynight', [('state', 0)])[0], 200)
        self.assertEqual(s.call('POST', '/api/pass', [('seconds', 1)])[1]['scheme'], 0)
        self.assertEqual(s.call('POST', '/api/mode', [('mode', 0)])[0], 200)

    def test_e_a_bad_request_is_refused_and_changes_nothing(self):
        before = self.server.call('GET', '/api/values')[1]
        cursor = self.server.call('GET', '/api/log?cursor=0')[1]['cursor']
        cases = [
            ('/api/values', 'key=34&value=99999999999', 'value'),
            ('/api/values', 'key=no_such_key&value=1', 'key'),
            ('/api/values', 'text=(34,50', 'text'),
            ('/api/scheme', 'scheme=9', 'scheme'),
            ('/api/clock', 'time=25:00', 'time'),
            ('/api/pass', 'seconds=100000', 'seconds'),
            ('/api/zoom', 'position=-1', 'position'),
            ('/api/flush', 'path=/etc/passwd', 'path'),
        ]
        for path, body, field in cases:
            with self.subTest(path=path, body=body):
                answer = self.driver.execute_async_script('''
                    const done = arguments[arguments.length - 1];
                    fetch(arguments[0], {method: 'POST', body: new URLSearchParams(arguments[1])})
                      .then(async (r) => done({status: r.status, body: await r.json()}));''', path, body)
                self.assertEqual(answer['status'], 400)
                self.assertEqual(answer['body']['field'], field)
                self.assertIn(field if field != 'value' else 'a value', answer['body']['error'])
        # No path reaches the file system, and a body over 64 KiB is not read.
        for path in ('/../../etc/passwd', '/%2e%2e/%2e%2e/etc/passwd', '/api/../../etc/passwd', '/etc/passwd'):
            with self.subTest(path=path):
                status, body = self.server.raw('GET', path)
                self.assertEqual(status, 404)
                self.assertNotIn(b'root:', body)
        status, body = self.server.raw('POST', '/api/values', b'key=34&value=' + b'1' * (64 * 1024))
        self.assertEqual(status, 413)
        self.assertIn('64 KiB', json.loads(body)['error'])
        self.assertEqual(self.server.call('GET', '/api/values')[1], before)
        entries = self.server.call('GET', '/api/log?cursor=%d' % cursor)[1]['entries']
        self.assertEqual([e for e in entries if ' SET ' in e['text']], [])

    def test_f_controls_follow_their_style_element(self):
        merged = ET.parse(self.server.path('/tmp/merge_style.xml')).getroot()
        rows = self.driver.execute_script('''
            const rows = {};
            for (const row of document.querySelectorAll('.setting[data-key]')) {
              const label = row.querySelector('label');
              const range = row.querySelector('input[type=range]');
              rows[row.dataset.key] = rows[row.dataset.key] || {
                kind: row.dataset.kind, disabled: row.dataset.disabled === 'true',
                label: label ? label.textContent : null,
                tied: label ? document.getElementById(label.htmlFor) !== null : null,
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
                if kind == 'slider':
                    self.assertEqual((row['min'], row['max']), (setting.get('min'), setting.get('max')))
                if kind != 'button':
                    self.assertEqual(row['label'], setting.get('label'))
                    self.assertTrue(row['tied'], 'label not tied to a control')
        tabs = [t.get_attribute('data-tab') for t in self.driver.find_elements(By.CSS_SELECTOR, 'section.tab')]
        self.assertEqual(tabs, [t.get('key') for t in merged])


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


class StyleAuthoring(PageTest):
    server_options = ('--watch',)

    def test_a_broken_document_shows_the_library_assertion_and_a_fix_brings_the_page_back(self):
        self.open_page()
        style = self.server.path(STYLE_FILE)
        with open(style, 'rb') as f:
            good = f.read()
        generation = self.driver.execute_script('return document.body.dataset.generation')
        with open(style, 'wb') as f:
            f.write(b'<style><tab key="image"><setting id="34" value="50"')
        problems = self.driver.find_element(By.ID, 'style-problems')
        self.wait(lambda: problems.is_displayed() and 'Assertion failed' in problems.text,
                  'the page shows no assertion of the library')
        self.assertIn('[sensor assert]', problems.text)
        with open(style, 'wb') as f:
            f.write(good.replace(b'label="Brightness"', b'label="Brightness (edited)"'))
        self.wait(lambda: not problems.is_displayed() and
                  self.driver.find_elements(By.CSS_SELECTOR, 'label[for="setting-34"]') and
                  self.driver.find_element(By.CSS_SELECTOR, 'label[for="setting-34"]').text == 'Brightness (edited)',
                  'the page did not come back with the edited label')
        self.assertNotEqual(self.driver.execute_script('return document.body.dataset.generation'), generation)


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
