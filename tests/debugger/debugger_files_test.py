"""The debugger's files in the lock's folder (debugger-PID.url, debugger-PID-NAME.html,
which lead to the run's token) go with the run that made them: at an end by SIGTERM,
at the script's own end, and, after a run that was killed, at the next start. Files
of ended runs that are links, or another user's, are never followed nor removed.

A small game in debug mode opens its log window (the server starts, its page file is
written), then waits for a file named "Stop" in its folder.

Usage: debugger_files_test.py ZORNARUN ZORNA_TOOL
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from game_run import VIEWER_GAME, Run, make_game

# A game without the debugger that only waits.
PLAIN = """\
.main main
.func main void
wait:
    PUSH 10
    CALLSYS system.Sleep
    CALLSYS system.Peek
    JUMP wait
    RETURN
"""
WAIT = 120
failures = []


def check(name, condition, detail=''):
    print(('ok   ' if condition else 'FAIL ') + name + ('' if condition else ': ' + str(detail)))
    if not condition:
        failures.append(name)


def wait_until(test, seconds=WAIT):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = test()
        if value:
            return value
        time.sleep(0.05)
    return test()


def ended_pid():
    """A PID that named a process and names none now."""
    child = subprocess.Popen(['true'])
    child.wait()
    return child.pid


def own_files(folder, pid):
    pattern = re.compile(r'^\.?debugger-%d[.-]' % pid)
    return sorted(n for n in os.listdir(folder) if pattern.match(n))


def started(run, folder):
    """Waits for the run's URL file and its log window's page file."""
    pid = run.process.pid
    files = ['debugger-%d.url' % pid, 'debugger-%d-wendle.html' % pid]
    found = wait_until(lambda: run.process.poll() is not None or
                       all(os.path.exists(os.path.join(folder, f)) for f in files))
    ok = run.process.poll() is None and found
    check('the run writes its URL and page files', ok, (own_files(folder, pid), run.said()[-2000:]))
    return ok


def main():
    zornarun, tool = sys.argv[1], sys.argv[2]
    work = tempfile.mkdtemp(prefix='zorna-debugger-files-')
    try:
        game = make_game(tool, os.path.join(work, 'game'), VIEWER_GAME, 'DebuggerFiles')
        plain = make_game(tool, os.path.join(work, 'plain'), PLAIN, 'Plain', asm_args=(),
                          start='BootName = "Plain"\r\n')
        runtime = os.path.join(work, 'runtime')
        os.makedirs(runtime, mode=0o700)
        folder = os.path.join(runtime, 'zornarun')
        os.makedirs(folder, mode=0o700)

        # What an ended run left: its files go; a link and another user's file stay,
        # and what the link leads to stays whole.
        dead = ended_pid()
        stale = ['debugger-%d.url' % dead, 'debugger-%d-dpanalysis.html' % dead,
                 '.debugger-%d.url.Xy12Ab' % dead]
        for name in stale:
            with open(os.path.join(folder, name), 'w') as f:
                f.write('http://127.0.0.1:1/?token=old\n')
        outside = os.path.join(work, 'outside.txt')
        with open(outside, 'w') as f:
            f.write('keep')
        link = 'debugger-%d-dpparts.html' % dead
        os.symlink(outside, os.path.join(folder, link))
        foreign = 'debugger-%d-dpsound.html' % dead
        with open(os.path.join(folder, foreign), 'w') as f:
            f.write('x')
        try:
            os.chown(os.path.join(folder, foreign), 65534, 65534)
        except PermissionError:
            os.remove(os.path.join(folder, foreign))
            foreign = None
        untouched = [link] + ([foreign] if foreign else [])

        # Ended by SIGTERM.
        run = Run(zornarun, game, work)
        if started(run, folder):
            left = [n for n in stale if os.path.lexists(os.path.join(folder, n))]
            check('an ended run\'s files go as the next one starts', not left, left)
            check('a link and another user\'s file stay',
                  all(os.path.lexists(os.path.join(folder, n)) for n in untouched),
                  os.listdir(folder))
            with open(outside) as f:
                check('what the link leads to stays whole', f.read() == 'keep')
            before = time.monotonic()
            run.process.send_signal(signal.SIGTERM)
            code = run.end(WAIT)
            check('SIGTERM ends the game cleanly', code == 0, (code, run.said()[-2000:]))
            check('an end by SIGTERM leaves no debugger file', not own_files(folder, run.process.pid),
                  own_files(folder, run.process.pid))
            print('     ended %.2f s after the signal' % (time.monotonic() - before))

        # Ended by the script.
        run = Run(zornarun, game, work)
        if started(run, folder):
            open(os.path.join(game, 'Stop'), 'w').close()
            code = run.end(WAIT)
            os.remove(os.path.join(game, 'Stop'))
            check('the script ends the game', code == 0, (code, run.said()[-2000:]))
            check('the script\'s end leaves no debugger file', not own_files(folder, run.process.pid),
                  own_files(folder, run.process.pid))

        # Killed: its files stay until the next run starts, a game without the
        # debugger too; then the next debugger's start.
        for next_game, what in ((plain, 'a game without the debugger'), (game, 'a debugger')):
            killed = Run(zornarun, game, work)
            if not started(killed, folder):
                continue
            killed.process.kill()
            killed.end(WAIT)
            check('a killed run leaves its files', own_files(folder, killed.process.pid),
                  os.listdir(folder))
            run = Run(zornarun, next_game, work)
            gone = wait_until(lambda: not own_files(folder, killed.process.pid))
            check('the next start of %s takes them away' % what, gone,
                  own_files(folder, killed.process.pid))
            check('and runs on', run.process.poll() is None, run.said()[-2000:])
            run.process.send_signal(signal.SIGTERM)
            run.end(WAIT)
        # Beside the single-instance lock.
        left = [n for n in os.listdir(folder) if not n.endswith('.lock')]
        check('only the link and another user\'s file are left', sorted(left) == sorted(untouched),
              os.listdir(folder))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
