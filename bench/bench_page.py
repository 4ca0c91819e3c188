#!/usr/bin/python3
"""sensor-sim serve against its goals of speed: the page in headless Chromium, and the
server under many clients. Prints one table; the figures are wall-clock times, so a
machine busy with other work shows in them.

The servers, the browser and the clients are those of tests/tool/browser_test.py, which
checks the same paths for what they do; this measures how quickly they do it.

usage: bench_page.py --sensor-sim BIN --source DIR
"""

import argparse
import asyncio
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tests', 'tool'))
import browser_test as page  # noqa: E402

from selenium.webdriver.common.by import By  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from selenium.webdriver.support.ui import WebDriverWait  # noqa: E402

BRIGHTNESS = 34


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * p / 100))]


def ms(value):
    return '%.1f ms' % value


class Page:
    """One page of a server in the shared browser."""

    def __init__(self, driver, server):
        self.driver, self.server = driver, server

    def wait(self, condition, message):
        return WebDriverWait(self.driver, page.WAIT_SECONDS, poll_frequency=0.005).until(lambda d: condition(), message)

    def script(self, code, *args):
        return self.driver.execute_script(code, *args)

    def open(self):
        self.driver.get(self.server.url)
        self.wait(lambda: self.script('return document.body.dataset.ready') == 'true', 'the page did not build')
        self.script('window.sensorSim.latencies = []; window.sensorSim.longTasks = []')

    def show_tab_of(self, key):
        tab = self.script('return document.querySelector(\'.setting[data-key="%d"]\')'
                          '.closest("section.tab").dataset.tab' % key)
        self.driver.find_element(By.CSS_SELECTOR, '#tab-list [data-tab="%s"]' % tab).click()

    def slider(self, key):
        return self.driver.find_element(By.CSS_SELECTOR, '.setting[data-key="%d"] input[type=range]' % key)

    def type_value(self, key, value):
        """Types a value as a person does and waits for the page's answer."""
        field = self.driver.find_element(By.CSS_SELECTOR, '.setting[data-key="%d"] input[data-role=value]' % key)
        answered = len(self.script('return window.sensorSim.latencies'))
        field.send_keys(Keys.CONTROL, 'a')
        field.send_keys(str(value), Keys.ENTER)
        self.wait(lambda: len(self.script('return window.sensorSim.latencies')) > answered, 'no answer')


def control_changes(driver):
    """Each typed change of a setting until its answer is on the page."""
    server = page.Server()
    try:
        p = Page(driver, server)
        p.open()
        p.show_tab_of(BRIGHTNESS)
        for i in range(45):
            p.type_value(BRIGHTNESS, 20 + i % 60)
        return p.script('return window.sensorSim.latencies')[5:]  # after the first connections
    finally:
        driver.get('about:blank')
        server.stop()


def full_log(driver):
    """Long tasks and answers while a log of 500 lines takes outside changes."""
    server = page.Server()
    try:
        p = Page(driver, server)
        p.open()
        for i in range(100):  # six lines each: three pipeline calls and three events
            pairs = [{'key': key, 'value': 20 + (i + k) % 60} for k, key in enumerate((34, 2337, 2353))]
            server.call('POST', '/api/values', {'values': pairs})
        p.wait(lambda: p.script('return document.getElementById("live-log").childElementCount') == 500,
               'the log did not fill')
        p.script('window.sensorSim.longTasks = []; window.sensorSim.latencies = []')
        p.show_tab_of(BRIGHTNESS)
        for i in range(15):
            p.type_value(BRIGHTNESS, 30 + i)
            server.call('POST', '/api/values', {'text': '(2337,%d)(2353,%d)' % (i, i)})
        p.script('return new Promise((done) => requestAnimationFrame(() => setTimeout(done, 0)))')
        return p.script('return window.sensorSim.longTasks'), p.script('return window.sensorSim.latencies')
    finally:
        driver.get('about:blank')
        server.stop()


