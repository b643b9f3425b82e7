"""An end signal while a debugger page loads: for every page, runs of a small game in
debug mode, each ended by SIGTERM at another moment of the page's load (from before
its first request to after its first state). Every run must end cleanly (exit 0, no
sanitizer report) and leave no debugger file; a page whose kit arrived says that the
game has ended soon after the run's end (within a second on a quiet machine).

Usage: end_while_loading_test.py ZORNARUN ZORNA_TOOL
"""
import os
import re
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.append(os.path.join(os.path.dirname(os.path.abspath(__file__)), '..'))
import game_run  # noqa: E402
import page_browser  # noqa: E402
from page_browser import check, failures  # noqa: E402

PAGES = ['dpanalysis', 'dpvariable', 'dplogviewer', 'dpparts', 'dpsound', 'wendle']
# Seconds from asking for the page to the signal: spread over a load, which a
# sanitizer build serves in about a second.
MOMENTS = [0.0, 0.03, 0.08, 0.15, 0.25, 0.4, 0.6, 0.9, 1.3]
ENDED_SHOWN = ('(() => { const n = document.querySelector(".zk-frame .zk-ended-note");'
               ' return !!n && n.offsetHeight > 0; })()')
KIT_LOADED = 'typeof zkit !== "undefined"'
# Within this of the run's end, its page says that the game has ended: the server
# stopped before the run ended. A quiet machine takes a fraction of a second; this is
# a bound a machine whose every core is busy meets (the page's own timers wait their
# turn there), and a page that waits for a reload or for a person still fails it.
ENDED_WITHIN = 10.0

# Debug mode (the assembler writes .DebugA and .DebugV); the script's log window is
# opened so its page has a window too; then the game pumps once a frame of a game's
# length, so a request waits for the main thread as long as in a game, until it ends.
GAME = """\
.keyc 7
.main main
.library WendleLogViewer
.libfunc OpenViewer bool ()
.func main void
    CALLHLL WendleLogViewer, OpenViewer
    POP
wait:
    PUSH 30
    CALLSYS system.Sleep
    CALLSYS system.Peek
    JUMP wait
    RETURN
"""


class Run(game_run.Run):
    """A run whose debugger's address and files are looked for."""

    def url(self):
        end = time.monotonic() + page_browser.WAIT_SECONDS
        while time.monotonic() < end and self.process.poll() is None:
            found = re.search(r'debugger at (http://127\.0\.0\.1:\d+)/\?token=([0-9a-f]+)', self.said())
            if found:
                return found.group(1), found.group(2)
            time.sleep(0.02)
        return None

    def files(self):
        folder = os.path.join(self.runtime, 'zornarun')
        pattern = re.compile(r'^\.?debugger-%d[.-]' % self.process.pid)
        return sorted(n for n in os.listdir(folder) if pattern.match(n)) if os.path.isdir(folder) else []

    def end(self):
        return super().end(page_browser.WAIT_SECONDS * 2)


def main():
    zornarun, tool = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix='zorna-end-while-loading-')
    runs = crashes = 0
    try:
        game = game_run.make_game(tool, os.path.join(work, 'game'), GAME, 'End While Loading',
                                  asm_args=('--debuga',))
        with page_browser.chromium(page_load_strategy='none') as driver:
            for page in PAGES:
                for moment in MOMENTS:
                    name = '%s, SIGTERM %.2f s into its load' % (page, moment)
                    run = Run(zornarun, game, work)
                    address = run.url()
                    if address is None:
                        check(name + ': the debugger starts', False, run.said()[-2000:])
                        run.process.kill()
                        run.end()
                        continue
                    base, token = address
                    driver.get('%s/%s/?token=%s' % (base, page, token))
                    time.sleep(moment)
                    run.process.send_signal(signal.SIGTERM)
                    code = run.end()
                    exited = time.time()
                    runs += 1
                    said = run.said()
                    clean = code == 0 and 'Sanitizer' not in said and 'runtime error' not in said
                    crashes += 0 if clean else 1
                    check(name + ': a clean end', clean, (code, said[-3000:]))
                    check(name + ': no debugger file left', not run.files(), run.files())
                    # A page that got its kit says the game has ended.
                    if driver.execute_script('return ' + KIT_LOADED):
                        shown = page_browser.wait_for(driver, ENDED_SHOWN, 'ended')
                        check(name + ': the page says the game has ended', shown)
                        took = driver.execute_script('return zkit.endedAt()') / 1000 - exited
                        check(name + ': within %.0f s of the run\'s end (a bound a loaded '
                              'machine meets)' % ENDED_WITHIN,
                              not shown or took <= ENDED_WITHIN, '%.3f s' % took)
                    driver.get('about:blank')
                    run.log.close()
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print('%d runs, %d not clean' % (runs, crashes))
    if failures:
        print('%d checks failed' % len(failures))
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
