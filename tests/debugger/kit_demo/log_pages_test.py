"""The log windows' pages in headless Chromium, against log_pages_server on 127.0.0.1.

The log viewer is opened from the index; its tabs, a drag selection and its copy,
and save-as through the path chooser are checked; then the script log window
follows new lines with auto-scroll on. One browser session; every wait is bounded.
Usage: log_pages_test.py SERVER [SCREENSHOT.png]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from page_browser import WAIT_SECONDS, chromium, check, failures, state, wait_for
from page_browser import follow_link, wait_ready as ready


def post(driver, action, params):
    return driver.execute_async_script(
        'const done = arguments[arguments.length - 1];'
        'zkit.post(arguments[0], arguments[1]).then(done);', action, params)


def log_viewer(driver, url, folder, screenshot):
    driver.get(url)
    link = driver.find_element(By.PARTIAL_LINK_TEXT, '\uff9b\uff78\uff9e\uff8b\uff9e\uff6d\uff70\uff9c')
    follow_link(driver, link)
    ready(driver)
    check('log viewer open', state(driver)['open'] is True and
          state(driver)['title'] == '\u30ed\u30b0\u30d3\u30e5\u30fc\u30ef')
    tabs = driver.find_elements(By.CSS_SELECTOR, '.zk-tab')
    check('every tab, the default first', [t.text for t in tabs] == ['Log', 'second'] and
          'zk-selected' in tabs[0].get_attribute('class'), [t.text for t in tabs])
    shown = wait_for(driver, 'zkit.cells("log", 2).map(c => c.ch).join("") === "\u8868\u793a shown"',
                     'log text')
    check('the tab\'s lines drawn', shown, driver.execute_script('return zkit.cells("log", 0)'))

    # Drag over "first" of the top row: cells are 7 x 15 px behind a 4 px margin.
    canvas = driver.execute_script('return zkit.view("log").canvas')
    box = driver.execute_script('const b = arguments[0].getBoundingClientRect();'
                                'return [b.width / 2, b.height / 2];', canvas)
    ActionChains(driver).move_to_element_with_offset(canvas, int(4 + 1 - box[0]), int(5 - box[1])) \
        .click_and_hold().move_by_offset(5 * 7, 0).release().perform()
    selected = wait_for(driver, 'zkit.state().panes.log.rows[0].runs && '
                        'zkit.state().panes.log.rows[0].runs[0].n === 5', 'selection')
    check('drag selects cells', selected, state(driver)['panes']['log']['rows'][0])
    driver.save_screenshot(screenshot)
    copy = post(driver, 'command', {'id': 1})
    check('copy answers the selected text', copy.get('copy') == 'first', copy)

    # Ctrl+C on the log gives the same copy; the page's answers are watched for it.
    driver.execute_script(
        'window.copies = []; const f = window.fetch;'
        'window.fetch = async (...a) => { const r = await f(...a);'
        '  r.clone().json().then(j => { if (typeof j.copy === "string") copies.push(j.copy); })'
        '    .catch(() => {});'
        '  return r; };'
        'arguments[0].focus();', canvas)
    ActionChains(driver).key_down(Keys.CONTROL).send_keys('c').key_up(Keys.CONTROL).perform()
    copied = wait_for(driver, 'copies.length > 0 && copies', 'ctrl+c copy')
    check('ctrl+c copies the selected text', copied == ['first'], copied)

    # The popup's copy item, by its access key, with the same answer.
    ActionChains(driver).context_click(canvas).perform()
    popup = wait_for(driver, 'document.querySelector(".zk-popup") !== null', 'popup')
    check('popup shows copy and clear', popup and driver.execute_script(
        'return [...document.querySelectorAll(".zk-popup > div")].map(d => d.textContent)') ==
        ['\uff78\uff98\uff6f\uff8c\uff9f\uff8e\uff9e\uff70\uff84\uff9e\u306b\uff7a\uff8b\uff9f\uff70(C)',
         '\uff78\uff98\uff71(L)'])
    ActionChains(driver).send_keys('\ue00c').perform()

    # Another tab is the store's current tab.
    driver.find_elements(By.CSS_SELECTOR, '.zk-tab')[1].click()
    other = wait_for(driver, 'zkit.state().tab === 1 && '
                     'zkit.cells("log", 0).map(c => c.ch).join("") === "other tab"', 'tab 2')
    check('a tab chosen in the page', other, state(driver).get('tab'))

    # Save-as through the chooser, from the file menu.
    driver.find_element(By.CSS_SELECTOR, '.zk-menubar .zk-menu').click()
    wait_for(driver, 'document.querySelector(".zk-popup") !== null', 'file menu')
    driver.find_element(By.CSS_SELECTOR, '.zk-popup > div').click()
    chooser = wait_for(driver, 'document.querySelector(".zk-dialog .zk-files") !== null', 'chooser')
    check('save-as shows the path chooser', chooser)
    if chooser:
        field = driver.find_element(By.CSS_SELECTOR, '.zk-dialog input[type=text]')
        field.clear()
        field.send_keys(os.path.join(folder, 'saved.txt'))
        driver.save_screenshot(screenshot.replace('.png', '-save.png'))
        driver.find_element(By.CSS_SELECTOR, '.zk-dialog button[data-button="1"]').click()
        wait_for(driver, '!document.querySelector(".zk-dialog")', 'chooser closed')
    path = os.path.join(folder, 'saved.txt')
    end = time.monotonic() + WAIT_SECONDS
    while not os.path.exists(path) and time.monotonic() < end:
        time.sleep(0.05)
    saved = open(path, 'rb').read() if os.path.exists(path) else None
    check('saved through the chooser', saved == b'other tab\r\n\r\n', saved)


def script_log(driver, url, server, screenshot):
    driver.get(url.replace('/?token=', '/wendle/?token='))
    ready(driver)
    check('script log open', state(driver)['open'] is True and
          state(driver)['title'] == 'Script log' and state(driver)['autoScroll'] is True)
    for i in range(80):
        server.stdin.write('script line %d\n' % i)
    server.stdin.flush()
    followed = wait_for(driver, '(() => { const p = zkit.state().panes.log; '
                        'const shown = zkit.view("log").rowsShown; '
                        'return p.count === 81 && p.first + p.rows.length === 81 && '
                        'zkit.cells("log", shown - 2).map(c => c.ch).join("") === "line 79"; })()',
                        'auto-scroll')
    check('new lines followed with auto-scroll on', followed, state(driver)['panes']['log']['first'])
    driver.save_screenshot(screenshot.replace('.png', '-script.png'))
    server.stdin.write('script one more\n')
    server.stdin.flush()
    check('and the next one too', wait_for(driver, 'zkit.state().panes.log.count === 82 && '
                                           'zkit.state().panes.log.rows.slice(-2)[0] === "one more"',
                                           'one more'))


def main():
    binary = sys.argv[1]
    screenshot = sys.argv[2] if len(sys.argv) > 2 else 'log_pages.png'
    folder = tempfile.mkdtemp(prefix='zorna-log-pages-')
    # Window placements start from nothing: another run's stored sizes are not this one's.
    server = subprocess.Popen([binary, folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True,
                              env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, 'config')))
    try:
        url = server.stdout.readline().strip()
        if not url.startswith('http://127.0.0.1:'):
            print('FAIL server gave no loopback URL: ' + repr(url))
            return 1
        with chromium() as driver:
            log_viewer(driver, url, folder, screenshot)
            script_log(driver, url, server, screenshot)
    finally:
        server.stdin.close()
        try:
            server.wait(timeout=WAIT_SECONDS)
        except subprocess.TimeoutExpired:
            server.kill()
        shutil.rmtree(folder, ignore_errors=True)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
