"""What the page checks share: headless Chromium with every wait bounded."""
import contextlib
import json
import shutil
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service

# A sanitizer build of the game on a loaded machine can hold its answers for seconds
# (the sample's 3D view is set up in software). Every wait is for an event: the bound
# only ends a broken run, with room for a machine whose every core is busy.
WAIT_SECONDS = 120
# A page load or a script reply: a sanitizer build of the game serves its pages
# between frames, slowly on a busy machine.
LOAD_SECONDS = 120
failures = []


def check(name, condition, detail=''):
    print(('ok   ' if condition else 'FAIL ') + name + ('' if condition else ': ' + str(detail)))
    if not condition:
        failures.append(name)


def wait_for(driver, script, what):
    """Polls a page expression until it is true; its last value when time runs out."""
    end = time.monotonic() + WAIT_SECONDS
    value = None
    while time.monotonic() < end:
        value = driver.execute_script('return ' + script)
        if value:
            return value
        time.sleep(0.05)
    print('timed out waiting for ' + what)
    return value


def state(driver):
    return driver.execute_script('return zkit.state()')


# What the browser's window takes around its page (outer less inner size), by window:
# the same at every size.
_frames = {}


def window_frame(driver):
    """The frame of the driver's window, learned once from the browser's own side (its
    window's size less a picture of its page): the page's two sizes disagree for a
    while after a resize, the browser telling it the outer one first."""
    import struct
    handle = driver.current_window_handle
    if handle not in _frames:
        rect = driver.get_window_rect()
        png = driver.get_screenshot_as_png()
        width, height = struct.unpack('>II', png[16:24])  # the PNG's header
        _frames[handle] = (rect['width'] - width, rect['height'] - height)
    return _frames[handle]


def wait_laid_out(driver, inner=None, outer=None):
    """Waits until the page has the size it was given, its own (`inner`) and its
    window's (`outer`) where given, has laid itself out for it, has told the runtime its
    grid and has drawn the runtime's state after that, with no new grid left to tell.
    Whether it got there within the bound, which only a hang reaches."""
    sized = ['true']
    if inner is not None:
        sized.append('innerWidth === %d && innerHeight === %d' % tuple(inner))
    if outer is not None:
        sized.append('outerWidth === %d && outerHeight === %d' % tuple(outer))
    sized = ' && '.join(sized)
    end = time.monotonic() + WAIT_SECONDS
    if not wait_for(driver, sized, 'the page at %s inside, %s outside' % (inner, outer)):
        return False
    while time.monotonic() < end:
        if not driver.execute_async_script(
                'const done = arguments[arguments.length - 1];'
                'zkit.layout().then(done, () => done(false));'):
            return driver.execute_script('return ' + sized)
    print('timed out waiting for the page\'s layout')
    return False


def size_window(driver, width, height):
    """Sizes the driver's window (its outer size, as set_window_rect gives it) and waits
    until its page has laid itself out for it (wait_laid_out)."""
    frame = window_frame(driver)
    driver.set_window_rect(width=width, height=height)
    return wait_laid_out(driver, (width - frame[0], height - frame[1]), (width, height))


def size_page(driver, width, height):
    """Gives the page an inner size of its own, whatever its window's (the browser's
    emulated screen), and waits until it has laid itself out for it."""
    window_frame(driver)  # while the page still has its window's size
    driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                           {'width': width, 'height': height, 'deviceScaleFactor': 1,
                            'mobile': False})
    return wait_laid_out(driver, (width, height))


def unsize_page(driver):
    """Gives the page back its window's size, and waits until it has laid itself out
    for it."""
    frame = window_frame(driver)
    driver.execute_cdp_cmd('Emulation.clearDeviceMetricsOverride', {})
    rect = driver.get_window_rect()
    return wait_laid_out(driver, (rect['width'] - frame[0], rect['height'] - frame[1]),
                         (rect['width'], rect['height']))


def wait_ready(driver):
    """Waits until the kit page now loaded has its first state."""
    driver.execute_async_script(
        'const done = arguments[arguments.length - 1]; zkit.ready.then(() => done(true));')


def open_index(driver, url):
    """Loads the debugger index again while the game is too busy to answer it (a 503 page)."""
    from selenium.webdriver.common.by import By
    end = time.monotonic() + LOAD_SECONDS
    driver.get(url)
    while not driver.find_elements(By.TAG_NAME, 'a') and time.monotonic() < end:
        time.sleep(0.5)
        driver.get(url)


