"""What the checks on a small game's runs share: the game's folder, written and
assembled at test time, and a headless run of it whose settings and runtime folder
are the test's own."""
import os
import subprocess
import time

# Debug mode: the code image carries its debug key, and .DebugA is written beside it.
DEBUG = ('--debug-key', '1', '--debuga')

# Opens its log window (in debug mode the debugger's server starts), then pumps a frame
# every 10 ms until a file named "Stop" is in its folder.
VIEWER_GAME = """\
.main main
.library WendleLogViewer
.libfunc OpenViewer bool ()
.func main void
    CALLHLL WendleLogViewer, OpenViewer
    POP
wait:
    PUSH 10
    CALLSYS system.Sleep
    CALLSYS system.Peek
    S_PUSH "Stop"
    CALLSYS system.ExistFile
    IFZ wait
    PUSH 0
    CALLSYS system.Exit
    RETURN
"""


def make_game(tool, folder, source, name, asm_args=DEBUG, start=''):
    """Writes `source` into `folder`, assembles it into the folder's code image and
    writes its ZornaStart.ini (GameName `name`, then the lines `start`)."""
    os.makedirs(folder, exist_ok=True)
    zasm = os.path.join(folder, 'main.zasm')
    with open(zasm, 'w') as f:
        f.write(source)
    subprocess.run([tool, 'asm', zasm, '-o', os.path.join(folder, 'code.tvb')] + list(asm_args),
                   check=True)
    with open(os.path.join(folder, 'ZornaStart.ini'), 'w') as f:
        f.write('GameName = "%s"\r\nCodeName = "code.tvb"\r\n%s' % (name, start))
    return folder


class Run:
    """zornarun on the game, headless, with home, settings and runtime folder (the
    single-instance lock and the debugger's files) under `work`, and a log of its own."""

    def __init__(self, zornarun, game, work):
        self.runtime = os.path.join(work, 'runtime')
        os.makedirs(self.runtime, 0o700, exist_ok=True)
        self.log = open(os.path.join(work, 'run-%d.log' % time.monotonic_ns()), 'w+')
        env = dict(os.environ, HOME=work, XDG_CONFIG_HOME=os.path.join(work, 'config'),
                   XDG_RUNTIME_DIR=self.runtime, SDL_AUDIODRIVER='dummy', ZORNA_HEADLESS='1')
        self.process = subprocess.Popen([zornarun, '--headless', '--game', game],
                                        stdout=self.log, stderr=subprocess.STDOUT, env=env)

    def said(self):
        self.log.seek(0)
        return self.log.read()

    def end(self, timeout):
        """The run's exit code, or None once it outlasted `timeout` and was killed."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            return None
