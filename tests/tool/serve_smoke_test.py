#!/usr/bin/env python3
"""sensor-sim serve as a camera runs it (the armhf build under qemu-user): it starts,
answers one write of the API and one signed ONVIF call, and stops on SIGINT.

    serve_smoke_test.py --sensor-sim BIN [--launcher 'qemu-arm -L /']
"""
import argparse
import base64
import hashlib
import http.client
import json
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

# Emulated start-up is several times slower than a native one.
WAIT_SECONDS = 120
USER, PASSWORD = 'admin', 'smoke: p@ss'


def start(command):
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    output = b''
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([process.stdout], [], [], left)[0]:
            process.kill()
            sys.exit('sensor-sim serve did not start:\n' + output.decode(errors='replace'))
        chunk = os.read(process.stdout.fileno(), 65536)
        if not chunk:
            sys.exit('sensor-sim serve ended:\n' + output.decode(errors='replace'))
        output += chunk
        found = re.search(rb'open (http://\S+/) \(Ctrl-C stops\)', output)
        if found and b'ONVIF endpoint on /onvif/' in output:
            return process, found.group(1).decode().rstrip('/'), output


def request(url, method, path, body=None, headers=None):
    """(status, headers, body) of one request sent as given."""
    address = urllib.parse.urlsplit(url)
    connection = http.client.HTTPConnection(address.hostname, address.port, timeout=WAIT_SECONDS)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        response = connection.getresponse()
        return response.status, response.headers, response.read()
    finally:
        connection.close()


def api_write(url, key, value):
    """POST /api/values signed in with HTTP digest (MD5, qop auth); (status, body)."""
    path, body = '/api/values', json.dumps({'key': key, 'value': value}).encode()
    kind = {'Content-Type': 'application/json'}
    status, headers, answer = request(url, 'POST', path, body, kind)
    h = lambda text: hashlib.md5(text.encode()).hexdigest()
    # A challenge that calls its nonce stale is answered again with the new nonce.
    for count in range(1, 4):
        if status != 401:
            break
        challenge = dict(re.findall(r'(\w+)="([^"]*)"', headers['WWW-Authenticate']))
        nc, cnonce = '%08x' % count, os.urandom(8).hex()
        response = h('%s:%s:%s:%s:auth:%s' % (h('%s:%s:%s' % (USER, challenge['realm'], PASSWORD)),
                                               challenge['nonce'], nc, cnonce, h('POST:' + path)))
        authorization = ('Digest username="%s", realm="%s", nonce="%s", uri="%s", algorithm=MD5, response="%s", '
                         'opaque="%s", qop=auth, nc=%s, cnonce="%s"' % (USER, challenge['realm'], challenge['nonce'],
                                                                       path, response, challenge.get('opaque', ''),
                                                                       nc, cnonce))
        status, headers, answer = request(url, 'POST', path, body, dict(kind, Authorization=authorization))
        if not re.search(r'stale="?true', headers.get('WWW-Authenticate', ''), re.I):
            break
    return status, answer


def signed_soap(url, service, operation):
    """An ONVIF call with a WS-Security UsernameToken (PasswordDigest); (status, body)."""
    nonce = os.urandom(16)
    created = time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime())
    digest = base64.b64encode(hashlib.sha1(nonce + created.encode() + PASSWORD.encode()).digest()).decode()
    envelope = (
        '<?xml version="1.0" encoding="UTF-8"?><s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope">'
        '<s:Header><Security xmlns="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd">'
        '<UsernameToken><Username>%s</Username><Password Type="http://docs.oasis-open.org/wss/2004/01/'
        'oasis-200401-wss-username-token-profile-1.0#PasswordDigest">%s</Password><Nonce>%s</Nonce>'
        '<Created xmlns="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd">%s'
        '</Created></UsernameToken></Security></s:Header><s:Body>%s</s:Body></s:Envelope>'
        % (USER, digest, base64.b64encode(nonce).decode(), created, operation))
    status, _, body = request(url, 'POST', '/onvif/' + service, envelope.encode(),
                              {'Content-Type': 'application/soap+xml; charset=utf-8'})
    return status, body


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--sensor-sim', required=True)
    parser.add_argument('--launcher', default='')
    args = parser.parse_args()
    tmp = tempfile.mkdtemp(prefix='sensor-sim-smoke-')
    try:
        users = os.path.join(tmp, 'users')
        with open(users, 'w') as f:
            f.write('%s:%s\n' % (USER, PASSWORD))
        os.chmod(users, 0o600)
        command = shlex.split(args.launcher) + [args.sensor_sim, 'serve', '--port', '0', '--root',
                                                os.path.join(tmp, 'camera'), '--users', users]
        process, url, output = start(command)
        try:
            status, answer = api_write(url, 34, 61)
            if status != 200:
                sys.exit('the API write answered %d: %s' % (status, answer))
            imaging = 'xmlns="http://www.onvif.org/ver20/imaging/wsdl"'
            status, body = signed_soap(url, 'imaging_service', '<GetImagingSettings %s><VideoSourceToken>'
                                       'VideoSource_1</VideoSourceToken></GetImagingSettings>' % imaging)
            if status != 200 or b'61</tt:Brightness>' not in body:
                sys.exit('the signed GetImagingSettings answered %d, without the brightness the API set:\n%s'
                         % (status, body.decode(errors='replace')))
        finally:
            process.send_signal(signal.SIGINT)
            rest, _ = process.communicate(timeout=WAIT_SECONDS)
            output += rest
        if process.returncode != 0:
            sys.exit('SIGINT ended sensor-sim serve with status %d:\n%s' % (process.returncode,
                                                                             output.decode(errors='replace')))
        print('sensor-sim serve started, took an API write and a signed ONVIF call, stopped on SIGINT')
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == '__main__':
    main()
