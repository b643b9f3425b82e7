"""A page whose game ends says so within a second of its server's stop, however the
page stands at that moment, and a page whose game only is busy stays live. In
headless Chromium against the kit demo window's server on 127.0.0.1:

- the server stopped as a game's end stops it, with the page open, loading, or
  waiting for the answer to its state, to a click, or to its question whether the
  game is still there (kept from its event stream, so that this answer is its only
  news of the end);
- a game too busy to take a request (503 with Retry-After) does not end its page;
- every kind of answer a page can get from its server's address, given by a gateway
  that stands between the page and the server: a stopping server's, another
  server's that refuses the page's token, none at all, a busy game's, and one of a
  game still at work on the request.

Usage: page_end_test.py DEMO_SERVER
"""
import http.client
import http.server
import shutil
import socket
import sys
import tempfile
import threading
import time

from page_browser import (WAIT_SECONDS, DemoServer, check, chromium, failures, open_page,
                          wait_for)

ENDED_SHOWN = ('(() => { const n = document.querySelector(".zk-frame .zk-ended-note");'
               ' return n !== null && n.offsetHeight > 0; })()')
# Within this of its server's stop, a page says that its game has ended.
ENDED_WITHIN = 1.0
STREAM = '*/api/events*'
COMMAND = '*/api/dpanalysis/command*'
SORT = 'zkit.post("command", {id: 5})'  # the demo's harmless command
# How long the page is watched while its stream is refused: a rate, not an event.
STREAM_WATCH = 3

# How the page stands as the server stops, each in a run of its own: (what, the
# addresses kept from the page, what the page is made to send while the game holds
# its requests).
END_MOMENTS = [
    ('an open page', [], None),
    ('a page loading', [], 'load'),
    ('a page asking for its state', [STREAM], 'zkit.refresh()'),
    ('a page sending a click', [STREAM], SORT),
    # The click reaches nothing: the page asks whether its game is still there.
    ('a page asking whether its game is there', [STREAM, COMMAND], SORT),
]


def block(driver, urls):
    driver.execute_cdp_cmd('Network.enable', {})
    driver.execute_cdp_cmd('Network.setBlockedURLs', {'urls': urls})


def buttons(driver):
    """Whether each button of the page is disabled."""
    return driver.execute_script(
        'return [...document.querySelectorAll(".zk-frame button")].map(b => b.disabled)')


def check_ended_in_time(driver, what, began):
    """The page says that its game has ended within ENDED_WITHIN of `began`."""
    shown = wait_for(driver, ENDED_SHOWN, 'ended')
    took = driver.execute_script('return zkit.endedAt()') / 1000 - began
    told = '%.3f s after the stop began' % took if shown else 'not %d s later' % WAIT_SECONDS
    print('     %s: ended %s' % (what, told))
    check('%s: says that the game has ended within %.1f s' % (what, ENDED_WITHIN),
          shown and took <= ENDED_WITHIN, told)


def open_held(driver, server):
    """Opens the page as the game ends: the page itself comes, then its first state
    waits. It loads in a window of its own, which the driver need not wait for."""
    server.say('hold')
    before = set(driver.window_handles)
    driver.execute_script('window.open(arguments[0], "_blank")', server.url)
    came = server.wait_for_requests(1)
    server.say('step')
    opened = list(set(driver.window_handles) - before)
    if not opened:
        return False
    driver.close()
    driver.switch_to.window(opened[0])
    return came and wait_for(driver, 'typeof zkit !== "undefined"', 'kit') and \
        server.wait_for_requests(1)


def check_end_moments(driver, demo, config):
    for what, blocked, send in END_MOMENTS:
        server = DemoServer(demo, config)
        try:
            block(driver, blocked)
            if send == 'load':
                came = open_held(driver, server)
            else:
                open_page(driver, server.url)
                server.say('hold')
                came = True
                if send:
                    driver.execute_script(send)
                    came = server.wait_for_requests(1)
            check(what + ': its request waits for the game', came)
            check_ended_in_time(driver, what, server.stop_server())
            # A page that never had its state has no buttons yet.
            pressable = buttons(driver)
            check(what + ': nothing left to press',
                  (pressable or send == 'load') and all(pressable), pressable)
        finally:
            block(driver, [])
            server.end()


