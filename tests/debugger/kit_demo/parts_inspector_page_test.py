"""The parts inspector's page in headless Chromium, on the sample game's debug copy
run headless by zornarun (sound through SDL's dummy driver). The sample moves part 1
along the bottom every frame.

Usage: parts_inspector_page_test.py ZORNARUN DEBUG_GAME_FOLDER [SCREENSHOT.png]
"""
import json
import os
import re
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.actions.action_builder import ActionBuilder
from selenium.webdriver.common.actions.wheel_input import ScrollOrigin
from selenium.webdriver.common.by import By

from page_browser import (WAIT_SECONDS, chromium, check, failures, open_index, sample_runtime,
                          state, wait_ready, wait_for)

MENU_NAME = '\uff8a\uff9f\uff70\uff82(&P)'  # ﾊﾟｰﾂ(&P)
TITLE = '\uff8a\uff9f\uff70\uff82\uff83\uff9e\uff8a\uff9e\uff6f\uff76\uff9e'  # ﾊﾟｰﾂﾃﾞﾊﾞｯｶﾞ
COLUMNS = '\u8868\u793a\u30ea\u30b9\u30c8\u9805\u76ee(&L)...'  # 表示リスト項目(&L)...
VIEW_COLOUR = '\u80cc\u666f\u8272(&C)...'  # 背景色(&C)...


def menu_command(driver, group_index, text):
    """Opens a menu of the bar and chooses its item by its text."""
    driver.find_elements(By.CSS_SELECTOR, '.zk-menubar > *')[group_index].click()
    for item in driver.find_elements(By.CSS_SELECTOR, '.zk-popup *'):
        if item.text.replace('\u2713 ', '').startswith(text.replace('&', '')):
            item.click()
            return True
    return False


def part_x(driver, number):
    """X of part `number` in the parts list as the page drew it; None without its row."""
    return driver.execute_script(
        'const rows = zkit.state().panes.parts.rows;'
        'for (const r of rows) { const m = /^\\s*(\\d+)\\s+\\S+\\s+\\(\\s*(-?\\d+),/.exec(r.text);'
        '  if (m && +m[1] === arguments[0]) return +m[2]; }'
        'return null;', number)


def readout_at(driver, img, x, y, zoom):
    """Points at picture pixel (x, y) and checks the two lines read out for it."""
    box = driver.execute_script('const b = arguments[0].getBoundingClientRect();'
                                'return [b.left, b.top];', img)
    driver.execute_script('arguments[0].onmousemove = (e) => { const b ='
                          ' arguments[0].getBoundingClientRect(); window.pointed ='
                          ' [Math.floor(e.clientX - b.left), Math.floor(e.clientY - b.top)]; };',
                          img)
    # A busy game may take the move while its picture reloads: point again, as a
    # user would, a few times.
    for attempt in range(3):
        pointer = ActionBuilder(driver)
        pointer.pointer_action.move_to_location(int(box[0] + x + attempt), int(box[1] + y))
        pointer.perform()
        pointed = wait_for(driver, 'window.pointed', 'pointer')
        u, v = int(pointed[0] / zoom) + 1, int(pointed[1] / zoom) + 1
        lines = wait_for(driver, '(() => { const r = zkit.state().panes.view.rows;'
                         ' return r[1] && /X:\\s*%d\\//.test(r[1]) && /Y:\\s*%d\\//.test(r[1]) ? r : null;'
                         ' })()' % (u, v), 'readout')
        if lines:
            break
    place = re.compile(r' \[X:\s*%d/\s*\d+\] \[Y:\s*%d/\s*\d+\] \[Zoom:%.2f\]$' % (u, v, zoom))
    check('readout of pixel %s' % pointed, lines and place.match(lines[1]) and
          re.match(r'^ \[R:[ \d]{3}\] \[G:[ \d]{3}\] \[B:[ \d]{3}\] \[A:[ \d]{3}\]$', lines[0]),
          (pointed, state(driver)['panes']['view']['rows']))
    shown = wait_for(driver, 'zkit.view("view").lines.textContent.includes(%s)' %
                     json.dumps(lines[1] if lines else '-'), 'readout shown')
    check('readout shown above the picture', shown,
          driver.execute_script('return zkit.view("view").lines.textContent'))


def settings_text(work):
    path = os.path.join(work, 'config', 'zornarun', 'registry.txt')
    if not os.path.exists(path):
        return ''
    with open(path, encoding='utf-8') as f:
        return f.read()


