"""The source debugger's page in headless Chromium, on the sample game's debug copy
run headless by zornarun, with a fake IDE listening on its socket.

Then a small game that runs by turns in two places far apart in its source.

Usage: source_debugger_page_test.py ZORNARUN DEBUG_GAME_FOLDER ZORNA_TOOL [SCREENSHOT.png]
"""
import os
import re
import shutil
import socket
import struct
import sys
import tempfile
import threading
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
from game_run import make_game  # noqa: E402
from page_browser import (WAIT_SECONDS, chromium, check, failures, open_page, sample_runtime,
                          state, wait_for)

SAMPLE_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..',
                             'samples', 'main.zasm')
TITLE = '\uff83\uff9e\uff8a\uff9e\uff6f\uff76\uff9e - ZornaRun'  # ﾃﾞﾊﾞｯｶﾞ - ZornaRun
PAUSE = '\u4e00\u6642\u505c\u6b62'  # 一時停止
RESUME = '\u518d\u958b'  # 再開
TOGGLE = ('\uff8c\uff9e\uff9a\uff70\uff78\uff8e\uff9f\uff72\uff9d\uff84\u306e'
          '\u633f\u5165/\u524a\u9664')  # ﾌﾞﾚｰｸﾎﾟｲﾝﾄの挿入/削除
DELETE_ALL = ('\u5168\u3066\u306e\uff8c\uff9e\uff9a\uff70\uff78\uff8e\uff9f\uff72'
              '\uff9d\uff84\u306e\u524a\u9664')  # 全てのﾌﾞﾚｰｸﾎﾟｲﾝﾄの削除


class FakeIde:
    """Takes the runtime's framed messages: length, message, wParam, then the text."""

    def __init__(self, path):
        self.messages = []
        self.server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.server.bind(path)
        self.server.listen(4)
        self.server.settimeout(0.2)
        self.running = True
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while self.running:
            try:
                peer, _ = self.server.accept()
            except OSError:
                continue
            peer.settimeout(0.2)
            data = b''
            while self.running:
                try:
                    chunk = peer.recv(4096)
                except socket.timeout:
                    continue
                except OSError:
                    break
                if not chunk:
                    break
                data += chunk
                while len(data) >= 12:
                    length, message, wparam = struct.unpack('<III', data[:12])
                    if len(data) < 12 + length:
                        break
                    self.messages.append((message, wparam, data[12:12 + length]))
                    data = data[12 + length:]
            peer.close()

    def close(self):
        self.running = False
        self.thread.join(timeout=2)
        self.server.close()


def tool_button(driver, tip):
    for button in driver.find_elements(By.CSS_SELECTOR, '.zk-tool'):
        if button.get_attribute('title') == tip:
            return button
    return None


def menu_command(driver, group_index, text):
    """Opens a menu of the bar and chooses its item by its text."""
    driver.find_elements(By.CSS_SELECTOR, '.zk-menu')[group_index].click()
    for row in driver.find_elements(By.CSS_SELECTOR, '.zk-popup > div'):
        # The access key shows underlined, without its "&".
        if row.text == text.replace('&', ''):
            row.click()
            return True
    return False


def tool_states(driver):
    return {t.get_attribute('title'): 'zk-disabled' not in t.get_attribute('class')
            for t in driver.find_elements(By.CSS_SELECTOR, '.zk-tool')}


def source_pixel(driver, row):
    """The source canvas's colour in the left margin of `row`, as drawn."""
    return driver.execute_script(
        'const v = zkit.view("source"); const s = zkit.state(); const c = v.canvas;'
        'const r = window.devicePixelRatio || 1; const lh = s.font_size + 1;'
        'const y = (arguments[0] - s.panes.source.first) * lh + lh / 2;'
        'const d = c.getContext("2d").getImageData(Math.round(1 * r),'
        ' Math.round(y * r), 1, 1).data; return [d[0], d[1], d[2]];', row)