def follow_link(driver, link):
    """Clicks an index link and goes with it: the index opens each page as a window of
    its own, which becomes the driver's window. None when nothing opened."""
    before = set(driver.window_handles)
    link.click()
    end = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < end and not set(driver.window_handles) - before:
        time.sleep(0.05)
    opened = list(set(driver.window_handles) - before)
    if not opened:
        return None
    driver.switch_to.window(opened[0])
    # The new window loads on its own: wait for its page, loading it again while the
    # game is too busy to answer (a 503 page).
    end = time.monotonic() + LOAD_SECONDS
    while time.monotonic() < end and not driver.execute_script(
            'return document.readyState === "complete" && typeof zkit !== "undefined"'):
        time.sleep(0.2)
        # A busy game's answer shows as the browser's own error page: load it again.
        if driver.execute_script('return document.readyState === "complete" &&'
                                 ' typeof zkit === "undefined" && location.href !== "about:blank"'):
            time.sleep(0.5)
            driver.refresh()
    if not driver.execute_script('return typeof zkit !== "undefined"'):
        print('the opened window has no page: ' + repr(driver.execute_script(
            'return [location.href, document.readyState, document.title,'
            ' document.body && document.body.innerHTML.slice(0, 300)]')))
    return opened[0]


def open_page(driver, url):
    """Loads the page again while the game is too busy to answer it (a 503 page)."""
    end = time.monotonic() + LOAD_SECONDS
    driver.get(url)
    while not driver.execute_script('return typeof zkit !== "undefined"') and \
            time.monotonic() < end:
        time.sleep(0.5)
        driver.get(url)
    wait_ready(driver)


@contextlib.contextmanager
def chromium(width=1000, height=700, page_load_strategy='normal'):
    """Headless Chromium; with page_load_strategy 'none' a page is asked for and not
    waited for."""
    profile = tempfile.mkdtemp(prefix='zorna-kit-chromium-')
    driver = None
    try:
        options = Options()
        for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                         '--no-first-run', '--no-default-browser-check', '--no-proxy-server',
                         '--window-size=%d,%d' % (width, height), '--force-device-scale-factor=1',
                         '--disable-extensions', '--disable-background-networking'):
            options.add_argument(argument)
        options.add_argument('--user-data-dir=' + profile)
        options.binary_location = '/usr/bin/chromium'
        options.page_load_strategy = page_load_strategy
        driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
        driver.set_page_load_timeout(LOAD_SECONDS)
        driver.set_script_timeout(LOAD_SECONDS)
        yield driver
    finally:
        if driver is not None:
            driver.quit()
        shutil.rmtree(profile, ignore_errors=True)


# The game each sample_runtime runs, by its work folder.
_runtimes = {}


def end_game(work):
    """Ends the game of sample_runtime's `work` folder as a player's window close
    would (SIGTERM), and waits for it."""
    runtime = _runtimes[work]
    runtime.terminate()
    runtime.wait(timeout=WAIT_SECONDS)


@contextlib.contextmanager
def sample_runtime(zornarun, debug_game, prefix, extra_args=(), prepare=None):
    """Runs a copy of the sample's debug copy headless; yields (menu url, work folder).

    The run has its own runtime folder (the sample's single-instance lock lives
    there) and its own settings; everything goes with it. `prepare(work)`, when
    given, runs first and answers more arguments (a fake IDE's socket).
    """
    import os
    import re
    import subprocess
    work = tempfile.mkdtemp(prefix=prefix)
    game = os.path.join(work, 'game')
    shutil.copytree(debug_game, game)
    runtime_dir = os.path.join(work, 'runtime')
    os.mkdir(runtime_dir, 0o700)
    env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, 'config'),
               XDG_RUNTIME_DIR=runtime_dir, SDL_AUDIODRIVER='dummy')
    log = open(os.path.join(work, 'run.log'), 'w+')
    args = list(extra_args) + (list(prepare(work)) if prepare else [])
    runtime = subprocess.Popen([zornarun, '--headless', '--game', game] + args,
                               stdout=log, stderr=subprocess.STDOUT, env=env)
    _runtimes[work] = runtime
    try:
        url = None
        end = time.monotonic() + WAIT_SECONDS
        while url is None and time.monotonic() < end and runtime.poll() is None:
            log.seek(0)
            found = re.search(r'debugger at (http://127\.0\.0\.1:\d+/\?token=[0-9a-f]+)', log.read())
            url = found.group(1) if found else None
            time.sleep(0.1)
        if url is None:
            log.seek(0)
            raise RuntimeError('the runtime gave no debugger address:\n' + log.read())
        yield url, work
    finally:
        if failures:
            log.seek(0)
            print('the runtime said:\n' + log.read()[-3000:])
        runtime.terminate()
        try:
            runtime.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            runtime.kill()
        log.close()
        _runtimes.pop(work, None)
        shutil.rmtree(work, ignore_errors=True)


