"""Every control of every debugger page within the mouse's reach in a small window:
the sample game's debug copy run headless, each page opened from the index as a
window of its own (the script log, which the game opens, beside them), then seen at
800 x 600 (the size the index opens the smallest of them) and at 640 x 480 (the
script log's own first size). Every button of the menu and tool bars, every menu
item, tab, check box, edit field, split bar and list caption must be in sight, or
brought there by the list's own sideways bar, with nothing over it.

Usage: page_reach_test.py ZORNARUN DEBUG_GAME_FOLDER SCREENSHOT_FOLDER
"""
import os
import sys

from selenium.webdriver.common.by import By

from page_browser import (check, chromium, controls_shown, failures, follow_link, open_index,
                          open_page, out_of_reach, sample_runtime, size_window, wait_ready)

# The pages the game opens itself rather than the index.
GAME_OPENED = ['wendle']
SIZES = [(800, 600), (640, 480)]


def check_page(driver, name, folder):
    for width, height in SIZES:
        where = '%s at %dx%d' % (name, width, height)
        # Its outer size, as the page's own placement gives it.
        check(where + ': laid out for its window', size_window(driver, width, height))
        shown = controls_shown(driver)
        check(where + ': shows its controls', shown['menu'] > 0, shown)
        missed = out_of_reach(driver)
        check(where + ': every control in reach', not missed,
              '\n  ' + '\n  '.join('%s "%s": %s' % m for m in missed))
        driver.save_screenshot(os.path.join(folder, 'reach-%s-%dx%d.png' % (name, width, height)))


def main():
    zornarun, game, folder = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(folder, exist_ok=True)
    with sample_runtime(zornarun, game, 'zorna-page-reach-') as (url, work), \
            chromium(800, 600) as driver:
        index = driver.current_window_handle
        open_index(driver, url)
        names = [a.get_attribute('data-window')
                 for a in driver.find_elements(By.CSS_SELECTOR, 'a[data-window]')]
        check('the index lists the five plug-ins\' pages', len(names) == 5, names)
        for name in names:
            driver.switch_to.window(index)
            link = driver.find_element(By.CSS_SELECTOR, 'a[data-window="%s"]' % name)
            opened = follow_link(driver, link)
            check(name + ': opens from the index', opened is not None)
            if opened is None:
                continue
            wait_ready(driver)
            check_page(driver, name, folder)
            driver.close()
        for name in GAME_OPENED:
            driver.switch_to.window(index)
            driver.switch_to.new_window('window')
            open_page(driver, url.replace('/?token=', '/%s/?token=' % name))
            check_page(driver, name, folder)
            driver.close()
    print('%d checks failed' % len(failures) if failures else 'every page in reach')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