def click_source_row(driver, row):
    """Brings `row` into the source view and clicks it with the mouse."""
    first = state(driver)['panes']['source']['first']
    rows = driver.execute_script('return zkit.view("source").gridRows()')
    if not first <= row < first + rows:
        notches = (row - rows // 2 - first) // 3
        driver.execute_script('zkit.post("input", {pane: "source", kind: "wheel", row: %d})'
                              % notches)
        wait_for(driver, '(() => { const s = zkit.state().panes.source;'
                 ' return s.first <= %d && %d < s.first + zkit.view("source").gridRows(); })()'
                 % (row, row), 'row in sight')
    first = state(driver)['panes']['source']['first']
    canvas = driver.execute_script('return zkit.view("source").canvas')
    box = driver.execute_script('const b = arguments[0].getBoundingClientRect();'
                                'return [b.width, b.height];', canvas)
    font = state(driver)['font_size']
    ActionChains(driver).move_to_element_with_offset(
        canvas, int(20 - box[0] / 2), int((row - first) * (font + 1) + 3 - box[1] / 2)).click(
        ).perform()


# The title with the VM's position, its line (1-based) as group 1.
POSITION = (re.escape(TITLE) +
            r' \[IP = 0x[0-9A-F]{8}, File = "main\.zasm"\(0\), Line = (\d+)\]')
STEP = '\uff7d\uff83\uff6f\uff8c\uff9f'  # ｽﾃｯﾌﾟ
RUN_TO_END = '\u95a2\u6570\u7d42\u4e86\u307e\u3067\u5b9f\u884c'  # 関数終了まで実行
# The rows of the source in sight that are marked current, by their line.
CURRENT_ROWS = ('(() => { const s = zkit.state().panes.source; const out = [];'
                ' s.rows.forEach((r, i) => { if (r && r.bg === "#8080ff") out.push(s.first + i); });'
                ' return out; })()')


def function_of(lines, line):
    """The name of the .func the 0-based `line` lies in."""
    for i in range(line, -1, -1):
        if lines[i].startswith('.func '):
            return lines[i].split()[1]
    return None


def first_code_line(lines, name):
    """The 0-based line of the first instruction of function `name`."""
    start = next(i for i, line in enumerate(lines) if line.startswith('.func %s ' % name))
    return next(i for i in range(start + 1, len(lines))
                if lines[i].strip() and not lines[i].lstrip().startswith(('.', ';')))


def shown_position(driver):
    """(line the title names, 0-based; lines marked current in sight; halted)."""
    current = driver.execute_script('return zkit.state()')
    found = re.fullmatch(POSITION, current['title'])
    marked = driver.execute_script('return ' + CURRENT_ROWS)
    return (int(found.group(1)) - 1 if found else None), marked, current['halted']


def check_running(driver, target, lines):
    """While the game runs: the title names where it is (in NextFrame, where it lets the
    pages in) and the view shows that line marked; a breakpoint set by a click stops it
    there."""
    wait_for(driver, 'zkit.state().halted === false', 'running')
    states = tool_states(driver)
    running_tools = {PAUSE, TOGGLE, DELETE_ALL}
    check('running tools', all(v == (k in running_tools) for k, v in states.items()) and
          len(states) == 9, states)
    title = wait_for(driver, 'zkit.state().halted === false && zkit.state().title.endsWith("]")'
                     ' && zkit.state().title', 'running position')
    found = re.fullmatch(POSITION, title or '')
    check('the title names the position while running', found, title)
    line = int(found.group(1)) - 1 if found else -1
    check('the position is where the frame lets the pages in',
          0 <= line < len(lines) and function_of(lines, line) == 'NextFrame', (line, title))
    marked = wait_for(driver, '(() => { const m = %s; return m.length && m; })()' % CURRENT_ROWS,
                      'current line in sight')
    check('its line is marked in sight while running', marked == [line], (marked, line))

    click_source_row(driver, target)
    clicked = wait_for(driver, 'zkit.state().clickedLine === %d && zkit.state().status[1] === '
                       '"%d\u884c"' % (target, target + 1), 'clicked while running')
    check('a click while running picks the line', clicked,
          (state(driver)['clickedLine'], state(driver)['status']))
    tool_button(driver, TOGGLE).click()
    entry = '\u25cb main.zasm(%d)' % (target + 1)
    listed = wait_for(driver, 'zkit.state().panes.breakpoints.rows[0] === "%s"' % entry,
                      'breakpoint listed')
    check('breakpoint set while running', listed, state(driver)['panes']['breakpoints'])
    hit = wait_for(driver, 'zkit.state().halted && zkit.state().title.endsWith("Line = %d]")'
                   % (target + 1), 'breakpoint hit')
    check('a breakpoint set while running stops the game there', hit, state(driver)['title'])


def check_step_into(driver, lines):
    """Halted at a function call, a single step goes into the function: the title names
    its first line and the view shows it marked."""
    call = next(i for i, line in enumerate(lines) if line.strip() == 'CALLFUNC GUIInput')
    entry_line = first_code_line(lines, 'GUIInput')
    click_source_row(driver, call)
    wait_for(driver, 'zkit.state().clickedLine === %d' % call, 'call line')
    tool_button(driver, TOGGLE).click()
    wait_for(driver, 'zkit.state().panes.breakpoints.rows.length === 2', 'call breakpoint')
    tool_button(driver, RESUME).click()
    hit = wait_for(driver, 'zkit.state().halted && zkit.state().title.endsWith("Line = %d]")'
                   % (call + 1), 'at the call')
    check('halted at the call', hit, state(driver)['title'])
    tool_button(driver, STEP).click()
    stepped = wait_for(driver, 'zkit.state().halted && zkit.state().title.endsWith("Line = %d]")'
                       ' && (() => { const m = %s; return m.length === 1 && m[0] === %d; })()'
                       % (entry_line + 1, CURRENT_ROWS, entry_line), 'stepped in')
    check('a step into a function shows its first line marked in the view', stepped,
          (state(driver)['title'], driver.execute_script('return ' + CURRENT_ROWS),
           state(driver)['panes']['source']['first']))
    stack = state(driver)['panes']['stack']['rows']
    check('the stack ends in the function stepped into', stack[-1:] == ['GUIInput'], stack)
    # The call's breakpoint goes again; the first one stays.
    click_source_row(driver, call)
    wait_for(driver, 'zkit.state().clickedLine === %d' % call, 'call line again')
    tool_button(driver, TOGGLE).click()
    gone = wait_for(driver, 'zkit.state().panes.breakpoints.rows.length === 1', 'call breakpoint gone')
    check('the call breakpoint removed', gone, state(driver)['panes']['breakpoints'])


def check_moving(driver, lines):
    """Run to the end of a function whose frames take seconds, stepping every
    instruction: the title names where the script is, the view shows that line marked,
    and the stop at the function's end is shown."""
    transition = next(i for i, line in enumerate(lines)
                      if line.strip() == 'CALLFUNC Transition' and
                      function_of(lines, i) == 'Round')
    returns = {i + 1 for i, line in enumerate(lines)
               if line.strip() == 'CALLFUNC Round' and function_of(lines, i) == 'main'}
    click_source_row(driver, transition)
    wait_for(driver, 'zkit.state().clickedLine === %d' % transition, 'transition line')
    tool_button(driver, TOGGLE).click()
    hit = wait_for(driver, 'zkit.state().halted && zkit.state().title.endsWith("Line = %d]")'
                   % (transition + 1), 'in Round')
    check('halted in Round', hit, state(driver)['title'])
    tool_button(driver, DELETE_ALL).click()
    wait_for(driver, 'zkit.state().panes.breakpoints.rows.length === 0', 'breakpoints gone')
    tool_button(driver, RUN_TO_END).click()
    seen = set()
    followed = 0
    end = time.monotonic() + WAIT_SECONDS * 2
    while time.monotonic() < end:
        line, marked, halted = shown_position(driver)
        if halted and line in returns:
            break
        if not halted and line is not None:
            seen.add(line)
            followed += marked == [line]
        time.sleep(0.05)
    line, marked, halted = shown_position(driver)
    check('while it runs the title names where it is', len(seen) >= 1, sorted(seen))
    check('while it runs the view shows the line marked', followed > 0, (followed, sorted(seen)))
    check('the run ends back in main, shown', halted and line in returns and marked == [line],
          (line, marked, halted, sorted(returns)))
    tool_button(driver, RESUME).click()
    check('resumed again', wait_for(driver, 'zkit.state().halted === false', 'resume'))


def check_source_windows(driver, target):
    # A second breakpoint above the current line: both marks on screen.
    above = target - 3
    driver.execute_script('zkit.post("input", {pane: "source", kind: "click", row: %d})' % above)
    wait_for(driver, 'zkit.state().clickedLine === %d' % above, 'second line')
    tool_button(driver, '\uff8c\uff9e\uff9a\uff70\uff78\uff8e\uff9f\uff72\uff9d\uff84\u306e'
                        '\u633f\u5165/\u524a\u9664').click()
    second = wait_for(driver, 'zkit.state().panes.breakpoints.rows.length === 2 && '
                      'zkit.state().panes.breakpoints.rows[1]', 'second breakpoint')
    marked = int(re.search(r'\((\d+)\)$', second or '(0)').group(1)) - 1
    wait_for(driver, '(() => { const s = zkit.state().panes.source; '
             'const r = s.rows[%d - s.first]; return r && r.bg === "#800000"; })()' % marked,
             'breakpoint row')
    # Drawn with the state that marks it.
    end = time.monotonic() + WAIT_SECONDS
    while source_pixel(driver, marked) != [128, 0, 0] and time.monotonic() < end:
        time.sleep(0.05)
    check('breakpoint row drawn (128, 0, 0)', source_pixel(driver, marked) == [128, 0, 0],
          source_pixel(driver, marked))
    check('current line drawn (128, 128, 255)', source_pixel(driver, target) == [128, 128, 255],
          source_pixel(driver, target))

    # Hovering a global shows its live value in a balloon.
    underlines = state(driver)['panes']['source'].get('underlines', [])
    found = None
    for row, col, _ in underlines:
        text = driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            'zkit.post("input", {pane: "source", kind: "hover", row: %d, col: %d}).then('
            '() => done(zkit.state().balloon && zkit.state().balloon.text), () => done(null));'
            % (row, col))
        if text and text.startswith('\uff78\uff9e\uff9b\uff70\uff8a\uff9e\uff99 '):
            found = (row, col, text)
            break
    check('a global token on screen', found is not None, underlines)
    if found:
        row, col, text = found
        check('global balloon text', re.fullmatch(r'\S+ (int|string|float|bool) \w+ = .+', text)
              is not None, text)
        driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            'zkit.post("input", {pane: "source", kind: "hover", row: -5, col: 0}).then(done, done);')
        canvas = driver.execute_script('return zkit.view("source").canvas')
        box = driver.execute_script('const b = arguments[0].getBoundingClientRect();'
                                    'return [b.width, b.height];', canvas)
        font = state(driver)['font_size']
        first = state(driver)['panes']['source']['first']
        ActionChains(driver).move_to_element_with_offset(
            canvas, int(4 + (col + 0.5) * font / 2 - box[0] / 2),
            int((row - first + 0.5) * (font + 1) - box[1] / 2)).perform()
        shown = wait_for(driver, '(() => { const b = document.querySelector(".zk-balloon"); '
                         'return b && b.textContent; })()', 'balloon shown')
        check('hover shows the live value', shown == text, shown)

    # Double-clicking a function in the tree marks its definition line.
    driver.find_elements(By.CSS_SELECTOR, '.zk-tab')[1].click()
    rows = wait_for(driver, 'zkit.view("functions") && zkit.state().panes.functions.rows.length '
                    '&& zkit.state().panes.functions.rows', 'function tree')
    index = next((i for i, r in enumerate(rows or []) if r['text'].startswith('NextFrame(')), -1)
    check('NextFrame in the tree', index >= 0, rows)
    icons = driver.execute_script(
        'return zkit.cells("functions", arguments[0]).filter(c => typeof c.icon === "number")'
        '.map(c => c.icon)', index)
    check('a function row shows the function icon', icons == [6], icons)
    tree = driver.execute_script('return zkit.view("functions").canvas')
    box = driver.execute_script('const b = arguments[0].getBoundingClientRect();'
                                'return [b.width, b.height];', tree)
    font = state(driver)['font_size']
    ActionChains(driver).move_to_element_with_offset(
        tree, int(30 - box[0] / 2), int((index + 0.5) * (font + 1) - box[1] / 2)).double_click(
        ).perform()
    with open(SAMPLE_SOURCE, encoding='utf-8') as source:
        definition = next(i for i, line in enumerate(source.read().split('\n'))
                          if line.startswith('.func NextFrame'))
    listed = wait_for(driver, 'zkit.state().listLine === %d' % definition, 'list line')
    row = wait_for(driver, '(() => { const s = zkit.state().panes.source; '
                   'const r = s.rows[%d - s.first]; return r && r.bg; })()' % definition,
                   'list row')
    check('function definition shown', listed and row == '#c0c0ff', (state(driver)['listLine'], row))


