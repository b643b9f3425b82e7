"""The parts inspector's page in headless Chromium, on the sample game's debug copy
run headless by zornarun (sound through SDL's dummy driver). The sample moves the part
numbered 1 along the bottom every frame.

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

from page_browser import (WAIT_SECONDS, check, check_row_selection, chromium, end_game, failures,
                          follow_link, open_index, open_page, point_at_row, sample_runtime,
                          size_page, size_window, state, unsize_page, wait_for, wait_laid_out,
                          wait_ready)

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


# The parts tab's panes, and the rows every list keeps in sight (16-px text, 1-px gap).
PANES = ('tabs', 'parts', 'listing', 'children', 'view')
LISTS = ('parts', 'listing', 'children')
LIST_MIN_ROWS = 3
LINE = 17
# The heights the parts list and the part's listing open at, when there is room.
PARTS_HEIGHT = 292
LISTING_HEIGHT = 142
BOXES = '''(() => {
    const boxes = {};
    for (const name of %s) {
      const v = zkit.view(name);
      if (!v) continue;
      const b = v.node.getBoundingClientRect();
      boxes[name] = [b.left, b.top, b.width, b.height, v.canvas ? v.canvas.clientHeight : 0];
    }
    return boxes; })()''' % json.dumps(PANES)


def pane_boxes(driver):
    """The panes' boxes as the page lays them out now."""
    return driver.execute_script('return ' + BOXES)


def sized_boxes(driver, width, height):
    """The panes' boxes once the window has this size: the page's splits follow the
    window at once, the lists' rows and bars come with the runtime's next state."""
    check('the page takes %d x %d' % (width, height), size_window(driver, width, height),
          driver.execute_script('return [outerWidth, outerHeight, innerWidth, innerHeight]'))
    return pane_boxes(driver)


def sound_boxes(boxes):
    """Every pane there with sizes that are numbers at or above 0, none over another."""
    if sorted(boxes) != sorted(PANES):
        return False
    for box in boxes.values():
        if not all(isinstance(v, (int, float)) and v >= 0 for v in box[2:]):
            return False
    for i, a in enumerate(PANES):
        for b in PANES[i + 1:]:
            (ax, ay, aw, ah), (bx, by, bw, bh) = boxes[a][:4], boxes[b][:4]
            if min(ax + aw, bx + bw) - max(ax, bx) > 0.5 and min(ay + ah, by + bh) - max(ay, by) > 0.5:
                return False
    return True


def lists_keep_rows(boxes):
    return all(boxes[name][4] >= LIST_MIN_ROWS * LINE for name in LISTS)


def check_list_heights(driver):
    """Every list of the parts tab keeps rows in sight in a small window, a window that
    grows again gives each list its height back, and no size makes a pane negative or
    lays one over another."""
    default = sized_boxes(driver, 800, 600)
    check('at 800x600 every list shows %d rows' % LIST_MIN_ROWS,
          sound_boxes(default) and lists_keep_rows(default), default)
    small = sized_boxes(driver, 600, 450)
    check('at 600x450 every list shows %d rows' % LIST_MIN_ROWS,
          sound_boxes(small) and lists_keep_rows(small), small)
    again = sized_boxes(driver, 800, 600)
    check('grown back to 800x600, each list has its height back',
          again == default, (again, default))
    tall = sized_boxes(driver, 900, 900)
    check('with room, the parts list and the listing are at their heights',
          sound_boxes(tall) and round(tall['parts'][3]) == PARTS_HEIGHT and
          round(tall['listing'][3]) == LISTING_HEIGHT and lists_keep_rows(tall), tall)
    # Past the screen, and a 1 x 1 page.
    huge = sized_boxes(driver, 5000, 5000)
    check('larger than the screen', sound_boxes(huge) and lists_keep_rows(huge) and
          round(huge['parts'][3]) == PARTS_HEIGHT, huge)
    try:
        check('the page takes 1 x 1', size_page(driver, 1, 1),
              driver.execute_script('return [innerWidth, innerHeight]'))
        tiny = pane_boxes(driver)
        check('a 1 x 1 page', sound_boxes(tiny), tiny)
    finally:
        check('the page takes its window\'s size again', unsize_page(driver),
              driver.execute_script('return [innerWidth, innerHeight]'))
    back = sized_boxes(driver, 900, 900)
    check('and back', back == tall, (back, tall))