def run(driver, index_url, work, screenshot):
    open_index(driver, index_url)
    # The index shows the menu name as Windows does: "&" gone, its letter underlined.
    links = [a for a in driver.find_elements(By.TAG_NAME, 'a')
             if a.text == MENU_NAME.replace('&', '') and
             a.find_element(By.TAG_NAME, 'u').text == 'P' and a.get_attribute('accesskey') == 'p']
    check('listed on the index', len(links) == 1, [a.text for a in
                                                   driver.find_elements(By.TAG_NAME, 'a')])
    if not links:
        return
    links[0].click()
    wait_ready(driver)
    check('opens', wait_for(driver, 'zkit.state().open', 'open'), state(driver))
    first = state(driver)
    check('title', first['title'] == TITLE, first['title'])
    check('default placement', first['placement'] == {'x': 100, 'y': 100, 'w': 800, 'h': 600},
          first['placement'])

    # The list follows the script moving part 1 (rebuilt about once a second).
    listed = wait_for(driver, 'zkit.state().panes.parts.rows.length >= 2', 'parts rows')
    check('parts listed', listed, state(driver)['panes']['parts'])
    x0 = part_x(driver, 1)
    x1 = x0
    end = time.monotonic() + WAIT_SECONDS
    while x1 == x0 and time.monotonic() < end:
        time.sleep(0.1)
        x1 = part_x(driver, 1)
    check('list follows the moving part', x0 is not None and x1 is not None and x1 != x0,
          (x0, x1))
    summary = state(driver)['status'][0]
    check('status summary', summary.startswith('CG:'), summary)

    # A caption click sorts; the second descends.
    def caption(index):
        """The header cell of caption `index` (counted among all, hidden ones too)."""
        return driver.execute_script(
            'const h = zkit.state().panes.parts.header;'
            'const at = h.slice(0, arguments[0]).filter(c => !c.hidden).length;'
            'return zkit.view("parts").head.children[at];', index)
    caption(0).click()
    descending = wait_for(driver, 'zkit.state().sortKey === 0x80000001', 'descending')
    check('second click on No descends', descending, state(driver)['sortKey'])
    numbers = driver.execute_script(
        'return zkit.state().panes.parts.rows.map(r => parseInt(r.text, 10));')
    check('rows in descending numbers', numbers == sorted(numbers, reverse=True) and
          len(numbers) >= 2, numbers)
    caption(1).click()  # the kind
    check('kind sorts', wait_for(driver, 'zkit.state().sortKey === 2', 'kind key'),
          state(driver)['sortKey'])

    # A part chosen in the list shows its listing; a click on its sprite line moves
    # the zoomed view to that sprite, and the zoom buttons step the view.
    row = driver.execute_script(
        'return zkit.state().panes.parts.rows.findIndex(r => /^\\s*1\\s/.test(r.text));')
    driver.execute_script('zkit.post("input", {pane: "parts", kind: "click", row: arguments[0] +'
                          ' zkit.state().panes.parts.first, col: 0})', row)
    line = wait_for(driver, '(() => { const rows = zkit.state().panes.listing.rows;'
                    'const i = rows.findIndex(r => r.startsWith("\u30b9\u30d7\u30e9\u30a4\u30c8'
                    '\u756a\u53f7")); return i >= 0 ? [i, rows[i]] : null; })()', 'sprite line')
    check('listing of part 1', line, state(driver)['panes']['listing'])
    if line:
        number = int(re.search(r'(\d+)\s*$', line[1]).group(1))
        driver.execute_script('zkit.post("input", {pane: "listing", kind: "click", row: arguments[0],'
                              ' col: 0})', line[0])
        shown = wait_for(driver, 'zkit.state().panes.view.sprite === %d' % number, 'view sprite')
        check('listing click moves the view', shown, state(driver)['panes']['view'])
        picture = wait_for(driver, '(() => { const v = zkit.view("view");'
                           'return v && v.img && v.img.naturalWidth; })()', 'picture')
        check('view picture', picture, driver.execute_script(
            'const v = zkit.view("view"); return v && [v.kind, v.img && v.img.src, v.img && v.img.complete];'))
    buttons = driver.find_elements(By.CSS_SELECTOR, '.zk-tool')
    zoom_in = [b for b in buttons if b.get_attribute('title') == '\u62e1\u5927']  # 拡大
    zoom_out = [b for b in buttons if b.get_attribute('title') == '\u7e2e\u5c0f']  # 縮小
    check('zoom buttons', zoom_in and zoom_out, [b.get_attribute('title') for b in buttons])
    if zoom_in and zoom_out:
        zoom_in[0].click()
        zoom_in[0].click()
        check('zoom in', wait_for(driver, 'zkit.state().zoom === 1.5', 'zoom 1.5'),
              state(driver)['zoom'])
        zoom_out[0].click()
        check('zoom out', wait_for(driver, 'zkit.state().zoom === 1.25', 'zoom 1.25'),
              state(driver)['zoom'])

    # Over the view's picture the wheel zooms, and the pixel under the pointer is
    # read out above the picture.
    img = driver.execute_script('const v = zkit.view("view"); return v && v.img;')
    if img and zoom_in:
        origin = ScrollOrigin.from_element(img)
        ActionChains(driver).scroll_from_origin(origin, 0, -120).perform()
        check('wheel zooms in', wait_for(driver, 'zkit.state().zoom === 1.5', 'zoom 1.5'),
              state(driver)['zoom'])
        ActionChains(driver).scroll_from_origin(origin, 0, 120).perform()
        check('wheel zooms out', wait_for(driver, 'zkit.state().zoom === 1.25', 'zoom 1.25'),
              state(driver)['zoom'])
        readout_at(driver, img, 11, 21, 1.25)
        readout_at(driver, img, 3, 4, 1.25)
        ActionChains(driver).move_to_element(
            driver.find_element(By.CSS_SELECTOR, '.zk-status')).perform()
        check('leaving empties the readout', wait_for(
            driver, 'zkit.state().panes.view.rows.every(r => r === "")', 'no readout'),
            state(driver)['panes']['view']['rows'])

    # The column dialog: turn on the additive colour column; it shows and is kept.
    check('column menu', menu_command(driver, 2, COLUMNS))
    boxes = wait_for(driver, 'document.querySelectorAll(".zk-dialog input[type=checkbox]").length',
                     'check boxes')
    check('21 boxes', boxes == 21, boxes)
    driver.find_elements(By.CSS_SELECTOR, '.zk-dialog input[type=checkbox]')[6].click()
    driver.find_elements(By.CSS_SELECTOR, '.zk-dialog button')[0].click()
    shown = wait_for(driver, '!zkit.state().panes.parts.header[9].hidden', 'ADD column')
    check('column shown', shown, state(driver)['panes']['parts']['header'][9])

    # A colour change through the colour input.
    check('colour menu', menu_command(driver, 3, VIEW_COLOUR))
    wait_for(driver, 'document.querySelector(".zk-dialog input[type=color]")', 'colour input')
    driver.execute_script('const i = document.querySelector(".zk-dialog input[type=color]");'
                          'i.value = "#204060";')
    driver.find_elements(By.CSS_SELECTOR, '.zk-dialog button')[0].click()
    check('view colour', wait_for(driver, 'zkit.state().viewBg === "#204060"', 'colour'),
          state(driver).get('viewBg'))

    # The sprites tab and back.
    driver.find_elements(By.CSS_SELECTOR, '.zk-tab')[1].click()
    check('sprites tab', wait_for(driver, 'zkit.state().tab === 1', 'tab 1'))
    driver.find_elements(By.CSS_SELECTOR, '.zk-tab')[0].click()
    check('parts tab', wait_for(driver, 'zkit.state().tab === 0 && zkit.view("parts")', 'tab 0'))
    wait_for(driver, 'zkit.state().panes.parts.rows.length >= 2', 'rows again')
    time.sleep(0.3)
    driver.save_screenshot(screenshot)

    # Closing keeps the columns and the placement.
    driver.execute_script('zkit.post("command", {id: 40094})')
    closed = wait_for(driver, '!zkit.state().open', 'closed')
    kept = settings_text(work)
    check('closed', closed)
    check('columns kept', '"CListWindowShowsAddColor"=dword:00000001' in kept, kept)
    check('placement kept', '"CMainWindowWindowWidth"=dword:' in kept, kept)


def main():
    zornarun, debug_game = sys.argv[1], sys.argv[2]
    screenshot = sys.argv[3] if len(sys.argv) > 3 else 'parts_inspector.png'
    with sample_runtime(zornarun, debug_game, 'zorna-dpparts-') as (url, work):
        with chromium() as driver:
            run(driver, url, work, screenshot)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