def check_long_line(driver, lines):
    """The widest line of the source scrolls into view sideways."""
    longest = max(range(len(lines)), key=lambda i: len(lines[i]))
    click_source_row(driver, longest)
    bar = wait_for(driver, 'zkit.view("source").hbar.style.display !== "none"', 'sideways bar')
    check('a sideways bar under the source', bar, state(driver)['panes']['source'].get('width'))
    half = state(driver)['font_size'] / 2
    cell = ('(() => { const s = zkit.state().panes.source;'
            ' const c = zkit.cells("source", %d - s.first); return c[c.length - 1]; })()' % longest)
    in_sight = ('(() => { const v = zkit.view("source"); const c = %s;'
                ' const x = 4 - v.scrollX + c.col * %s;'
                ' return c && x >= 0 && x <= v.canvas.clientWidth; })()' % (cell, half))
    check('the long line ends out of sight', not driver.execute_script('return ' + in_sight))
    driver.execute_script('zkit.view("source").scrollTo(1e9)')
    check('scrolled, its end comes into sight', wait_for(driver, in_sight, 'end in sight'),
          driver.execute_script('return [zkit.view("source").scrollX, %s]' % cell))
    driver.execute_script('zkit.view("source").scrollTo(0)')


def check_tab_width(driver, work):
    """The tab strip keeps the width its border was dragged to, closed and opened again."""
    start = driver.execute_script('return zkit.split("split1").size()')
    check('the tab strip starts at 160 px', start == 160, start)
    bar = driver.execute_script('return zkit.split("split1").bar')
    ActionChains(driver).move_to_element(bar).click_and_hold().move_by_offset(77, 0).release(
        ).perform()
    moved = wait_for(driver, 'zkit.state().layout.at !== %d && zkit.state().layout.at' % start,
                     'dragged')
    check('the drag reaches the window', moved and moved == driver.execute_script(
        'return zkit.split("split1").size()'), moved)
    menu_command(driver, 0, '\u9589\u3058\u308b(&C)')  # 閉じる(&C)
    wait_for(driver, '!zkit.state().open', 'closed')
    settings = os.path.join(work, 'config', 'zornarun', 'registry.txt')
    kept = ''
    if os.path.exists(settings):
        with open(settings, encoding='utf-8') as f:
            kept = f.read()
    check('the tab width kept', moved and '"TabWndWidth"=dword:%08x' % moved in kept, kept)
    driver.execute_script('zkit.post("open")')
    back = wait_for(driver, 'zkit.state().open && zkit.split("split1") &&'
                    ' zkit.split("split1").size() === %d' % (moved or 0), 'opened again')
    check('opened again at the kept width', back,
          driver.execute_script('return zkit.split("split1") && zkit.split("split1").size()'))


