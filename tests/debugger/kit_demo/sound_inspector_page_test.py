"""The sound inspector's page in headless Chromium, run headless by zornarun (SDL's
dummy audio driver): first on a game that never touches the sound engine, then on
the sample game's debug copy, whose music plays all along.

Usage: sound_inspector_page_test.py ZORNARUN ZORNA_TOOL DEBUG_GAME_FOLDER [SCREENSHOT.png]
"""
import os
import re
import subprocess
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

import page_browser
from page_browser import chromium, check, failures, open_page, sample_runtime, state, wait_for

MENU_NAME = '\uff7b\uff73\uff9d\uff84\uff9e(&S)'  # ｻｳﾝﾄﾞ(&S)
TITLE = '\u30b5\u30a6\u30f3\u30c9\u30c7\u30d0\u30c3\u30ac'  # サウンドデバッガ
PLAYING = '\u518d\u751f\u4e2d'  # 再生中
# The list's line texts (the line under the pointer is an object with its colour).
LINES = 'zkit.state().panes.sounds.rows.map((r) => (typeof r === "string" ? r : r.text))'
HEADING = '[\u30dc\u30ea\u30e5\u30fc\u30e0\u8a08\u7b97]'  # [ボリューム計算]

# Frames shown and messages let in, nothing else: no sound is ever asked for.
QUIET_GAME = """.main main
.library FennoSpriteEngine
.libfunc Sleep void ()
.library SystemService
.libfunc UpdateView bool ()
.func main void
frame:
    CALLHLL SystemService, UpdateView
    POP
    CALLSYS system.Peek
    CALLHLL FennoSpriteEngine, Sleep
    JUMP frame
    RETURN
"""


def settings_text(work):
    path = os.path.join(work, 'config', 'zornarun', 'registry.txt')
    if not os.path.exists(path):
        return ''
    with open(path, encoding='utf-8') as f:
        return f.read()


def stored(work, name):
    found = re.search(r'"%s"=dword:([0-9a-f]{8})' % re.escape(name), settings_text(work))
    return int(found.group(1), 16) if found else None


def close_page(driver, work, name):
    """Closes the window through the page's close box; True once `name` is stored."""
    driver.find_element(By.CSS_SELECTOR, '.zk-close').click()
    wait_for(driver, 'zkit.state() && zkit.state().open === false', 'closed')
    end = time.monotonic() + page_browser.WAIT_SECONDS
    while stored(work, name) is None and time.monotonic() < end:
        time.sleep(0.05)
    return stored(work, name) is not None


def state_after_reads(driver, reads):
    """The runtime's state once its list has read the sound engine more than `reads`
    times: the page asks for the state afresh until then."""
    end = time.monotonic() + page_browser.WAIT_SECONDS
    while True:
        s = driver.execute_async_script('const done = arguments[arguments.length - 1];'
                                        'zkit.refresh().then(() => done(zkit.state()));')
        if s['panes']['sounds']['reads'] > reads or time.monotonic() > end:
            return s
        time.sleep(0.05)


def quiet_run(driver, index, work):
    # From the index, as a user opens it.
    page_browser.open_index(driver, index)
    page_browser.follow_link(driver, driver.find_element(By.LINK_TEXT, MENU_NAME.replace('&', '')))
    wait_for(driver, 'window.zkit && zkit.state() && zkit.state().open', 'open')
    s = state(driver)
    check('title', s['title'] == TITLE, s['title'])
    check('default placement', s.get('placement') == {'x': 100, 'y': 100, 'w': 800, 'h': 600},
          s.get('placement'))
    check('list above the border at 242', s['layout']['at'] == 242, s['layout'])
    captions = [c.text.strip('\u3000 ') for c in
                driver.find_elements(By.CSS_SELECTOR, '.zk-captions div')]
    check('five captions', len(captions) == 5 and captions[3] == '\u72b6\u614b', captions)
    # Past a reload of the list (its 34th tick): still nothing.
    s = state_after_reads(driver, s['panes']['sounds']['reads'])
    check('the list read the engine again', s['panes']['sounds']['reads'] >= 2,
          s['panes']['sounds'])
    check('no sound, no rows', s['panes']['sounds']['rows'] == [] and
          s['panes']['volume']['rows'] == [], s['panes'])
    width = driver.execute_script('return window.outerWidth')
    check('placement stored at close', close_page(driver, work, 'CMainWindowWindowWidth') and
          stored(work, 'CMainWindowWindowWidth') == width, settings_text(work))


