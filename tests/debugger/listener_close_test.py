"""The debugger server's listener at a game's end by SIGTERM, under clients that keep
asking: ten runs, each with eight clients on connections of their own (the index, the
log window's page, its state, a kit file) until the port refuses them. Every
connection gets a whole answer: the game's, or the ended one (a page's load with the
note that the game has ended), or is refused once nothing is let in any more. None is
reset, closed unanswered or answered in part, and every run ends cleanly.

A small game in debug mode opens its log window (the server starts) and waits.

Usage: listener_close_test.py ZORNARUN ZORNA_TOOL
"""
import os
import re
import shutil
import signal
import socket
import sys
import tempfile
import threading
import time

from game_run import VIEWER_GAME, Run, make_game

WAIT = 120
RUNS = 10
CLIENTS = 8
# Answers each run's clients get before the signal.
BEFORE = 5 * CLIENTS
PAGES = ['/', '/wendle/']
PATHS = PAGES + ['/api/wendle/state', '/kit/kit.js']
NOTE = '\u30b2\u30fc\u30e0\u306f\u7d42\u4e86\u3057\u307e\u3057\u305f'.encode()  # ゲームは終了しました
failures = []


def check(name, condition, detail=''):
    print(('ok   ' if condition else 'FAIL ') + name + ('' if condition else ': ' + str(detail)))
    if not condition:
        failures.append(name)


def read_answer(connection):
    """(status, headers, body) read whole, or a fault as the client sees it."""
    data = b''
    try:
        while b'\r\n\r\n' not in data:
            piece = connection.recv(65536)
            if not piece:
                return 'closed after %d bytes of an answer' % len(data)
            data += piece
        head, _, body = data.partition(b'\r\n\r\n')
        lines = head.decode('latin-1').split('\r\n')
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(':')
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get('content-length', '-1'))
        if length < 0:
            return 'no length: ' + lines[0]
        while len(body) < length:
            piece = connection.recv(65536)
            if not piece:
                return 'closed after %d of %d bytes of a body' % (len(body), length)
            body += piece
        # Asked with "Connection: close": nothing comes after it but the end.
        if connection.recv(1) != b'':
            return 'more after the answer'
        return int(lines[0][9:12]), headers, body
    except OSError as error:
        return '%s after %d bytes of an answer' % (error.strerror or error, len(data))


def main():
    zornarun, tool = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix='zorna-listener-close-')
    try:
        game = make_game(tool, os.path.join(work, 'game'), VIEWER_GAME, 'ListenerClose')
        totals = {'whole': 0, 'ended': 0, 'refused': 0}
        for run in range(RUNS):
            runner = Run(zornarun, game, work)
            process = runner.process
            address = None
            end = time.monotonic() + WAIT
            while address is None and process.poll() is None and time.monotonic() < end:
                found = re.search(r'debugger at http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]+)',
                                  runner.said())
                address = (int(found.group(1)), found.group(2)) if found else None
                time.sleep(0.05)
            if address is None:
                check('run %d: the server starts' % run, False, runner.said()[-2000:])
                process.kill()
                process.wait()
                runner.log.close()
                continue
            port, token = address
            lock = threading.Lock()
            seen = {'answers': 0, 'faults': [], 'refused': 0, 'whole': 0, 'ended': 0}

            def client(index):
                path = PATHS[index % len(PATHS)]
                while True:
                    try:
                        connection = socket.create_connection(('127.0.0.1', port), timeout=WAIT)
                    except ConnectionRefusedError:
                        with lock:
                            seen['refused'] += 1
                        return
                    except OSError as error:
                        with lock:
                            seen['faults'].append('%s: connect: %s' % (path, error))
                        return
                    with connection:
                        try:
                            connection.sendall(('GET %s?token=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n'
                                                'Connection: close\r\n\r\n' % (path, token, port))
                                               .encode())
                        except OSError:
                            pass  # what the server says comes below
                        answer = read_answer(connection)
                    fault = None
                    kind = None
                    if isinstance(answer, str):
                        fault = answer
                    elif answer[0] == 200:
                        kind = 'whole'
                    elif answer[0] == 503 and answer[1].get('zorna-ended') == '1' and \
                            'retry-after' not in answer[1]:
                        kind = 'ended'
                        if path in PAGES and NOTE not in answer[2]:
                            fault = 'the ended answer without its note'
                    else:
                        fault = 'status %d' % answer[0]
                    with lock:
                        seen['answers'] += 1
                        if fault:
                            seen['faults'].append('%s: %s' % (path, fault))
                            return
                        seen[kind] += 1

            threads = [threading.Thread(target=client, args=(i,)) for i in range(CLIENTS)]
            for thread in threads:
                thread.start()
            end = time.monotonic() + WAIT
            while seen['answers'] < BEFORE and not seen['faults'] and time.monotonic() < end:
                time.sleep(0.01)
            process.send_signal(signal.SIGTERM)
            code = runner.end(WAIT)
            for thread in threads:
                thread.join()
            said = runner.said()
            runner.log.close()
            check('run %d: every connection is answered whole or refused' % run,
                  not seen['faults'] and seen['refused'] == CLIENTS, seen)
            check('run %d: SIGTERM ends the game cleanly' % run, code == 0, (code, said[-2000:]))
            for kind in totals:
                totals[kind] += seen[kind]
        print('     %d runs: %d whole answers, %d ended answers, %d refused connects' %
              (RUNS, totals['whole'], totals['ended'], totals['refused']))
        check('the ended answer came', totals['ended'] > 0, totals)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