# The chosen row of the parts and sprite lists shows on pink; a clicked row of the
# part's listing and of its children on white, so that it keeps no lasting mark.
SELECTED = {'parts': '#ffc8c8', 'sprites': '#ffc8c8', 'listing': '#ffffff',
            'children': '#ffffff'}


def check_ended(driver, work):
    """The game ends under the open page (its end closes the window first): the page
    says so and nothing on it can be pressed, the closed window's Open neither."""
    end_game(work)
    check('the page sees that the game has ended', wait_for(driver, ENDED_SHOWN, 'ended'))
    shown = driver.execute_script(
        'const n = document.querySelector(".zk-frame .zk-ended-note");'
        'return [n && n.textContent, n && n.offsetHeight > 0,'
        ' [...document.querySelectorAll(".zk-frame button")].map(b => b.disabled)];')
    check('it says so, with every button disabled',
          shown[0] == ENDED_TEXT and shown[1] and len(shown[2]) >= 5 and all(shown[2]), shown)


# What a page says once its game has ended: "ゲームは終了しました".
ENDED_TEXT = '\u30b2\u30fc\u30e0\u306f\u7d42\u4e86\u3057\u307e\u3057\u305f'
ENDED_SHOWN = ('(() => { const n = document.querySelector(".zk-frame .zk-ended-note");'
               ' return n !== null && n.offsetHeight > 0; })()')


def settings_text(work):
    path = os.path.join(work, 'config', 'zornarun', 'registry.txt')
    if not os.path.exists(path):
        return ''
    with open(path, encoding='utf-8') as f:
        return f.read()


# Stored before the run: a frame off every screen, above and left of it.
STORED_FRAME = (-500, 10000, 640, 480)


def store_frame(work):
    """Writes the frame the parts inspector finds at its first opening."""
    folder = os.path.join(work, 'config', 'zornarun')
    os.makedirs(folder, exist_ok=True)
    x, y, w, h = STORED_FRAME
    with open(os.path.join(folder, 'registry.txt'), 'w', encoding='utf-8') as f:
        f.write('[Software\\RozevUzor\\DPParts]\n')
        for name, value in (('X', x), ('Y', y), ('Width', w), ('Height', h)):
            label = 'Pos' + name if name in 'XY' else name
            f.write('"CMainWindowWindow%s"=dword:%08x\n' % (label, value & 0xffffffff))
    return []


def open_from_index(driver, index):
    """Clicks the inspector's link on the index: its page opens as a window of its own."""
    driver.switch_to.window(index)
    links = [a for a in driver.find_elements(By.TAG_NAME, 'a')
             if a.text == MENU_NAME.replace('&', '')]
    opened = follow_link(driver, links[0]) if links else None
    if opened is not None:
        wait_ready(driver)
    return opened


def window_rect(driver):
    return driver.execute_script('return [screenX, screenY, outerWidth, outerHeight]')


# The page tells the runtime its frame in a "size" request: whether one that names
# `rect` (any frame when None) has been answered since the page's timings were cleared.
REPORTED = '''return performance.getEntriesByType("resource").some((e) => {
  const u = new URL(e.name);
  return u.pathname.endsWith("/size") && e.responseEnd > 0 && (arguments[0] === null ||
    ["x", "y", "w", "h"].every((k, i) => Number(u.searchParams.get(k)) === arguments[0][i]));
});'''


def forget_reports(driver):
    driver.execute_script('performance.setResourceTimingBufferSize(100000);'
                          'performance.clearResourceTimings();')


def wait_reported(driver, rect=None):
    end = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < end and not driver.execute_script(REPORTED, rect):
        time.sleep(0.05)
    return driver.execute_script(REPORTED, rect)


def wait_rect(driver, rect):
    end = time.monotonic() + WAIT_SECONDS
    while time.monotonic() < end and window_rect(driver) != list(rect):
        time.sleep(0.1)
    return window_rect(driver)


def screen_rect(driver):
    return driver.execute_script('return [screen.availLeft || 0, screen.availTop || 0,'
                                 ' screen.availWidth, screen.availHeight]')


