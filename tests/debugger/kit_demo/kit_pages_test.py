"""The page kit in headless Chromium, against the demo window on 127.0.0.1.

One browser session for every check; each wait is bounded.
Usage: kit_pages_test.py DEMO_SERVER [SCREENSHOT.png]
"""
import contextlib
import shutil
import sys
import tempfile

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page_browser import (DemoServer, check, check_row_selection, chromium, failures, open_page,
                          state, wait_for)

# What a page says once its game has ended: "ゲームは終了しました".
ENDED_TEXT = '\u30b2\u30fc\u30e0\u306f\u7d42\u4e86\u3057\u307e\u3057\u305f'
ENDED_SHOWN = ('(() => { const n = document.querySelector(".zk-frame .zk-ended-note");'
               ' return n !== null && n.offsetHeight > 0; })()')
SELECTED = '#000080'  # the kit's selection colour, when a window names none


def point_at(driver, element, x, y):
    """Moves the mouse to (x, y) of `element`, from its top left corner."""
    box = driver.execute_script('const b = arguments[0].getBoundingClientRect();'
                                'return [b.width, b.height];', element)
    ActionChains(driver).move_to_element_with_offset(
        element, int(x - box[0] / 2), int(y - box[1] / 2)).perform()


def check_hover(driver):
    """The row under the pointer shows the hover colour, also when it is the selected
    row; so does the caption under the pointer, also the highlighted one."""
    check_row_selection(driver, 'log', SELECTED, chosen=1)
    captions = driver.execute_script('return [...zkit.view("log").head.children]'
                                     '.filter(c => c.textContent)')
    look = ('(() => { const s = getComputedStyle(arguments[0]);'
            ' return [s.backgroundColor, s.color]; })()')
    point_at(driver, captions[0], 4, 4)
    check('the highlighted caption under the pointer shows the hover colour',
          driver.execute_script('return ' + look, captions[0]) ==
          ['rgb(220, 220, 220)', 'rgb(0, 0, 0)'], driver.execute_script('return ' + look, captions[0]))
    point_at(driver, captions[1], 4, 4)
    shown = [driver.execute_script('return ' + look, c) for c in captions]
    check('and its own colour once the pointer moves on',
          shown == [['rgb(240, 240, 240)', 'rgb(0, 0, 0)'],
                    ['rgb(220, 220, 220)', 'rgb(255, 255, 255)']], shown)


def check_ended(driver, stop):
    """The game ends under an open page: it keeps its last picture, says that the game
    has ended, and nothing on it can be pressed."""
    stop()
    check('the page sees that the game has ended', wait_for(driver, ENDED_SHOWN, 'ended'))
    note = driver.execute_script('const n = document.querySelector(".zk-frame .zk-ended-note");'
                                 'return n && [n.textContent, n.offsetHeight > 0];')
    check('it says so', note == [ENDED_TEXT, True], note)
    check('in its title too', driver.title.startswith(ENDED_TEXT), driver.title)
    controls = driver.execute_script(
        'return [...document.querySelectorAll(".zk-frame button, .zk-frame input")]'
        '.map(b => [b.textContent, b.disabled, getComputedStyle(b).color])')
    check('every button and field disabled and grey', len(controls) >= 5 and all(
        disabled and colour == 'rgb(128, 128, 128)' for _, disabled, colour in controls), controls)
    check('its last picture stays', driver.execute_script(
        'return zkit.cells("list", 0).length > 0 && zkit.view("list").canvas.clientHeight > 0'))


def check_ended_while_loading(driver, url, stop):
    """The page and its kit arrive, then nothing more does: the page still ends saying
    that the game has ended."""
    driver.execute_cdp_cmd('Network.enable', {})
    driver.execute_cdp_cmd('Network.setBlockedURLs', {'urls': ['*/api/*']})
    try:
        driver.get(url)
        stop()
        ended = wait_for(driver, ENDED_SHOWN, 'ended at load')
        check('a page whose game ends as it loads ends so', ended)
        note = driver.execute_script('const n = document.querySelector(".zk-frame .zk-ended-note");'
                                     'return n && [n.textContent, n.offsetHeight > 0];')
        check('and says so', note == [ENDED_TEXT, True], note)
    finally:
        driver.execute_cdp_cmd('Network.setBlockedURLs', {'urls': []})