def run(driver, url, work, ide, screenshot):
    open_page(driver, url)
    first = state(driver)
    check('page open', first['open'] is True and first['title'].startswith(TITLE), first['title'])
    check('menu bar', [g['text'] for g in first['menus']] ==
          ['\uff8c\uff67\uff72\uff99(&F)', 'VM(&V)',
           '\uff8c\uff9e\uff9a\uff72\uff78\uff8e\uff9f\uff72\uff9d\uff84(&B)', '\u8868\u793a(&V)'],
          first['menus'])
    check('tabs', first['panes']['tabs']['rows'] ==
          ['\uff8c\uff67\uff72\uff99', '\u95a2\u6570', '\uff92\uff7f\uff6f\uff84\uff9e',
           '\u95a2\u6570\uff7d\uff80\uff6f\uff78'], first['panes']['tabs']['rows'])
    check('nine tools', len(first['toolbar']) == 11 and
          sum(1 for t in first['toolbar'] if t.get('text') == '-') == 2, first['toolbar'])

    # The line every frame runs.
    with open(SAMPLE_SOURCE, encoding='utf-8') as source:
        lines = source.read().split('\n')
    target = next(i for i, line in enumerate(lines) if 'kMaxFrames: the show twice' in line)
    check_running(driver, target, lines)
    check_step_into(driver, lines)
    wait_for(driver, '!zkit.view("source") || zkit.state().panes.source.count > 0', 'source')
    states = tool_states(driver)
    check('halted tools', states.get('\u4e00\u6642\u505c\u6b62') is False and
          all(v for k, v in states.items() if k != '\u4e00\u6642\u505c\u6b62'), states)
    title = state(driver)['title']
    check('stop title', re.fullmatch(
        re.escape(TITLE) + r' \[IP = 0x[0-9A-F]{8}, File = "main\.zasm"\(0\), Line = \d+\]',
        title) is not None, title)

    # A click on a source line while halted names it in the status bar.
    canvas = driver.execute_script('return zkit.view("source").canvas')
    box = driver.execute_script('const b = arguments[0].getBoundingClientRect();'
                                'return [b.width, b.height];', canvas)
    font = state(driver)['font_size']
    ActionChains(driver).move_to_element_with_offset(
        canvas, int(20 - box[0] / 2), int(2 * (font + 1) + 3 - box[1] / 2)).click().perform()
    shown_first = state(driver)['panes']['source']['first']
    clicked = wait_for(driver, 'zkit.state().status[1] === "%d\u884c"' % (shown_first + 3),
                       'clicked line')
    check('clicked line in the status', clicked, state(driver)['status'])

    # Resumed, the game comes back to the breakpoint.
    # (The run from inside GUIInput to the breakpoint is too short to see.)
    tool_button(driver, RESUME).click()
    hit = wait_for(driver, 'zkit.state().halted && zkit.state().title.endsWith("Line = %d]")'
                   % (target + 1), 'breakpoint hit')
    check('halts at the breakpoint again', hit, state(driver)['title'])
    row = wait_for(driver, '(() => { const s = zkit.state().panes.source; '
                   'const r = s.rows[%d - s.first]; return r && r.bg; })()' % target, 'current')
    check('current line marked', row == '#8080ff', row)
    check_source_windows(driver, target)
    driver.save_screenshot(screenshot)

    # The function stack ends with the function the VM stopped in.
    driver.find_elements(By.CSS_SELECTOR, '.zk-tab')[3].click()
    stack = wait_for(driver, '(() => { const r = zkit.state().panes.stack.rows; '
                     'return r.length && r[r.length - 1]; })()', 'stack')
    check('stack ends in NextFrame', stack == 'NextFrame', state(driver)['panes']['stack'])

    # Font sizes: the radio mark follows and the size is kept.
    settings = os.path.join(work, 'config', 'zornarun', 'registry.txt')
    for text, size in (('\u5927(&B)', 20), ('\u5c0f(&S)', 12), ('\u4e2d(&N)', 16)):
        menu_command(driver, 3, text)
        applied = wait_for(driver, 'zkit.state().font_size === %d' % size, 'font %d' % size)
        kept = ''
        if os.path.exists(settings):
            with open(settings, encoding='utf-8') as f:
                kept = f.read()
        check('font size %d' % size, applied and '"FontSize"=dword:%08x' % size in kept, kept)

    # Export through the folder chooser.
    out = os.path.join(work, 'export', 'sub')
    os.makedirs(os.path.dirname(out))
    menu_command(driver, 0, '\uff7f\uff70\uff7d\uff7a\uff70\uff84\uff9e\u3092\u51fa\u529b(&S)')
    wait_for(driver, 'zkit.state().dialog && zkit.state().dialog.kind === "folder"', 'chooser')
    driver.execute_script('zkit.post("dialog", {button: 1, text: arguments[0]})', out)
    done = wait_for(driver, 'zkit.state().dialog && zkit.state().dialog.texts[0]', 'export box')
    check('export', done == '\u30bd\u30fc\u30b9\u30b3\u30fc\u30c9\u3092\u51fa\u529b\u3057'
          '\u307e\u3057\u305f' and os.path.isfile(os.path.join(out, 'main.zasm')), done)
    driver.execute_script('zkit.post("dialog", {button: 1})')
    wait_for(driver, '!document.querySelector(".zk-overlay")', 'export box closed')

    # The file list's popup opens the file in the IDE.
    driver.find_elements(By.CSS_SELECTOR, '.zk-tab')[0].click()
    wait_for(driver, 'zkit.view("files") && zkit.state().panes.files.rows.length', 'files')
    reply = driver.execute_async_script(
        'const done = arguments[arguments.length - 1];'
        'fetch("/api/dpanalysis/input?" + new URLSearchParams({pane: "files", kind: "rclick", '
        'row: 0, col: 0, token: document.body.dataset.token}), {method: "POST"})'
        '.then(r => r.json()).then(done, () => done(null));')
    offered = reply and [i.get('id') for i in reply.get('popup', {}).get('items', [])]
    check('file popup', offered == [40034, None, 40203], reply)
    driver.execute_script('zkit.post("command", {id: 40203})')
    end = time.monotonic() + WAIT_SECONDS
    while not ide.messages and time.monotonic() < end:
        time.sleep(0.05)
    check('IDE gets the file', (0x401, 0, b'main.zasm') in ide.messages, ide.messages)

    # Everything off, and the game runs on.
    tool_button(driver, '\u5168\u3066\u306e\uff8c\uff9e\uff9a\uff70\uff78\uff8e\uff9f\uff72'
                        '\uff9d\uff84\u306e\u524a\u9664').click()
    tool_button(driver, '\u518d\u958b').click()
    check('resumed', wait_for(driver, 'zkit.state().halted === false', 'resume'))

    check_long_line(driver, lines)
    check_moving(driver, lines)
    check_tab_width(driver, work)


