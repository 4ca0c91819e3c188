#!/usr/bin/python3
"""sensor-sim serve attacked and used over loopback as its clients would: curl signing in
with HTTP digest from two loops at once, a captured Authorization header sent again, an
ONVIF client that leaves the port out of Host, and event streams whose clients stop
reading while the journal runs on.

usage: serve_test.py --sensor-sim BIN
"""

import argparse
import hashlib
import http.client
import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

ARGS = None
WAIT_SECONDS = 60
USER, PASSWORD = 'admin', 's3cret: p@ss'


class Server:
    """One `sensor-sim serve` on a free port and a temporary root; stopped with SIGINT."""

    def __init__(self, *options):
        self.tmp = tempfile.mkdtemp(prefix='sensor-sim-serve-')
        self.process = subprocess.Popen(
            [ARGS.sensor_sim, 'serve', '--port', '0', '--root', os.path.join(self.tmp, 'camera')] + list(options),
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        output = b''
        deadline = time.monotonic() + WAIT_SECONDS
        while True:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.process.stdout], [], [], left)[0]:
                raise RuntimeError('sensor-sim serve did not start:\n' + output.decode(errors='replace'))
            chunk = os.read(self.process.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError('sensor-sim serve ended:\n' + output.decode(errors='replace'))
            output += chunk
            found = re.search(rb'open http://127\.0\.0\.1:(\d+)/', output)
            if found:
                self.port = int(found.group(1))
                break
        # The rest of its output (the library's lines at every start) is read and dropped,
        # so that the server never waits for a full pipe.
        self.drain = threading.Thread(target=lambda: self.process.stdout.read(), daemon=True)
        self.drain.start()
        self.url = 'http://127.0.0.1:%d' % self.port
        self.cursor = 0

    def stop(self):
        self.process.send_signal(2)
        self.process.wait(timeout=WAIT_SECONDS)
        self.drain.join(timeout=WAIT_SECONDS)
        self.process.stdout.close()
        shutil.rmtree(self.tmp, ignore_errors=True)
        return self.process.returncode

    def rss_kib(self):
        with open('/proc/%d/status' % self.process.pid) as status:
            return int(re.search(r'VmRSS:\s+(\d+) kB', status.read()).group(1))

    def request(self, method, path, body=None, headers=None, source='127.0.0.1'):
        """(status, headers, body bytes), from a loopback address of the caller's choice."""
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=WAIT_SECONDS,
                                                source_address=(source, 0))
        try:
            connection.request(method, path, body=body, headers=headers or {})
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def post(self, path, fields):
        return self.request('POST', path, json.dumps(fields), {'Content-Type': 'application/json'})


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def digest_header(challenge, method, path, count, password=PASSWORD):
    """The Authorization header a browser sends for a WWW-Authenticate challenge."""
    fields = dict(re.findall(r'(\w+)="?([^",]*)"?', challenge))
    nc, cnonce = '%08x' % count, os.urandom(8).hex()
    response = md5('%s:%s:%s:%s:auth:%s' % (md5('%s:%s:%s' % (USER, fields['realm'], password)), fields['nonce'],
                                             nc, cnonce, md5(method + ':' + path)))
    return ('Digest username="%s", realm="%s", nonce="%s", uri="%s", algorithm=MD5, response="%s", qop=auth, '
            'nc=%s, cnonce="%s"' % (USER, fields['realm'], fields['nonce'], path, response, nc, cnonce))