def check_sideways(driver, canvas):
    """A line wider than the pane scrolls into view sideways, its header with it."""
    bar = wait_for(driver, 'zkit.view("list").hbar.style.display !== "none"', 'sideways bar')
    check('a sideways bar under wide rows', bar)
    last = driver.execute_script('const c = zkit.cells("list", 2); return c[c.length - 1];')
    check('the wide line laid out', last and last['ch'] == 'D' and last['col'] == 310, last)
    in_sight = ('(() => { const v = zkit.view("list"); const x = 4 - v.scrollX + %d * 8;'
                ' return x >= 0 && x + 8 <= v.canvas.clientWidth; })()' % last['col'])
    check('its end out of sight at first', not driver.execute_script('return ' + in_sight))
    ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(canvas), 3000, 0).perform()
    check('a sideways wheel brings the end into sight', wait_for(driver, in_sight, 'end in sight'),
          driver.execute_script('return zkit.view("list").scrollX'))
    scrolled = driver.execute_script('const v = zkit.view("list");'
                                     'return [v.scrollX, v.head.scrollLeft, v.hbar.scrollLeft];')
    check('rows, header and bar scroll together', scrolled[0] > 0 and
          scrolled[0] == scrolled[1] == scrolled[2], scrolled)
    # The end is drawn where it now stands: ink in its cell.
    ink = driver.execute_script(
        'const v = zkit.view("list"), r = window.devicePixelRatio || 1;'
        'const x = 4 - v.scrollX + arguments[0] * 8;'
        'const d = v.canvas.getContext("2d").getImageData(Math.round(x * r), Math.round(2 * 17 * r),'
        '  Math.round(8 * r), Math.round(16 * r)).data;'
        'let dark = 0; for (let i = 0; i < d.length; i += 4) if (d[i] < 128) ++dark;'
        'return dark;', last['col'])
    check('the end drawn in sight', ink > 0, ink)
    # A click there names the cell it shows.
    origin = driver.execute_script('const b = arguments[0].getBoundingClientRect();'
                                   'return [b.width / 2, b.height / 2];', canvas)
    x = driver.execute_script('return 4 - zkit.view("list").scrollX + arguments[0] * 8 + 3',
                              last['col'])
    ActionChains(driver).move_to_element_with_offset(canvas, int(x - origin[0]),
                                                     int(2 * 17 + 8 - origin[1])).click().perform()
    clicked = wait_for(driver, 'zkit.state().status[1] === "list click 2,%d"' % last['col'],
                       'click after scrolling')
    check('a click after scrolling names the cell shown', clicked, state(driver)['status'])
    driver.execute_script('zkit.view("list").scrollTo(0)')
    check('back to the left', wait_for(driver, 'zkit.view("list").scrollX === 0', 'left'))