def check_busy_game(driver, demo, config):
    """A game too busy to take the page's request answers 503 with Retry-After once the
    server's wait is over: the page stays live and takes its state once the game
    answers again."""
    server = DemoServer(demo, config)
    try:
        open_page(driver, server.url)
        server.say('hold')
        driver.execute_script('zkit.refresh()')
        came = server.wait_for_requests(1)
        end = time.monotonic() + WAIT_SECONDS
        while came and server.waiting() and time.monotonic() < end:
            time.sleep(0.05)
        check('a busy game: the request waits, then the server gives up on it',
              came and not server.waiting())
        server.say('serve')
        driver.execute_async_script('const done = arguments[arguments.length - 1];'
                                    'zkit.refresh().then(() => done(true));')
        live = not driver.execute_script('return document.body.classList.contains("zk-ended")')
        check('a busy game: its page stays live', live and not any(buttons(driver)),
              buttons(driver))
    finally:
        server.end()


class Gateway:
    """Stands on a port of its own between the page and the demo server, as the game's
    server would, passing every request on until told how the address answers from
    then on."""

    def __init__(self, backend):
        self.backend = backend
        self.lock = threading.Lock()
        self.canned = None  # (status, headers, streams too)
        self.answered = []  # the paths answered so
        self.connections = set()
        self.streams = set()  # the connections of the event streams carried
        gateway = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = 'HTTP/1.1'

            def setup(self):
                super().setup()
                with gateway.lock:
                    gateway.connections.add(self.connection)

            def finish(self):
                with gateway.lock:
                    gateway.connections.discard(self.connection)
                super().finish()

            def log_message(self, *args):
                pass

            def do_GET(self):
                gateway.carry(self)

            def do_POST(self):
                gateway.carry(self)

        self.httpd = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
        self.httpd.daemon_threads = True
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, kwargs={'poll_interval': 0.02},
                         daemon=True).start()

    def carry(self, handler):
        stream = handler.path.startswith('/api/events')
        length = int(handler.headers.get('Content-Length') or 0)
        body = handler.rfile.read(length) if length else None
        with self.lock:
            canned = self.canned if self.canned and (self.canned[2] or not stream) else None
            if canned:
                self.answered.append(handler.path.split('?')[0])
        if canned:
            handler.send_response(canned[0])
            for name, value in canned[1].items():
                handler.send_header(name, value)
            handler.send_header('Content-Length', '0')
            handler.end_headers()
            return
        # The server takes only its own address as Host and Origin.
        headers = {name: value for name, value in handler.headers.items()
                   if name.lower() not in ('host', 'origin', 'connection', 'keep-alive')}
        if 'Origin' in handler.headers:
            headers['Origin'] = 'http://127.0.0.1:%d' % self.backend
        upstream = http.client.HTTPConnection('127.0.0.1', self.backend, timeout=WAIT_SECONDS)
        try:
            upstream.request(handler.command, handler.path, body, headers)
            answer = upstream.getresponse()
            handler.send_response(answer.status)
            for name, value in answer.getheaders():
                if name.lower() not in ('transfer-encoding', 'connection', 'keep-alive',
                                        'content-length', 'date', 'server'):
                    handler.send_header(name, value)
            if stream and answer.status == 200:
                # The stream's bytes as they come, until either end closes.
                handler.send_header('Connection', 'close')
                handler.end_headers()
                handler.close_connection = True
                with self.lock:
                    self.streams.add(handler.connection)
                try:
                    while True:
                        data = answer.read1(65536)
                        if not data:
                            break
                        handler.wfile.write(data)
                        handler.wfile.flush()
                finally:
                    with self.lock:
                        self.streams.discard(handler.connection)
                return
            data = answer.read()
            handler.send_header('Content-Length', str(len(data)))
            handler.end_headers()
            handler.wfile.write(data)
        except OSError:
            handler.close_connection = True
        finally:
            upstream.close()

    def answer(self, status, headers, streams_too):
        """Every request from now on gets this answer, the event streams too when
        `streams_too` (those open end: the page hears of it at once)."""
        with self.lock:
            self.canned = (status, headers, streams_too)
            self.answered = []
            if streams_too:
                for connection in list(self.streams):
                    self.close(connection)

    def refuse(self):
        """Nothing listens at the address any more."""
        self.httpd.shutdown()
        self.httpd.server_close()
        with self.lock:
            for connection in list(self.connections):
                self.close(connection)

    @staticmethod
    def close(connection):
        try:
            connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def end(self):
        try:
            self.refuse()
        except OSError:
            pass