def following(driver):
    """Seconds from a change made outside the browser until an open page shows it."""
    server = page.Server()
    try:
        p = Page(driver, server)
        p.open()
        figures = []
        for i in range(12):
            key, value = (BRIGHTNESS, 60 + i) if i % 2 else (2337, 30 + i)
            started = time.monotonic()
            server.call('POST', '/api/values', {'key': key, 'value': value})
            p.wait(lambda: p.slider(key).get_attribute('value') == str(value), 'the page did not follow')
            figures.append(time.monotonic() - started)
        return figures
    finally:
        driver.get('about:blank')
        server.stop()


def busy_server():
    """API answer times with 200 open event streams, 16 slow connections and 64 clients."""
    server = page.Server()
    streams, latencies = [], []
    try:
        for _ in range(200):
            s = socket.create_connection((server.host, server.port))
            s.sendall(b'GET /api/events HTTP/1.1\r\nHost: %s:%d\r\n\r\n' % (server.host.encode(), server.port))
            streams.append(s)
        for s in streams:
            s.settimeout(page.WAIT_SECONDS)
            s.recv(4096)
        for _ in range(16):  # a header begun and never finished
            s = socket.create_connection((server.host, server.port))
            s.sendall(b'GET /api/state HTTP/1.1\r\nHo')
            streams.append(s)
        asyncio.run(page.clients(server, 64, 12, latencies))
        return latencies
    finally:
        for s in streams:
            s.close()
        server.stop()


def chromium_version():
    run = subprocess.run(['/usr/bin/chromium', '--version'], capture_output=True, text=True)
    return run.stdout.strip() or 'chromium (version unknown)'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--sensor-sim', required=True)
    parser.add_argument('--source', required=True)
    args = parser.parse_args()
    out = tempfile.mkdtemp(prefix='sensor-sim-bench-')
    page.ARGS = argparse.Namespace(sensor_sim=args.sensor_sim, source=args.source, out=out)
    driver = page.browser()
    try:
        changes = control_changes(driver)
        tasks, logged = full_log(driver)
        followed = following(driver)
    finally:
        driver.quit()
        shutil.rmtree(driver.profile_dir, ignore_errors=True)
        shutil.rmtree(out, ignore_errors=True)
    api = busy_server()

    rows = [
        ('control change to its answer on the page',
         'median %s, p90 %s, worst %s (%d changes)' % (ms(statistics.median(changes)), ms(percentile(changes, 90)),
                                                       ms(max(changes)), len(changes)),
         'median <= 30 ms', statistics.median(changes) <= 30),
        ('long tasks with a full log of 500 lines',
         '%d over 50 ms (longest %.0f ms)' % (len(tasks), max(tasks or [0])), 'none', not tasks),
        ('  change answered meanwhile', 'median %s (%d changes)' % (ms(statistics.median(logged)), len(logged)),
         '-', None),
        ('an open page follows an outside change',
         'median %s, worst %s (%d changes)' % (ms(statistics.median(followed) * 1000), ms(max(followed) * 1000),
                                               len(followed)),
         'worst < 1000 ms', max(followed) < 1.0),
        ('API, 200 event streams, 16 slow connections, 64 clients',
         'p50 %s, p99 %s (%d requests)' % (ms(statistics.median(api)), ms(percentile(api, 99)), len(api)),
         'p99 <= 50 ms', percentile(api, 99) <= 50),
    ]
    print('\nsensor-sim serve and its page in %s\n' % chromium_version())
    print('%-56s %-56s %-16s %s' % ('measure', 'figure', 'goal', 'met'))
    print('-' * 136)
    for measure, figure, goal, met in rows:
        print('%-56s %-56s %-16s %s' % (measure, figure, goal, '-' if met is None else ('yes' if met else 'NO')))
    return 0


if __name__ == '__main__':
    sys.exit(main())