def sample_run(driver, index, work, screenshot):
    open_page(driver, index.replace('/?token=', '/dpsound/?token='))
    music = wait_for(driver, '(() => { const r = ' + LINES + '; '
                     'return r.length && r[0]; })()', 'music row')
    check('music row', isinstance(music, str) and music.startswith('BGM--->00001ch') and
          PLAYING in music, music)
    sound = wait_for(driver, '(() => { const r = ' + LINES + '; '
                     'return r.length > 1 && r[1]; })()', 'sound row')
    check('sound row', isinstance(sound, str) and sound.startswith('Sound->00002ch'), sound)
    volume = state(driver)['panes']['volume']['rows']
    check('volume of the first line', volume[:1] == [HEADING], volume)
    # The chosen line on pink, and the line under the pointer over it.
    page_browser.check_row_selection(driver, 'sounds', '#ffc8c8')

    # A caption click sorts (descending on the second click) and lights the caption.
    caption = driver.find_elements(By.CSS_SELECTOR, '.zk-captions div')[0]
    caption.click()
    caption = wait_for(driver, 'document.querySelector(".zk-captions div.zk-highlighted")',
                       'highlight')
    check('channel caption lit', caption is not None)

    # The group dialog: the music's box off hides the music.
    driver.find_elements(By.CSS_SELECTOR, '.zk-menu')[1].click()
    items = driver.find_elements(By.CSS_SELECTOR, '.zk-popup > div')
    check('settings menu', len(items) == 1 and items[0].text.startswith('\u8868\u793a'),
          [i.text for i in items])
    if items:
        items[0].click()
    boxes = wait_for(driver, 'document.querySelectorAll(".zk-dialog input[type=checkbox]")'
                     '.length === 7 && document.querySelectorAll(".zk-dialog input")', 'boxes')
    check('seven group boxes', bool(boxes), state(driver).get('dialog'))
    if boxes:
        driver.find_elements(By.CSS_SELECTOR, '.zk-dialog input[type=checkbox]')[1].click()
        driver.find_element(By.CSS_SELECTOR, '.zk-dialog button[data-button="1"]').click()
    hidden = wait_for(driver, '(() => { const r = ' + LINES + '; '
                      'return r.length && !r[0].startsWith("BGM") && r[0]; })()', 'music hidden')
    check('music hidden', isinstance(hidden, str) and hidden.startswith('Sound->'), hidden)

    # The border dragged down 60 pixels is where the list's height is kept.
    bar = driver.find_element(By.CSS_SELECTOR, '.zk-bar')
    ActionChains(driver).click_and_hold(bar).move_by_offset(0, 30).move_by_offset(0, 30) \
        .release().perform()
    height = wait_for(driver, '(() => { const h = Math.round(zkit.split("DPSplitWindow").size());'
                      ' return h > 290 && h; })()', 'border moved')
    check('border moved', bool(height), height)
    driver.save_screenshot(screenshot)
    told = wait_for(driver, 'zkit.state().layout.at === %d' % (height or -1), 'height told')
    check('the runtime has the height', told, state(driver).get('layout'))
    check('list settings stored', close_page(driver, work, 'ShowsBGM') and
          stored(work, 'ShowsBGM') == 0 and stored(work, 'CSoundListWindowWindowHeight') == height,
          settings_text(work))


def main():
    zornarun, tool, debug_game = sys.argv[1], sys.argv[2], sys.argv[3]
    screenshot = sys.argv[4] if len(sys.argv) > 4 else 'sound_inspector.png'

    def quiet_code(work):
        source = os.path.join(work, 'quiet.zasm')
        with open(source, 'w', encoding='utf-8') as f:
            f.write(QUIET_GAME)
        subprocess.run([tool, 'asm', source, '-o', os.path.join(work, 'game', 'code.tvb'),
                        '--debug-key', '1', '--debuga'], check=True)
        return ()

    with chromium() as driver:
        with sample_runtime(zornarun, debug_game, 'zorna-dpsound-',
                            prepare=quiet_code) as (url, work):
            quiet_run(driver, url, work)
        with sample_runtime(zornarun, debug_game, 'zorna-dpsound-') as (url, work):
            sample_run(driver, url, work, screenshot)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