# The row under the pointer, over any selection, in every list of rows.
HOVER_ROW = '#ffe6e6'
# The colour that covers most of row i of a list, over the right part of the row
# (clear of most of its text), and the pixel of the row farthest from it: its ink.
ROW_LOOK = '''((name, i) => {
    const v = zkit.view(name), r = window.devicePixelRatio || 1, line = %d;
    const w = Math.min(48, v.canvas.clientWidth);
    const hex = (d, k) => "#" + [d[k], d[k + 1], d[k + 2]]
      .map((c) => c.toString(16).padStart(2, "0")).join("");
    const g = v.canvas.getContext("2d");
    const band = (x, width) => g.getImageData(x, Math.round(i * line * r), width,
      Math.round((line - 1) * r)).data;
    const strip = band(Math.round((v.canvas.clientWidth - w) * r), Math.round(w * r));
    const counts = new Map();
    let bg = 0;
    for (let k = 0; k < strip.length; k += 4) {
      const n = (counts.get(hex(strip, k)) || 0) + 1;
      counts.set(hex(strip, k), n);
      if (n > counts.get(hex(strip, bg))) bg = k;
    }
    const all = band(0, v.canvas.width);
    const away = (k) => Math.abs(all[k] - strip[bg]) + Math.abs(all[k + 1] - strip[bg + 1]) +
      Math.abs(all[k + 2] - strip[bg + 2]);
    let ink = 0;
    for (let k = 0; k < all.length; k += 4) if (away(k) > away(ink)) ink = k;
    return [hex(strip, bg), hex(all, ink)]; })'''


def contrast(a, b):
    """The contrast ratio of two "#rrggbb" colours, as text against its background."""
    def luminance(colour):
        channels = [int(colour[k:k + 2], 16) / 255 for k in (1, 3, 5)]
        linear = [c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4 for c in channels]
        return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2]
    high, low = sorted((luminance(a), luminance(b)), reverse=True)
    return (high + 0.05) / (low + 0.05)


def line_height(driver):
    return (state(driver).get('font_size') or 16) + 1


def point_at_row(driver, pane, index):
    """Moves the mouse over the `index`-th row in sight of a grid pane."""
    canvas = driver.execute_script('return zkit.view(arguments[0]).canvas', pane)
    box = driver.execute_script('const b = arguments[0].getBoundingClientRect();'
                                'return [b.width, b.height];', canvas)
    ActionChains(driver).move_to_element_with_offset(
        canvas, int(40 - box[0] / 2), int((index + 0.5) * line_height(driver) - box[1] / 2)).perform()


# The rows a list holds, by the first word of each (a number, a label: what stays while
# the rest of a live row changes), and where it stands.
ROW_KEYS = ('(() => { const s = zkit.state().panes[%s]; return JSON.stringify([s.first,'
            ' s.rows.map((r) => String(typeof r === "string" ? r : r.text).trim()'
            '.split(/\\s+/)[0])]); })()')
# A live game's list may change under a click (the sample's sprites come and go): the
# click is made again on the list as it then stands, a few times at most.
ROW_SELECTION_TRIES = 5