def kept_on(rect, screen):
    """`rect` as the page keeps it on `screen`: no larger, wholly inside."""
    x, y, w, h = rect
    sx, sy, sw, sh = screen
    w, h = max(100, min(w, sw)), max(100, min(h, sh))
    return [max(sx, min(x, sx + sw - w)), max(sy, min(y, sy + sh - h)), w, h]


def check_thumbnail(driver):
    """A sprite pointed at in the list: its thumbnail answers a PNG of its size."""
    # Under the thumbnail's 292 pixels the list keeps at least 50; a taller window
    # shows more of its rows.
    below = ('(() => { const s = zkit.split("sprite_split");'
             ' return s.node.getBoundingClientRect().height - s.size() - 8; })()')
    check('the sprite list keeps room under the thumbnail',
          wait_for(driver, below + ' >= 50', 'list room'), driver.execute_script('return ' + below))
    check('the page takes 900 x 900', size_window(driver, 900, 900))
    wait_for(driver, 'zkit.view("sprites").gridRows() >= 4', 'list rows in sight')
    # Rows enough in sight to point at two.
    if len(state(driver)['panes']['sprites']['rows']) < 4:
        first = state(driver)['panes']['sprites']['first']
        driver.execute_script('zkit.post("input", {pane: "sprites", kind: "wheel", row: -2})')
        wait_for(driver, 'zkit.state().panes.sprites.first !== %d' % first, 'rows above')
    area = driver.execute_script('const v = zkit.view("thumbnail");'
                                 'return v && [v.scroller.clientWidth, v.scroller.clientHeight];')
    # The rows the sprite list's own area shows (the state holds a page's worth).
    in_sight = driver.execute_script('return zkit.view("sprites").gridRows()')
    rows = state(driver)['panes']['sprites']['rows'][:in_sight]
    sizes = [re.search(r'\[\s*(\d+)x\s*(\d+)\]', r['text']) for r in rows]
    pick = next((i for i, m in enumerate(sizes) if m and area and
                 0 < int(m.group(1)) <= area[0] and 0 < int(m.group(2)) <= area[1]), None)
    check('a sprite that fits the thumbnail', pick is not None, (area, [r['text'] for r in rows]))
    if pick is None:
        return
    number = int(rows[pick]['text'].split()[0])
    size = [int(sizes[pick].group(1)), int(sizes[pick].group(2))]
    check('the sprite list asks for the pointer', state(driver)['panes']['sprites'].get('hover'))
    # The mouse over another row first, then over the chosen one: the thumbnail goes
    # with the pointer.
    other = next((i for i in range(len(rows))
                  if int(rows[i]['text'].split()[0]) != number), None)
    if other is not None:
        other_number = int(rows[other]['text'].split()[0])
        point_at_row(driver, 'sprites', other)
        followed = wait_for(driver, 'zkit.state().panes.thumbnail.sprite === %d' % other_number,
                            'thumbnail of the row pointed at')
        check('the pointer over a sprite row shows its thumbnail', followed,
              state(driver)['panes']['thumbnail'].get('sprite'))
    point_at_row(driver, 'sprites', pick)
    moved = wait_for(driver, 'zkit.state().panes.thumbnail.sprite === %d' % number,
                     'thumbnail sprite')
    check('moving the pointer to another row changes the thumbnail', moved,
          state(driver)['panes']['thumbnail'].get('sprite'))
    hovered = wait_for(driver, '(() => { const r = zkit.state().panes.sprites.rows[%d];'
                       ' return r && (r.marked || r.bg === "#ffe6e6"); })()' % pick, 'hover row')
    check('the row under the pointer is drawn so', hovered,
          state(driver)['panes']['sprites']['rows'][pick])
    answer = driver.execute_async_script('''
        const done = arguments[arguments.length - 1];
        const pane = zkit.state().panes.thumbnail;
        fetch("/api/dpparts/image?" + new URLSearchParams({which: "thumbnail", v: pane.version,
              token: document.body.dataset.token}))
          .then(async (r) => {
            const b = new Uint8Array(await r.arrayBuffer());
            const at = (i) => ((b[i] << 24) | (b[i + 1] << 16) | (b[i + 2] << 8) | b[i + 3]) >>> 0;
            done([r.status, r.headers.get("Content-Type"), at(16), at(20)]);
          }, () => done(null));''')
    check('the thumbnail answers a PNG of the sprite\'s size',
          answer == [200, 'image/png'] + size, (answer, size))
    shown = wait_for(driver, '(() => { const v = zkit.view("thumbnail"); return v && v.img.complete &&'
                     ' v.img.naturalWidth === %d && v.img.naturalHeight === %d; })()' % tuple(size),
                     'thumbnail shown')
    check('the page shows the thumbnail', shown, driver.execute_script(
        'const v = zkit.view("thumbnail"); return [v.img.src, v.img.naturalWidth];'))