# What the page's address may answer: (what, status and headers, or None for nothing
# listening, and whether the game has ended).
ANSWERS = [
    ('a stopping server', (503, {'Zorna-Ended': '1'}), True),
    ('another server on the port, which refuses the token', (403, {}), True),
    ('nothing listening', None, True),
    ('a game too busy to take the request', (503, {'Retry-After': '1'}), False),
    ('a game still at work on the request', (503, {}), False),
]


def check_answers(driver, demo, config):
    for what, answer, ends in ANSWERS:
        server = DemoServer(demo, config)
        gateway = Gateway(int(server.url.split(':')[2].split('/')[0]))
        try:
            url = server.url.replace(':%d/' % gateway.backend, ':%d/' % gateway.port)
            open_page(driver, url)
            if ends:
                # Its event stream ends with the game: the page asks, and hears this.
                began = time.time()
                if answer is None:
                    gateway.refuse()
                else:
                    gateway.answer(answer[0], answer[1], True)
                check_ended_in_time(driver, what, began)
                continue
            # The game's event stream goes on; a click reaches nothing and the page asks
            # whether its game is still there.
            gateway.answer(answer[0], answer[1], False)
            block(driver, [COMMAND])
            driver.execute_async_script('const done = arguments[arguments.length - 1];'
                                        + SORT + '.then(() => done(true));')
            asked = '/api/dpanalysis/state' in gateway.answered
            live = not driver.execute_script('return document.body.classList.contains("zk-ended")')
            check(what + ': the page asked and stays live', asked and live and not any(buttons(driver)),
                  (gateway.answered, live, buttons(driver)))
            block(driver, [])
        finally:
            block(driver, [])
            gateway.end()
            server.end()


def check_refused_stream(driver, demo, config):
    """A game that refuses the event stream while it answers (its limit of streams)
    keeps its page live, and the page asks for the stream again after a pause, not
    in a loop."""
    server = DemoServer(demo, config)
    gateway = Gateway(int(server.url.split(':')[2].split('/')[0]))
    try:
        open_page(driver, server.url.replace(':%d/' % gateway.backend, ':%d/' % gateway.port))
        gateway.answer(503, {'Retry-After': '1'}, True)

        def streams():
            with gateway.lock:
                return sum(1 for path in gateway.answered if path == '/api/events')

        # From its first refused stream on, the page is watched for a while.
        until = time.time() + WAIT_SECONDS
        while streams() == 0 and time.time() < until:
            time.sleep(0.02)
        first = streams()
        time.sleep(STREAM_WATCH)
        again = streams() - first
        live = not driver.execute_script('return document.body.classList.contains("zk-ended")')
        check('a refused stream: the page stays live and asks again at most once a second',
              live and first >= 1 and again <= STREAM_WATCH + 1, (live, first, again))
    finally:
        gateway.end()
        server.end()


def main():
    demo = sys.argv[1]
    config = tempfile.mkdtemp(prefix='zorna-page-end-')
    try:
        with chromium() as driver:
            check_end_moments(driver, demo, config)
            check_busy_game(driver, demo, config)
            check_answers(driver, demo, config)
            check_refused_stream(driver, demo, config)
    finally:
        shutil.rmtree(config, ignore_errors=True)
    print('%d checks failed' % len(failures) if failures else 'every page told the truth')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