def check_row_selection(driver, pane, selected, chosen=None):
    """A row of list `pane` (`chosen`, else the first plain one in sight) clicked and
    under the pointer shows the hover colour; the pointer on another row, the chosen
    row shows `selected`, its text readable on it."""
    look = '%s(%s, %%d)' % (ROW_LOOK % line_height(driver), json.dumps(pane))
    keys = ROW_KEYS % json.dumps(pane)
    given = chosen
    for attempt in range(ROW_SELECTION_TRIES):
        held = driver.execute_script('return ' + keys)
        # The answer of a wait below when the list has moved meanwhile.
        unmoved = '%s !== %s ? "moved" : ' % (keys, json.dumps(held))
        in_sight = driver.execute_script('return zkit.view(arguments[0]).gridRows()', pane)
        rows = state(driver)['panes'][pane]['rows'][:in_sight]
        plain = [i for i, r in enumerate(rows)
                 if not (isinstance(r, dict) and (r.get('marked') or r.get('greyed')))]
        chosen = given if given is not None else plain[0] if plain else None
        others = [i for i in plain if i != chosen]
        if attempt == 0 or chosen is None or not others:
            check('%s: two plain rows in sight' % pane, chosen is not None and others, rows)
        if chosen is None or not others:
            return
        other = others[0]
        point_at_row(driver, pane, chosen)
        ActionChains(driver).click().perform()
        drawn = wait_for(driver, '(() => { const s = zkit.state().panes[%s];'
                         ' return %s(s.selected === s.first + %d && %s[0] === "%s"); })()'
                         % (json.dumps(pane), unmoved, chosen, look % chosen, HOVER_ROW),
                         'chosen row hovered')
        if drawn == 'moved':
            continue
        check('%s: the chosen row under the pointer shows the hover colour' % pane, drawn,
              (driver.execute_script('return ' + look % chosen),
               state(driver)['panes'][pane]['selected'], held))
        point_at_row(driver, pane, other)
        moved = wait_for(driver, '%s(%s[0] === "%s" && %s[0] === "%s")'
                         % (unmoved, look % other, HOVER_ROW, look % chosen, selected),
                         'pointer moved on')
        if moved == 'moved':
            continue
        shown = driver.execute_script('return [%s, %s]' % (look % chosen, look % other))
        check('%s: with the pointer on another row, the chosen row shows %s' % (pane, selected),
              moved, shown)
        check('%s: its text stays readable on it' % pane, contrast(*shown[0]) >= 4.5, shown)
        return
    check('%s: the list holds still for a click' % pane, False,
          'it moved under %d clicks' % ROW_SELECTION_TRIES)


# Every kind of control the kit draws for the mouse, found by its own class names.
CONTROLS = [
    ('menu', '.zk-menubar > button'),
    ('tool', '.zk-toolbar > button'),
    ('tab', '.zk-tab'),
    ('check box', '.zk-check input'),
    ('edit field', '.zk-edit input'),
    ('caption', '.zk-head > div'),
    ('split bar', '.zk-bar'),
    ('open button', '.zk-closed button'),
]
MENU_ITEM = '.zk-popup > div:not(.zk-sep)'

# Why the mouse cannot reach control arguments[0], or '' when it can: the middle of
# its box must lie inside the window and inside every box around it that cuts off what
# overflows, and a click there must land on the control itself.
_OUT_OF_REACH = '''
    const e = arguments[0], b = e.getBoundingClientRect();
    const x = b.left + b.width / 2, y = b.top + b.height / 2;
    const at = "(" + Math.round(x) + ", " + Math.round(y) + ")";
    if (!(b.width > 0 && b.height > 0)) return "no size";
    if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight)
      return "middle " + at + " outside the window " + innerWidth + "x" + innerHeight;
    for (let a = e.parentElement; a; a = a.parentElement) {
      const s = getComputedStyle(a);
      if (s.overflowX === "visible" && s.overflowY === "visible") continue;
      const c = a.getBoundingClientRect();
      if (x < c.left || x >= c.right || y < c.top || y >= c.bottom)
        return "middle " + at + " cut off by ." + a.className.split(" ").join(".");
    }
    const hit = document.elementFromPoint(x, y);
    if (!hit || !(hit === e || e.contains(hit)))
      return "a click at " + at + " lands on " + (hit ? hit.tagName + "." + hit.className : "nothing");
    return "";'''

# A list's caption is brought into sight as a user would: with the list's sideways
# bar, which scrolls its captions with its rows. Calls back when drawn there.
_SCROLL_TO_CAPTION = '''
    const e = arguments[0], done = arguments[arguments.length - 1];
    const pane = e.closest(".zk-pane"), bar = pane && pane.querySelector(".zk-hbar");
    const head = e.parentElement;
    if (!bar || bar.style.display === "none") return done(false);
    const b = e.getBoundingClientRect(), h = head.getBoundingClientRect();
    bar.scrollLeft += (b.left + b.width / 2) - (h.left + h.width / 2);
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)));'''


def _label(driver, element):
    return driver.execute_script(
        'const e = arguments[0]; return (e.title || e.textContent || e.className).trim()'
        '.slice(0, 40)', element)