# A script that lets the pages in from two places far apart in its source, a second
# in each by turns, at full speed (no breakpoint, no stepping).
TWO_PLACES = (""".main main
.func Left void
.local int n
    SH_LOCALASSIGN n, 50
leftLoop:
    CALLSYS system.Peek
    PUSH 20
    CALLSYS system.Sleep
    SH_LOCALDEC n
    SH_IF_LOCALREF_GT_IMM n, 0, leftLoop
    RETURN
""" + ''.join('; filler line %d\n' % i for i in range(120)) + """.func Right void
.local int n
    SH_LOCALASSIGN n, 50
rightLoop:
    CALLSYS system.Peek
    PUSH 20
    CALLSYS system.Sleep
    SH_LOCALDEC n
    SH_IF_LOCALREF_GT_IMM n, 0, rightLoop
    RETURN
.func main void
mainLoop:
    CALLFUNC Left
    CALLFUNC Right
    JUMP mainLoop
    RETURN
""")


def check_two_places(driver, url):
    """While the script runs the title names where it is and changes as it moves; the
    view follows it there, with its line marked."""
    open_page(driver, url)
    lines = TWO_PLACES.split('\n')
    seen = {}
    end = time.monotonic() + WAIT_SECONDS * 2
    while time.monotonic() < end and len({f for f, _ in seen.values()}) < 2:
        line, marked, halted = shown_position(driver)
        if not halted and line is not None and marked == [line]:
            seen[line] = (function_of(lines, line), marked)
        time.sleep(0.05)
    places = sorted({f for f, _ in seen.values()})
    check('while it runs the title moves with the script, its line marked in sight',
          places == ['Left', 'Right'], seen)


def main():
    zornarun, debug_game, tool = sys.argv[1], sys.argv[2], sys.argv[3]
    screenshot = sys.argv[4] if len(sys.argv) > 4 else 'source_debugger.png'
    ides = []

    def with_ide(work):
        socket_path = os.path.join(work, 'ide.sock')
        ides.append(FakeIde(socket_path))
        return ['-H=' + socket_path]

    try:
        with sample_runtime(zornarun, debug_game, 'zorna-dpanalysis-', prepare=with_ide) as (
                url, work):
            with chromium() as driver:
                run(driver, url.replace('/?token=', '/dpanalysis/?token='), work, ides[0],
                    screenshot)
    finally:
        for ide in ides:
            ide.close()

    game = tempfile.mkdtemp(prefix='zorna-two-places-')
    try:
        make_game(tool, game, TWO_PLACES, 'TwoPlaces')
        with sample_runtime(zornarun, game, 'zorna-two-places-run-') as (url, _):
            with chromium() as driver:
                check_two_places(driver, url.replace('/?token=', '/dpanalysis/?token='))
    finally:
        shutil.rmtree(game, ignore_errors=True)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
