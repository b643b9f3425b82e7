"""The variable viewer's page in headless Chromium, on the sample game's debug copy
run headless by zornarun: opened from the index, a folder box, the filter, a
drill-down, a value edit and a search.

Usage: variable_viewer_page_test.py ZORNARUN DEBUG_GAME_FOLDER [SCREENSHOT.png]
"""
import sys

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

import page_browser
from page_browser import chromium, check, failures, sample_runtime, state, wait_for, wait_ready

TITLE = '\u5909\u6570\u30c7\u30d0\u30c3\u30ac'  # 変数デバッガ
MENU_NAME = '\u5909\u6570(&V)'  # 変数(&V)
ROOT_FOLDER = '\u30eb\u30fc\u30c8'  # ルート
TABS = ['\uff99\uff70\uff84', '\uff78\uff9e\uff9b\uff70\uff8a\uff9e\uff99', '\uff76\uff9a\uff9d\uff84\u95a2\u6570',
        '\u95a2\u6570\uff7d\uff80\uff6f\uff78']
SEARCH_DOWN = '\u4e0b\u691c\u7d22'  # 下検索
CANCEL = '\uff77\uff6c\uff9d\uff7e\uff99'  # ｷｬﾝｾﾙ
BREAK_TIP = '\uff36\uff2d\u306e\u4e00\u6642\u505c\u6b62'  # ＶＭの一時停止
GO_TIP = '\uff36\uff2d\u306e\u518d\u958b'  # ＶＭの再開


def global_names(driver):
    """The globals view's shown rows by their names (the word before " : ")."""
    rows = state(driver)['panes']['globals']['rows']
    return [r['text'].split(' : ')[0].split()[-1] for r in rows]


def row_point(driver, pane, row):
    """Offsets from the pane canvas's centre to the middle of a shown row's text."""
    canvas = driver.execute_script('return zkit.view(arguments[0]).canvas', pane)
    box = driver.execute_script('const b = arguments[0].getBoundingClientRect();'
                                'return [b.width, b.height];', canvas)
    font = state(driver)['font_size']
    first = state(driver)['panes'][pane]['first']
    return canvas, int(4 + 3 * font - box[0] / 2), int((row - first + 0.5) * (font + 1) - box[1] / 2)


def tool(driver, tip):
    return next((b for b in driver.find_elements(By.CSS_SELECTOR, '.zk-tool')
                 if b.get_attribute('title') == tip), None)