def out_of_reach(driver):
    """Every control of the page now shown that the mouse cannot reach, as
    (kind, label, why): each kind of control, the items of every menu of the bar, and
    a list's captions after its sideways bar has brought them into sight. Bar buttons
    must also take the pointer itself."""
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    missed = []
    for kind, selector in CONTROLS:
        for element in driver.find_elements(By.CSS_SELECTOR, '.zk-frame ' + selector):
            if not driver.execute_script('return arguments[0].getClientRects().length > 0',
                                         element):
                continue  # not laid out: the kit shows nothing there
            why = driver.execute_script(_OUT_OF_REACH, element)
            # A busy machine's page may not have fitted its last state yet (a list's
            # sideways bar still to come, a scroll taken back by a late redraw): a
            # control is out of reach only when it stays so until the time runs out, a
            # caption brought into sight again at each look.
            end = time.monotonic() + WAIT_SECONDS
            while why and time.monotonic() < end:
                if kind != 'caption' or \
                        not driver.execute_async_script(_SCROLL_TO_CAPTION, element):
                    time.sleep(0.05)
                why = driver.execute_script(_OUT_OF_REACH, element)
            if not why and kind in ('menu', 'tool'):
                try:
                    ActionChains(driver).move_to_element(element).perform()
                    if not driver.execute_script('return arguments[0].matches(":hover")', element):
                        why = 'the pointer moved onto it is not over it'
                except WebDriverException as e:
                    why = 'the pointer cannot get there: ' + e.msg.splitlines()[0]
            if why:
                missed.append((kind, _label(driver, element), why))
    menus = driver.find_elements(By.CSS_SELECTOR, '.zk-frame .zk-menubar > button:not(.zk-close)')
    for menu in menus:
        name = _label(driver, menu)
        if any(m[0] == 'menu' and m[1] == name for m in missed):
            continue
        menu.click()
        if not wait_for(driver, 'document.querySelector(".zk-popup") !== null', 'menu ' + name):
            missed.append(('menu', name, 'no menu opened'))
            continue
        for item in driver.find_elements(By.CSS_SELECTOR, MENU_ITEM):
            why = driver.execute_script(_OUT_OF_REACH, item)
            if why:
                missed.append(('menu item', name + ' > ' + _label(driver, item), why))
        ActionChains(driver).send_keys(Keys.ESCAPE).perform()
        wait_for(driver, 'document.querySelector(".zk-popup") === null', 'menu closed')
    return missed


def controls_shown(driver):
    """How many controls of each kind the page shows."""
    return {kind: driver.execute_script(
        'return [...document.querySelectorAll(arguments[0])]'
        '.filter((e) => e.getClientRects().length > 0).length', '.zk-frame ' + selector)
        for kind, selector in CONTROLS}


class DemoServer:
    """The kit demo window's server (kit_demo_server), told on its input what a game's
    end does to it."""

    def __init__(self, program, config):
        import os
        import subprocess
        self.process = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True, env=dict(os.environ, XDG_CONFIG_HOME=config))
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith('http://127.0.0.1:'):
            self.end()
            raise RuntimeError('the demo server gave no loopback URL: ' + repr(self.url))

    def say(self, line):
        """"hold" (requests wait: its main thread is busy ending the game), "step" (those
        waiting are answered once), "serve" (it serves again)."""
        self.process.stdin.write(line + '\n')
        self.process.stdin.flush()

    def waiting(self):
        """How many requests wait for its main thread."""
        self.say('waiting')
        return int(self.process.stdout.readline())

    def wait_for_requests(self, count):
        """Waits until at least `count` requests wait for its main thread; whether they
        came."""
        end = time.monotonic() + WAIT_SECONDS
        while self.waiting() < count:
            if time.monotonic() >= end:
                return False
            time.sleep(0.01)
        return True

    def stop_server(self):
        """Stops its server as a game's end does; the moment (as time.time()) the stop
        began."""
        self.say('stop')
        return int(self.process.stdout.readline().split()[1]) / 1000  # "stopped MS"

    def hold_stop(self):
        """Stops its server as a game's end does, holding the stop once its queue has
        closed (what waited is told the game has ended; the listener still serves)
        until go_on."""
        self.say('stop held')
        return self.process.stdout.readline().strip() == 'closed'

    def go_on(self):
        """Lets a held stop end."""
        self.say('go')
        return self.process.stdout.readline().startswith('stopped ')

    def end(self):
        """Ends it, its server with it."""
        import subprocess
        if not self.process.stdin.closed:
            self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
