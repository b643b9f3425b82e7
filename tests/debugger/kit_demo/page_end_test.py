"""A page whose game ends says so promptly, however the page stands at that moment,
and a page whose game only is busy stays live. In headless Chromium against the kit
demo window's server on 127.0.0.1:

- the server stopped as a game's end stops it, with the page open, loading, or
  waiting for the answer to its state, to a click, or to its question whether the
  game is still there (kept from its event stream, so that this answer is its only
  news of the end);
- a game too busy to take a request (503 with Retry-After) does not end its page;
- every kind of answer a page can get from its server's address, given by a gateway
  that stands between the page and the server: a stopping server's, another
  server's that refuses the page's token, none at all, a busy game's, and one of a
  game still at work on the request;
- a game that ends at each moment of the page's load (before the page, after it, after
  its style or its script, after both), its server refusing the rest as it stops, as
  another server would, or closing the connection: the page is never an empty one;
- a page, or the index, whose load reaches the game as its server stops: it comes
  saying that the game has ended, with its kit when the server still gives it.

"Promptly" is measured twice: on the page's own clock, the time from when it first
heard that nothing reaches its game or that the game has ended to its note, less the
time its questions since then waited for the server: what is left is the page's own,
its pauses between asking again (within 1 s, whatever the machine's load); and from
the server's stop on the test's clock, where the server's answers and the browser's
turns count too, which a machine with every core busy holds for a while (a bound such
a machine meets, catching a page that waits on something).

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
                          wait_for, wait_ready)

ENDED_SHOWN = ('(() => { const n = document.querySelector(".zk-frame .zk-ended-note");'
               ' return n !== null && n.offsetHeight > 0; })()')
# On the page's own clock: from when it first heard of the end to its note.
ENDED_WITHIN = 1.0
# On the test's clock: from the server's stop to the page's note.
ENDED_WITHIN_LOADED = 15.0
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
    """The page says that its game has ended within ENDED_WITHIN of first hearing of the
    end (its own clock), and within ENDED_WITHIN_LOADED of `began` (the test's)."""
    shown = wait_for(driver, ENDED_SHOWN, 'ended')
    ended_at, lost_at, waited = driver.execute_script(
        'return [zkit.endedAt(), zkit.lostAt(), zkit.lostWaitMs()]')
    own = (ended_at - lost_at - waited) / 1000
    whole = ended_at / 1000 - began
    told = ('%.3f s of its own after it first heard of the end, its questions waiting %.3f s '
            '(%.3f s after the stop began)' % (own, waited / 1000, whole)
            if shown else 'not %d s later' % WAIT_SECONDS)
    print('     %s: ended %s' % (what, told))
    check('%s: says that the game has ended within %.1f s of its own time after first '
          'hearing of it, on the page\'s own clock' % (what, ENDED_WITHIN),
          shown and lost_at / 1000 >= began and 0 <= own <= ENDED_WITHIN, told)
    check('%s: says so within %.0f s of the stop, on the test\'s clock (a bound a machine '
          'with every core busy meets)' % (what, ENDED_WITHIN_LOADED),
          shown and whole <= ENDED_WITHIN_LOADED, told)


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
        # Only these paths are carried; every other gets `refusal`: (status, headers),
        # or CLOSE for a connection closed without an answer. None: all are carried.
        self.passing = None
        self.refusal = None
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
        path = handler.path.split('?')[0]
        with self.lock:
            canned = self.canned if self.canned and (self.canned[2] or not stream) else None
            if self.passing is not None and path not in self.passing:
                canned = None if self.refusal == CLOSE else self.refusal + (True,)
                if self.refusal == CLOSE:
                    handler.close_connection = True
                    self.close(handler.connection)
                    self.answered.append(path)
                    return
            if canned:
                self.answered.append(path)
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

    def only(self, paths, refusal):
        """From now on only `paths` are carried; every other request gets `refusal`."""
        with self.lock:
            self.passing = set(paths)
            self.refusal = refusal
            self.answered = []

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


CLOSE = 'close'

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


PAGE = '/dpanalysis/'
STYLE = '/kit/kit.css'
SCRIPT = '/kit/kit.js'
# The moments of a load at which the game ends: (what, the files its server still gave).
# The style and the script are asked for together, so either may be the one that came.
LOAD_MOMENTS = [
    ('before the page', []),
    ('after the page, before its style and script', [PAGE]),
    ('after the page and its style, before its script', [PAGE, STYLE]),
    ('after the page and its script, before its style', [PAGE, SCRIPT]),
    ('after the page, its style and its script', [PAGE, STYLE, SCRIPT]),
]
# How the rest is refused: a stopping server's answer, another server's on the port,
# a connection closed without an answer.
LOAD_REFUSALS = [
    ('a stopping server', (503, {'Zorna-Ended': '1'})),
    ('another server', (403, {})),
    ('a closed connection', CLOSE),
]
# What the page shows: the document's address, its words, and its note's height (-1
# without a note: not the kit's page).
PAGE_SHOWS = ('(() => { const n = document.querySelector(".zk-ended-note");'
              ' return [location.href, document.readyState,'
              ' document.body ? document.body.innerText.trim() : "",'
              ' n ? n.offsetHeight : -1]; })()')


def loaded(driver):
    """What the page shows once its load is over (the browser's own page for one it
    could not get)."""
    wait_for(driver, 'document.readyState === "complete" && location.href !== "about:blank"',
             'the load')
    return driver.execute_script('return ' + PAGE_SHOWS)


def check_load_moments(demo, config):
    """A game that ends while its page loads leaves no empty page: before the page the
    browser says it could not get it, after it the page's own note says the game has
    ended, whether or not its style and its script came. A page whose game is live
    never shows the note, not even while its script is on its way."""
    from selenium.common.exceptions import WebDriverException
    with chromium(page_load_strategy='none') as driver:
        for moment, given in LOAD_MOMENTS:
            for refusal_name, refusal in LOAD_REFUSALS:
                what = 'a game ending %s (%s)' % (moment, refusal_name)
                server = DemoServer(demo, config)
                gateway = Gateway(int(server.url.split(':')[2].split('/')[0]))
                try:
                    gateway.only(given, refusal)
                    try:
                        driver.get(server.url.replace(':%d/' % gateway.backend,
                                                      ':%d/' % gateway.port))
                    except WebDriverException:
                        pass  # the browser's own page for an address it could not get
                    shows = loaded(driver)
                    if PAGE not in given:
                        check(what + ': the browser says it could not get the page',
                              shows[2] != '' and shows[3] == -1, shows)
                        continue
                    shown = wait_for(driver, '(() => { const n = document.querySelector('
                                     '".zk-ended-note"); return !!n && n.offsetHeight > 0;'
                                     ' })()', 'the note')
                    check(what + ': the page says that the game has ended', shown,
                          driver.execute_script('return ' + PAGE_SHOWS))
                finally:
                    driver.get('about:blank')
                    gateway.end()
                    server.end()
        # A live game: its script held on its way, the page and its style already in.
        server = DemoServer(demo, config)
        gateway = Gateway(int(server.url.split(':')[2].split('/')[0]))
        try:
            held = threading.Event()
            release = threading.Event()
            carry = gateway.carry

            def hold_script(handler):
                if handler.path.split('?')[0] == SCRIPT:
                    held.set()
                    release.wait(WAIT_SECONDS)
                carry(handler)

            gateway.carry = hold_script
            driver.get(server.url.replace(':%d/' % gateway.backend, ':%d/' % gateway.port))
            came = held.wait(WAIT_SECONDS)
            # The style is in and the page waits for its script: nothing of its body
            # shows meanwhile.
            time.sleep(0.5)
            during = driver.execute_script('return ' + PAGE_SHOWS)
            release.set()
            wait_for(driver, 'typeof zkit !== "undefined"', 'kit')
            wait_ready(driver)
            after = driver.execute_script('return ' + PAGE_SHOWS)
            check('a live game: its script on its way, the page shows no note',
                  came and during[3] <= 0, during)
            check('a live game: its kit in, the page shows no note', after[3] == 0, after)
        finally:
            release.set()
            driver.get('about:blank')
            gateway.end()
            server.end()


# What a page says once its game has ended: "ゲームは終了しました".
ENDED_TEXT = '\u30b2\u30fc\u30e0\u306f\u7d42\u4e86\u3057\u307e\u3057\u305f'
# A page whose load reaches the game as its server stops: (what, its path, whether the
# stop holds with its queue closed and its listener serving, so that the page's style
# and script still come).
ASKED_AT_END = [
    ('a page asked for as its game ends, its style and script still served', PAGE, True),
    ('a page asked for as its game ends, its server gone before its style and script',
     PAGE, False),
    ('the index asked for as its game ends', '/', False),
]
# The page's note once its load is over: its words, or null.
NOTE_SHOWN = ('(() => { const n = document.querySelector(".zk-ended-note");'
              ' return document.readyState === "complete" && n && n.offsetHeight > 0 ?'
              ' n.textContent : null; })()')
# The pages' addresses the page asked for since it loaded.
API_ASKED = ('performance.getEntriesByType("resource").map((e) => new URL(e.name).pathname)'
             '.filter((p) => p.startsWith("/api/"))')


def check_pages_asked_at_end(demo, config):
    """A page whose load reaches the game as its server stops (the game, busy ending,
    has not answered it) comes as the server's ended answer saying that the game has
    ended, never as the browser's own error page for an empty one; with its kit, in the
    kit's look, the page asking the game nothing more."""
    with chromium(page_load_strategy='none') as driver:
        for what, path, held in ASKED_AT_END:
            server = DemoServer(demo, config)
            try:
                server.say('hold')
                driver.get(server.url.replace('/dpanalysis/', path))
                check(what + ': its request waits for the game', server.wait_for_requests(1))
                if held:
                    check(what + ': the stop holds with its queue closed', server.hold_stop())
                    shown = wait_for(driver, 'typeof zkit !== "undefined" && ' + ENDED_SHOWN,
                                     'the kit\'s note')
                    look = driver.execute_script(
                        'const n = document.querySelector(".zk-frame .zk-ended-note");'
                        'return n && [n.textContent, getComputedStyle(n).backgroundColor,'
                        ' document.title, ' + API_ASKED + '];')
                    check(what + ': its kit says that the game has ended, in its look, and '
                          'asks nothing', shown and look[0] == ENDED_TEXT and
                          look[1] == 'rgb(255, 255, 192)' and look[2].startswith(ENDED_TEXT) and
                          look[3] == [], look)
                    check(what + ': the stop ends', server.go_on())
                else:
                    server.stop_server()
                    note = wait_for(driver, NOTE_SHOWN, 'the note')
                    check(what + ': the page says that the game has ended', note == ENDED_TEXT,
                          driver.execute_script('return ' + PAGE_SHOWS))
                status = driver.execute_script(
                    'const n = performance.getEntriesByType("navigation")[0];'
                    'return n && n.responseStatus;')
                check(what + ': it came as the ended answer', status in (None, 503), status)
            finally:
                driver.get('about:blank')
                server.end()


def main():
    demo = sys.argv[1]
    config = tempfile.mkdtemp(prefix='zorna-page-end-')
    try:
        check_load_moments(demo, config)
        check_pages_asked_at_end(demo, config)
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