def run(driver, url, screenshot):
    open_page(driver, url)
    check('page open', state(driver)['open'] is True)
    check_hover(driver)

    # A lone tab is the selected one.
    tabs = driver.find_elements(By.CSS_SELECTOR, '.zk-tab')
    check('lone tab selected', len(tabs) == 1 and 'zk-selected' in tabs[0].get_attribute('class')
          and state(driver)['tab'] == 0, [t.get_attribute('class') for t in tabs])

    # "abc123_x" in the colours the runtime gave each token.
    runs = state(driver)['panes']['list']['rows'][0]['runs']
    cells = driver.execute_script('return zkit.cells("list", 0)')
    groups = []
    for cell in cells:
        if groups and groups[-1][1] == cell['fg']:
            groups[-1][0] += cell['ch']
        else:
            groups.append([cell['ch'], cell['fg']])
    check('colour runs', [g[0] for g in groups] == ['abc', '1', '2', '3', '_x']
          and [g[1] for g in groups] == [r['fg'] for r in runs], groups)
    # The ink on the canvas is the run's colour: look for it under "abc".
    ink = driver.execute_script('''
        const c = zkit.view("list").canvas, r = window.devicePixelRatio || 1;
        const d = c.getContext("2d").getImageData(0, 0, Math.round(28 * r), Math.round(17 * r)).data;
        let red = 0;
        for (let i = 0; i < d.length; i += 4)
          if (d[i] > 150 && d[i + 1] < 90 && d[i + 2] < 90) ++red;
        return red;''')
    check('run colour drawn', ink > 0, ink)
    # Pictures come as PNG and are drawn unsmoothed.
    picture = wait_for(driver, '(() => { const img = zkit.view("picture").img; '
                       'return img.complete && img.naturalWidth === 8 && '
                       'img.naturalHeight === 4 && img.width === 64 && '
                       'getComputedStyle(img).imageRendering === "pixelated"; })()', 'picture')
    check('picture drawn unsmoothed', picture)
    driver.save_screenshot(screenshot)

    # Full-width characters take two cells, tabs stop every 4, a full-width space shows as a box.
    second = driver.execute_script('return zkit.cells("list", 1)')
    layout = [(c['ch'], c['col']) for c in second]
    check('cells of a line', layout[:2] == [('i', 0), ('f', 1)] and layout[2] == ('\u5909', 4)
          and layout[3] == ('\u6570', 6) and layout[4] == ('\u25a1', 8) and layout[5] == ('=', 10)
          and layout[6] == ('\uff71', 11) and layout[7] == ('\uff72', 12)
          and second[4]['fg'] == '#c0c0ff', layout)

    # One wheel notch moves 3 rows.
    canvas = driver.execute_script('return zkit.view("list").canvas')
    ActionChains(driver).scroll_from_origin(ScrollOrigin.from_element(canvas), 0, 100).perform()
    first = wait_for(driver, 'zkit.state().panes.list.first === 3 && '
                     'zkit.cells("list", 0).map(c => c.ch).join("") === "line 3"', 'wheel')
    check('wheel notch moves 3 rows', first, state(driver)['panes']['list']['first'])

    # Scrolling stops with the last page in sight.
    driver.execute_script('zkit.post("input", {pane: "list", kind: "wheel", row: 1000})')
    end = wait_for(driver, 'zkit.state().panes.list.first === 1000 - zkit.view("list").gridRows()',
                   'scroll end')
    check('scroll stops at the last page', end, state(driver)['panes']['list']['first'])
    driver.execute_script('zkit.post("input", {pane: "list", kind: "wheel", row: -1000})')
    wait_for(driver, 'zkit.state().panes.list.first === 0', 'scroll top')

    check_sideways(driver, canvas)

    # A drag over the grid selects cells: (1, 2) to (3, 6) of 8 x 17 px cells, margin 4.
    origin = driver.execute_script('''const b = arguments[0].getBoundingClientRect();
        return [b.width / 2, b.height / 2];''', canvas)
    ActionChains(driver).move_to_element_with_offset(canvas, int(4 + 2 * 8 + 3 - origin[0]),
                                                     int(17 + 5 - origin[1])) \
        .click_and_hold().move_by_offset(32, 34).release().perform()
    selected = wait_for(driver, 'zkit.state().status[1] === "cells 1,2 3,6"', 'selection')
    check('drag selects cells', selected, state(driver)['status'])

    # A split dragged to 1 px keeps 4.
    bar = driver.execute_script('return zkit.split("main").bar')
    left = driver.execute_script('return zkit.split("main").node.getBoundingClientRect().left')
    bar_x = driver.execute_script('return arguments[0].getBoundingClientRect().left', bar)
    ActionChains(driver).move_to_element(bar).click_and_hold() \
        .move_by_offset(int(left + 1 - bar_x) - 1, 0).release().perform()
    width = driver.execute_script(
        'return zkit.split("main").node.firstChild.getBoundingClientRect().width')
    check('split keeps 4 px', width == 4 and driver.execute_script(
        'return zkit.split("main").size()') == 4, width)
    ActionChains(driver).move_to_element(bar).click_and_hold().move_by_offset(200, 0) \
        .release().perform()

    # The grid border keeps its lower cell's minimum.
    grid_bar = driver.execute_script('return zkit.split("grid").bar')
    down = driver.execute_script('''const b = arguments[0].getBoundingClientRect();
        return Math.floor(window.innerHeight - 2 - (b.top + b.height / 2));''', grid_bar)
    ActionChains(driver).move_to_element(grid_bar).click_and_hold() \
        .move_by_offset(0, down).release().perform()
    heights = driver.execute_script('''
        const s = zkit.split("grid").node;
        return [s.getBoundingClientRect().height, s.lastChild.getBoundingClientRect().height];''')
    check('grid border keeps minimum cell', heights[1] == 40, heights)

    # Alt+A ("&Ask") opens a dialog; its button answers through /dialog.
    ActionChains(driver).key_down(Keys.ALT).send_keys('a').key_up(Keys.ALT).perform()
    shown = wait_for(driver, 'document.querySelector(".zk-dialog") !== null', 'dialog')
    check('dialog shown', shown and state(driver)['dialog']['texts'] ==
          ['Continue the run?', 'Stop && go &to line:'])
    if shown:
        driver.save_screenshot(screenshot.replace('.png', '-dialog.png'))
        # Labels and buttons show their access keys as Windows does: "&" gone, the next
        # letter underlined, "&&" a plain "&"; Alt with that letter reaches the control.
        shown_texts = driver.execute_script(
            'return [...document.querySelectorAll(".zk-dialog p, .zk-dialog button")].map('
            'e => [e.textContent, [...e.querySelectorAll("u")].map(u => u.textContent)])')
        check('access keys shown', shown_texts == [
            ['Continue the run?', []], ['Stop & go to line:', ['t']],
            ['Yes', ['Y']], ['No', ['N']]], shown_texts)
        driver.find_element(By.CSS_SELECTOR, '.zk-dialog button[data-button="2"]').click()
        wait_for(driver, '!document.querySelector(".zk-dialog")', 'dialog closed')
        driver.execute_script('zkit.post("command", {id: 1})')
        wait_for(driver, 'document.querySelector(".zk-dialog button")', 'dialog again')
        ActionChains(driver).send_keys(Keys.TAB).key_down(Keys.ALT).send_keys('t').key_up(Keys.ALT) \
            .send_keys('42').key_down(Keys.ALT).send_keys('y').key_up(Keys.ALT).perform()
        answered = wait_for(driver, 'zkit.state().status[0] === "answer 100 1 42" && '
                            '!("dialog" in zkit.state()) && !document.querySelector(".zk-dialog")',
                            'answer')
        check('dialog answered through /dialog', answered, state(driver).get('status'))

    # A colour dialog answers the picked colour.
    driver.execute_script('zkit.post("command", {id: 2})')
    if wait_for(driver, 'document.querySelector(".zk-dialog input[type=color]") !== null', 'colour'):
        driver.find_element(By.CSS_SELECTOR, '.zk-dialog button[data-button="1"]').click()
    check('colour dialog', wait_for(driver, 'zkit.state().status[0] === "answer 101 1 #c00000"',
                                    'colour answer'), state(driver).get('status'))

    # A popup from a command's answer; its item runs through its access key. Here it
    # sorts the list, which its header shows.
    driver.find_element(By.CSS_SELECTOR, '.zk-toolbar button:last-child').click()
    popup = wait_for(driver, 'document.querySelector(".zk-popup") !== null', 'popup')
    ActionChains(driver).send_keys('s').perform()
    sorted_down = wait_for(driver, '!document.querySelector(".zk-popup") && '
                           'zkit.view("list").head.textContent.endsWith("\u25bc")', 'sort')
    check('popup item sorts the header', popup and sorted_down)

    # The file dialog walks the runtime's folders.
    driver.execute_script('zkit.post("command", {id: 3})')
    listed = wait_for(driver, 'document.querySelectorAll(".zk-files div").length > 1', 'files')
    check('path chooser lists folders', listed)
    driver.execute_script('zkit.post("dialog", {button: 2, text: ""})')
    wait_for(driver, '!document.querySelector(".zk-dialog")', 'file dialog closed')

    # /size changes the rows a pane shows; the page reports its own grid again on resize.
    driver.execute_async_script('''
        const done = arguments[arguments.length - 1];
        zkit.post("size", {rows: 5, cols: 80}).then(() => done(true));''')
    five = wait_for(driver, 'zkit.state().panes.list.rows.length === 5 && '
                    'zkit.view("list").rowsShown === 5', 'size 5')
    check('/size sets the rows shown', five, state(driver)['panes']['list']['rows'])
    # A taller list: the page reports its grid itself.
    ActionChains(driver).move_to_element(grid_bar).click_and_hold() \
        .move_by_offset(0, -60).release().perform()
    grown = wait_for(driver, 'zkit.state().panes.list.rows.length > 5 && '
                     'zkit.view("list").rowsShown === zkit.state().panes.list.rows.length',
                     'size from the page')
    check('page reports its grid', grown, state(driver)['panes']['list']['rows'])


@contextlib.contextmanager
def demo_server(demo, config):
    """Runs the demo window's server; yields its page's URL and a function that ends it
    (as a game's end takes its pages' server away)."""
    server = DemoServer(demo, config)
    try:
        yield server.url, server.end
    finally:
        server.end()


def main():
    demo = sys.argv[1]
    screenshot = sys.argv[2] if len(sys.argv) > 2 else 'kit_demo.png'
    # Window placements start from nothing: another run's stored sizes are not this one's.
    config = tempfile.mkdtemp(prefix='zorna-kit-config-')
    try:
        with chromium() as driver:
            with demo_server(demo, config) as (url, stop):
                run(driver, url, screenshot)
                check_ended(driver, stop)
            with demo_server(demo, config) as (url, stop):
                check_ended_while_loading(driver, url, stop)
    finally:
        shutil.rmtree(config, ignore_errors=True)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