class SignIn(unittest.TestCase):
    """With --users: HTTP digest that neither lets a replay in nor keeps honest clients out."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix='sensor-sim-users-')
        cls.users = os.path.join(cls.tmp, 'users')
        with open(cls.users, 'w') as users:
            users.write('%s:%s\n' % (USER, PASSWORD))
        os.chmod(cls.users, 0o600)
        cls.server = Server('--users', cls.users)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def brightness(self):
        challenge = self.server.request('GET', '/api/values?keys=34')[1]['WWW-Authenticate']
        status, _, body = self.server.request('GET', '/api/values?keys=34', headers={
            'Authorization': digest_header(challenge, 'GET', '/api/values?keys=34', 1)})
        self.assertEqual(status, 200, body)
        return json.loads(body)[0]['value']

    def test_a_two_curl_loops_with_the_right_password_are_never_refused(self):
        # Each curl signs in anew, then reuses its nonce for the next URLs, counting up.
        urls = ['-o /dev/null %s/api/state' % self.server.url] * 20
        loop = ('for i in 1 2 3 4 5 6; do curl -s -w "%%{http_code}\\n" --digest -u "%s:%s" %s; done'
                % (USER, PASSWORD, ' '.join(urls)))
        loops = [subprocess.Popen(['bash', '-c', loop], stdout=subprocess.PIPE, text=True) for _ in range(2)]
        codes = [loop.communicate(timeout=WAIT_SECONDS)[0].split() for loop in loops]
        for each in codes:
            self.assertEqual(len(each), 120)
            self.assertEqual(set(each), {'200'}, each)

    def test_b_a_replayed_header_is_worth_nothing(self):
        before = self.brightness()
        value = 78 if before != 78 else 77
        challenge = self.server.request('POST', '/api/values')[1]['WWW-Authenticate']
        header = digest_header(challenge, 'POST', '/api/values', 1)
        status, _, body = self.server.request('POST', '/api/values', json.dumps({'key': 34, 'value': value}),
                                              {'Content-Type': 'application/json', 'Authorization': header})
        self.assertEqual(status, 200, body)
        # Sent again, from the same address or another, with its body or another: refused
        # every time with a stale challenge, which counts as no failed sign-in.
        for source, other in (('127.0.0.1', value), ('127.0.0.1', 80), ('127.0.0.2', 80), ('127.3.2.1', 81)) * 3:
            status, headers, body = self.server.request(
                'POST', '/api/values', json.dumps({'key': 34, 'value': other}),
                {'Content-Type': 'application/json', 'Authorization': header}, source=source)
            self.assertEqual(status, 401, body)
            self.assertIn('stale=true', headers['WWW-Authenticate'])
        self.assertEqual(self.brightness(), value)

    def test_c_an_onvif_client_that_leaves_the_port_out(self):
        envelope = ('<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope">'
                    '<s:Body><GetCapabilities xmlns="http://www.onvif.org/ver10/device/wsdl"/></s:Body></s:Envelope>')
        soap = {'Content-Type': 'application/soap+xml; charset=utf-8'}
        status, _, body = self.server.request('POST', '/onvif/device_service', envelope, dict(soap, Host='127.0.0.1'))
        self.assertEqual(status, 200, body)
        # The service addresses it is given carry the port it left out.
        self.assertIn(b'http://127.0.0.1:%d/onvif/' % self.server.port, body)
        # The server's own refusals on /onvif/ are SOAP faults, never JSON.
        for headers in (dict(soap, Host='rebound.example'), dict(soap, Origin='http://evil.example')):
            status, answer, body = self.server.request('POST', '/onvif/device_service', envelope, headers)
            self.assertIn(status, (403, 421))
            self.assertTrue(answer['Content-Type'].startswith('application/soap+xml'), answer)
            self.assertIn(b'<env:Fault>', body.replace(b'soap:', b'env:'), body)


class EventStreams(unittest.TestCase):
    """What an event stream whose client stops reading may hold of the server's memory."""

    STREAMS = 200

    def setUp(self):
        self.server = Server()

    def tearDown(self):
        self.server.stop()

    def journal_entries(self, count):
        """Adds at least count entries to the journal (a factory reset journals a start)."""
        start = self.cursor()
        while self.cursor() < start + count:
            for _ in range(20):
                self.assertEqual(self.server.post('/api/reset', {})[0], 200)

    def cursor(self):
        """The journal's next entry."""
        self.server.cursor = json.loads(self.server.request('GET', '/api/log?cursor=%d' % self.server.cursor)[2])[
            'cursor']
        return self.server.cursor

    def stalled_stream(self, cursor, buffer=4096):
        """A connection asking for the events that reads no more once they have begun."""
        stream = socket.socket()
        stream.settimeout(WAIT_SECONDS)
        stream.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, buffer)  # before the window is agreed
        stream.connect(('127.0.0.1', self.server.port))
        stream.sendall(b'GET /api/events?cursor=%d HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n' % (cursor, self.server.port))
        return stream

    def assertMemory(self, rest, streams):
        # A stream may hold its connection's own memory (libmicrohttpd's limit, 128 KiB,
        # of which it zeroes the 64 KiB read buffer when the answer begins: about 90 KiB
        # are resident) with a block of events in it, beside a few MB the server takes for
        # the journal's texts once; what the client has not read of the journal is not
        # among them (that was MBs a stream).
        grown = self.server.rss_kib() - rest
        self.assertLess(grown, 4096 + streams * 128, 'RSS grew %d KiB with %d streams' % (grown, streams))

    def test_a_stalled_streams_hold_a_block_each(self):
        self.journal_entries(22000)  # the journal is full: it keeps 20000
        rest = self.server.rss_kib()
        streams = []
        try:
            # In batches, so that a server that copies the journal into every stream is
            # stopped by the test long before it takes the machine's memory.
            while len(streams) < self.STREAMS:
                batch = [self.stalled_stream(0) for _ in range(20)]
                streams += batch
                for stream in batch:  # the server has begun sending to each
                    self.assertTrue(select.select([stream], [], [], WAIT_SECONDS)[0])
                self.journal_entries(200)
                self.assertMemory(rest, len(streams))
            # Each stream holds its block, not what it has not read.
            self.journal_entries(2000)
            self.assertEqual(self.server.request('GET', '/api/state')[0], 200)
            self.assertMemory(rest, len(streams))
        finally:
            for stream in streams:
                stream.close()

    def test_b_a_stream_that_falls_behind_the_journal_is_dropped(self):
        stream = self.stalled_stream(self.cursor(), buffer=65536)  # one that reads at speed later
        try:
            self.assertTrue(select.select([stream], [], [], WAIT_SECONDS)[0])
            # More than the journal keeps, beyond what the kernel's buffers take of it.
            self.journal_entries(30000)
            # What was handed out comes, then the answer ends (its last chunk) instead of
            # skipping entries.
            seen = b''
            while not seen.endswith(b'\r\n0\r\n\r\n'):
                chunk = stream.recv(65536)
                self.assertTrue(chunk, 'the connection ended within the answer')
                seen += chunk
            ids = [int(i) for i in re.findall(rb'\nid: [0-9a-f]+:(\d+)', seen)]
            self.assertEqual(ids, list(range(ids[0], ids[0] + len(ids))) if ids else [])
            self.assertLess(ids[-1] if ids else 0, self.cursor() - 20000)
        finally:
            stream.close()
        # A page that reconnects from an entry no longer kept goes on from the oldest one.
        stream = self.stalled_stream(0)
        try:
            seen = b''
            while b'\nid: ' not in seen:
                chunk = stream.recv(65536)
                self.assertTrue(chunk, seen)
                seen += chunk
            first = int(re.search(rb'\nid: [0-9a-f]+:(\d+)', seen).group(1))
            self.assertGreater(first, ids[-1] if ids else 0)
        finally:
            stream.close()


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument('--sensor-sim', required=True)
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == '__main__':
    main()