def marked_rows(driver):
    return driver.execute_script(
        'return zkit.state().panes.sprites.rows.filter(r => r.marked)'
        '.map(r => [parseInt(r.text, 10), r.bg]);')


def check_marks(driver):
    """The part chosen in the parts list marks its sprites in the sprite list."""
    marks = state(driver)['markedSprites']
    check('the chosen part marks its sprites', len(marks) >= 1, marks)
    driver.find_elements(By.CSS_SELECTOR, '.zk-tab')[1].click()
    wait_for(driver, 'zkit.state().tab === 1 && zkit.state().panes.sprites.rows.length', 'sprites')
    # Down the list, a page at a time, to the first marked row.
    for _ in range(200):
        sprites = state(driver)['panes']['sprites']
        numbers = [int(r['text'].split()[0]) for r in sprites['rows']]
        if set(numbers) & set(marks) or sprites['first'] + len(numbers) >= sprites['count']:
            break
        first = sprites['first']
        driver.execute_script('zkit.post("input", {pane: "sprites", kind: "wheel", row: %d})'
                              % max(1, len(numbers) // 3))
        wait_for(driver, 'zkit.state().panes.sprites.first !== %d' % first, 'next page')
    shown = marked_rows(driver)
    numbers = driver.execute_script(
        'return zkit.state().panes.sprites.rows.map(r => parseInt(r.text, 10));')
    check('its rows, and only they, drawn marked',
          sorted(n for n, _ in shown) == sorted(n for n in numbers if n in marks) and
          all(bg == '#ff6464' for _, bg in shown) and len(shown) >= 1, (shown, marks))
    check_thumbnail(driver)
    check_row_selection(driver, 'sprites', SELECTED['sprites'])
    # No part chosen: nothing marked.
    driver.find_elements(By.CSS_SELECTOR, '.zk-tab')[0].click()
    wait_for(driver, 'zkit.state().tab === 0 && zkit.view("parts")', 'parts tab')
    driver.execute_script('zkit.post("input", {pane: "parts", kind: "click", row: 100000, col: 0})')
    cleared = wait_for(driver, 'zkit.state().selectedPart === 0 &&'
                       ' zkit.state().markedSprites.length === 0', 'no marks')
    check('no part chosen marks nothing', cleared, state(driver).get('markedSprites'))
    driver.find_elements(By.CSS_SELECTOR, '.zk-tab')[1].click()
    wait_for(driver, 'zkit.state().tab === 1', 'sprites again')
    check('no row drawn marked', wait_for(driver, 'zkit.state().panes.sprites.rows.length > 0 &&'
                                          ' !zkit.state().panes.sprites.rows.some(r => r.marked)',
                                          'unmarked'), marked_rows(driver))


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
    index = driver.current_window_handle
    page = open_from_index(driver, index)
    check('opens as a window of its own', page is not None and
          driver.execute_script('return zkit.ownWindow'), driver.window_handles)
    if page is None:
        return
    check('opens', wait_for(driver, 'zkit.state().open', 'open'), state(driver))
    first = state(driver)
    check('title', first['title'] == TITLE, first['title'])
    # The stored frame, off every screen, is kept on the desktop and then on the screen.
    check('stored placement kept on the desktop',
          first['placement'] == {'x': 0, 'y': 600, 'w': 640, 'h': 480}, first['placement'])
    want = kept_on([0, 600, 640, 480], screen_rect(driver))
    check('the window goes to its stored frame, on the screen', wait_rect(driver, want) == want,
          (window_rect(driver), want))

    # The list follows the script moving the part numbered 1 (rebuilt about once a second).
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
    check_list_heights(driver)
    driver.set_window_rect(x=want[0], y=want[1], width=want[2], height=want[3])
    wait_rect(driver, want)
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
    check('listing of the part numbered 1', line, state(driver)['panes']['listing'])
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

    # Every list of the parts tab shows its chosen row in its own colour; the part numbered
    # 1 stays the chosen part, for the sprites' marks below.
    part_row = driver.execute_script(
        'return zkit.state().panes.parts.rows.findIndex(r => /^\\s*1\\s/.test(r.text));')
    check_row_selection(driver, 'parts', SELECTED['parts'], part_row if part_row >= 0 else None)
    check('the part numbered 1 chosen again',
          wait_for(driver, 'zkit.state().selectedPart === 1', 'the part numbered 1'),
          state(driver).get('selectedPart'))
    for pane in ('listing', 'children'):
        check_row_selection(driver, pane, SELECTED[pane])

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

    # The sprites tab: the marks of the part numbered 1, chosen above; the thumbnail; and back.
    check_marks(driver)
    driver.find_elements(By.CSS_SELECTOR, '.zk-tab')[0].click()
    check('parts tab', wait_for(driver, 'zkit.state().tab === 0 && zkit.view("parts")', 'tab 0'))
    wait_for(driver, 'zkit.state().panes.parts.rows.length >= 2', 'rows again')
    wait_laid_out(driver)
    driver.save_screenshot(screenshot)

    # Moved and sized, then closed: the columns and the frame are kept, and the page
    # comes back there from the index.
    moved = kept_on([30, 40, 700, 500], screen_rect(driver))
    forget_reports(driver)
    driver.set_window_rect(x=moved[0], y=moved[1], width=moved[2], height=moved[3])
    check('moved', wait_rect(driver, moved) == moved, window_rect(driver))
    wait_for(driver, 'zkit.state().open', 'open')
    # The page looks at its place twice a second and tells the runtime.
    check('the moved frame reported', wait_reported(driver, moved))
    driver.execute_script('zkit.post("command", {id: 40094})')
    closed = wait_for(driver, '!zkit.state().open', 'closed')
    kept = settings_text(work)
    check('closed', closed)
    check('columns kept', '"CListWindowShowsAddColor"=dword:00000001' in kept, kept)
    check('placement kept', '"CMainWindowWindowWidth"=dword:%08x' % moved[2] in kept and
          '"CMainWindowWindowPosX"=dword:%08x' % moved[0] in kept, kept)
    driver.close()
    again = open_from_index(driver, index)
    check('opens again from the index', again is not None)
    if again is not None:
        check('back at its stored place and size', wait_rect(driver, moved) == moved,
              (window_rect(driver), moved))
    # A tab cannot be moved or sized: its page keeps the stored frame as it is.
    driver.switch_to.window(index)
    driver.switch_to.new_window('tab')
    open_page(driver, index_url.replace('/?token=', '/dpparts/?token='))
    check('a tab is no window of its own', driver.execute_script('return zkit.ownWindow') is False)
    wait_for(driver, 'zkit.state().open', 'open in the tab')
    check('the tab told its size', wait_reported(driver))
    driver.execute_script('zkit.post("command", {id: 40094})')
    wait_for(driver, '!zkit.state().open', 'closed from the tab')
    kept = settings_text(work)
    check('closing a tab keeps the stored frame',
          '"CMainWindowWindowWidth"=dword:%08x' % moved[2] in kept, kept)
    driver.execute_script('zkit.post("open")')
    wait_for(driver, 'zkit.state().open && zkit.view("parts") &&'
             ' zkit.view("parts").rowsShown >= 2', 'open again in the tab')
    check_ended(driver, work)


def main():
    zornarun, debug_game = sys.argv[1], sys.argv[2]
    screenshot = sys.argv[3] if len(sys.argv) > 3 else 'parts_inspector.png'
    with sample_runtime(zornarun, debug_game, 'zorna-dpparts-', prepare=store_frame) as (url,
                                                                                     work):
        with chromium() as driver:
            run(driver, url, work, screenshot)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