def run(driver, url, screenshot):
    # Opened from the index.
    page_browser.open_index(driver, url)
    shown_name = MENU_NAME.replace('&', '')
    wait_for(driver, '[...document.links].some(a => a.textContent === "%s")' % shown_name, 'index')
    page_browser.follow_link(driver, driver.find_element(By.PARTIAL_LINK_TEXT, shown_name))
    wait_ready(driver)
    first = state(driver)
    check('page open', first['open'] is True and first['title'] == TITLE, first['title'])
    check('tabs', first['panes']['tabs']['rows'] == TABS, first['panes']['tabs']['rows'])
    check('folders', [f['name'] for f in first['folders']] == ['System', ROOT_FOLDER],
          first['folders'])
    check('three tools', [t.get('id') for t in first['toolbar'] if 'id' in t] ==
          [40074, 40075, 40076], first['toolbar'])
    status = wait_for(driver, '(zkit.state().status[0] || "").includes("KB")', 'status line')
    check('status line', status, state(driver)['status'])

    # The globals, then a folder box off and on again.
    driver.find_elements(By.CSS_SELECTOR, '.zk-tab')[1].click()
    wait_for(driver, 'zkit.view("globals") && zkit.state().panes.globals.count > 0', 'globals')
    count = state(driver)['panes']['globals']['count']
    check('sample globals listed', 'frames' in global_names(driver) and count >= 12,
          global_names(driver))
    boxes = driver.find_elements(By.CSS_SELECTOR, '.zk-check input')
    boxes[1].click()
    emptied = wait_for(driver, 'zkit.state().panes.globals.count === 0', 'folder off')
    check('unchecked folder hides its globals', emptied and
          state(driver)['folders'][1]['checked'] is False, state(driver)['folders'])
    driver.find_elements(By.CSS_SELECTOR, '.zk-check input')[1].click()
    wait_for(driver, 'zkit.state().panes.globals.count === %d' % count, 'folder on')

    # The filter: name order.
    edit = driver.find_element(By.CSS_SELECTOR, '.zk-edit input')
    edit.send_keys('icks')
    filtered = wait_for(driver, 'zkit.state().panes.globals.count === 2', 'filter')
    check('filter', filtered and global_names(driver) == ['clicks', 'guiClicks'],
          global_names(driver))

    # A value edit through the edit box: clicks becomes 77.
    canvas, x, y = row_point(driver, 'globals', 0)
    ActionChains(driver).move_to_element_with_offset(canvas, x, y).double_click().perform()
    box = wait_for(driver, 'zkit.state().dialog && zkit.state().dialog.id === 105', 'edit box')
    check('edit box', box, state(driver).get('dialog'))
    field = driver.find_element(By.CSS_SELECTOR, '.zk-dialog input')
    field.send_keys(Keys.CONTROL, 'a')
    field.send_keys('77', Keys.ENTER)
    edited = wait_for(driver, '!zkit.state().dialog && '
                      'zkit.state().panes.globals.rows[0].text.endsWith(": 77")', 'edited')
    check('edited value shown', edited, state(driver)['panes']['globals']['rows'])
    edit.send_keys(Keys.CONTROL, 'a')
    edit.send_keys(Keys.BACK_SPACE)
    wait_for(driver, 'zkit.state().panes.globals.count === %d' % count, 'filter cleared')

    # A search from the menu selects its global.
    driver.find_elements(By.CSS_SELECTOR, '.zk-menu')[1].click()
    driver.find_element(By.CSS_SELECTOR, '.zk-popup > div').click()
    wait_for(driver, 'zkit.state().dialog && zkit.state().dialog.id === 111', 'search box')
    field = driver.find_element(By.CSS_SELECTOR, '.zk-dialog input')
    field.send_keys(Keys.CONTROL, 'a')
    field.send_keys('quit')
    next(b for b in driver.find_elements(By.CSS_SELECTOR, '.zk-buttons button')
         if b.text == SEARCH_DOWN).click()
    found = wait_for(driver, '(() => { const g = zkit.state().panes.globals;'
                     ' return g.rows.findIndex(r => r.underline && / quit /.test(r.text)) >= 0; })()',
                     'found')
    check('search selects quit', found, state(driver)['panes']['globals']['rows'])
    check('search remembered', state(driver)['dialog']['choices'][:1] == ['quit'],
          state(driver).get('dialog'))
    next(b for b in driver.find_elements(By.CSS_SELECTOR, '.zk-buttons button')
         if b.text == CANCEL).click()
    wait_for(driver, '!zkit.state().dialog', 'search closed')

    # Drill down: a frame with locals, from the page list, opens in the detail view.
    driver.find_elements(By.CSS_SELECTOR, '.zk-tab')[0].click()
    wait_for(driver, 'zkit.view("root") && zkit.state().panes.root.count > 0', 'page list')
    rows = state(driver)['panes']['root']['rows']
    with_locals = ('Hold()', 'Transition()', 'Turned()', 'Animate()', 'ShowDrawTime()', 'TextLine()')
    frame = next((i for i, r in enumerate(rows)
                  if r['text'].split(' : ', 1)[-1].split(' ')[0] in with_locals), -1)
    check('a frame with locals listed', frame >= 0, [r['text'] for r in rows[:8]])
    if frame >= 0:
        name = rows[frame]['text'].split(' : ', 1)[-1].split(' ')[0]
        canvas, x, y = row_point(driver, 'root', frame)
        ActionChains(driver).move_to_element_with_offset(canvas, x, y).click().perform()
        opened = wait_for(driver, 'zkit.state().path.length === 1 && '
                          'zkit.state().panes.detail.count > 0', 'detail')
        check('frame opened in the detail view', opened,
              (state(driver)['path'], state(driver)['panes']['detail']))
        # The game's frames come and go while it runs: the status names the frame
        # the click opened, one of those with locals.
        shown = wait_for(driver, '(zkit.state().status[0].match(/\uff75\uff8c\uff9e\uff7c\uff9e'
                         '\uff6a\uff78\uff84 = (\\S+)/) || [])[1]', 'object text')
        check('object in the status', shown in with_locals, (name, state(driver)['status']))
    driver.save_screenshot(screenshot)
    tool(driver, GO_TIP).click()
    check('go', wait_for(driver, 'zkit.state().halted === false', 'running'))


def main():
    zornarun, debug_game = sys.argv[1], sys.argv[2]
    screenshot = sys.argv[3] if len(sys.argv) > 3 else 'variable_viewer.png'
    with sample_runtime(zornarun, debug_game, 'zorna-dpvariable-') as (url, _):
        with chromium() as driver:
            run(driver, url, screenshot)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
