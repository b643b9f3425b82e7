#!/usr/bin/env python3
"""Checks that every #include "..." of the tree goes down the layers, and that only
platform/ reaches the host.

A folder includes only folders above it in LAYERS (and its own files); inside the
folders of SUBLAYERS, a subfolder includes only those listed before it. FORBIDDEN
adds includes that the order alone would allow, and PROGRAMS keeps the files of a
program of their own to that program. An include whose file is not in the
source tree (a header generated into the build folder) is held only to the rules
between top-level folders. HOST_ACCESS refuses OS headers, <filesystem>, clock reads
and the environment outside platform/, except where HOST_ALLOWED says why;
SCRIPT_BINDING keeps script libraries out of formats/.

  check_layers.py [--root DIR]   fails (exit 1) naming each bad include's file and line
  check_layers.py --self-test    shows that the check catches each kind of fault
"""

import argparse
import os
import re
import sys
import tempfile

# ORDER: bottom-up, as DESIGN.md lists them. Folders in one tuple are peers: neither
# includes the other.
LAYERS = [
    "platform", "common", "vm", "libs", "formats", "graphics", "sprite", "sound", "parts",
    "gui", "engine3d", "debugger", "app", "tools", ("tests", "bench"),
]

# ORDER: bottom-up inside the folder; "" is the folder's own top level. Subfolders in
# one tuple are peers: neither includes the other.
SUBLAYERS = {
    # The layer's top level is what every subsystem shares: the backend choice, clock,
    # text conversion, debug output. Files, processes and libraries, sound and fonts
    # need nothing else. The window opens the GL libraries; the web server launches and
    # locks; the shader side (cache, compiler process, the protocol and preprocessor the
    # compiler's program shares) stores files and runs a process. Boxes sit on the
    # window; the OpenGL device draws into the window with the shader side's programs;
    # the compiler's program uses the shader side's protocol.
    "platform": ["", ("files", "process", "audio", "font"), ("window", "web", "shader"),
                 ("ui", "gpu", "shaderc")],
    # The VM's byte blocks, instruction set and frame kinds sit with the program
    # image, below everything that runs or saves it.
    "vm": ["", "program", "memory", "saves", "interfaces", "exec"],
    # The component registry is where the shell's engines find the main system; the
    # shell's top level puts the engines together, so it comes last.
    "app": ["registry", "startup", "input", ""],
    # The writers library links no shell; the commands use it.
    "tools": ["writers", "asm", ""],
    # An engine's base floor is what all its parts share; the engine and its script
    # library sit on top.
    "sprite": ["quad", ""],
    "parts": ["base", ("swf", "flat"), "contents", ""],
    "gui": ["base", "controls", ""],
    # The 3D engine's own top level (the error queue, the value helpers, the records
    # every drawer shares) is its bottom floor; resources sit on it. Later floors go in
    # dependency order and pass an interface down where a lower floor must call up.
    "engine3d": ["", "resource", "model", "skeleton", "motion", "collision", "shader", "particles",
                 "scene", "core", "script"],
}

# Includes the order allows but the design does not:
# (from, to, reason, except to[, except from]).
FORBIDDEN = [
    ("formats", "libs", "a format reader never knows the script binding", ()),
    ("tools/writers", "app", "the writers library links no shell", ()),
    ("tools/asm", "app", "the writers library links no shell", ()),
    # libcall starts a whole game, as zornarun --headless does. The libs command
    # prints the shell's library table, the one list of what the binder takes.
    ("tools", "app", "zorna-tool links only the shell's start-up file reader and library table",
     ("app/startup", "app/builtin_library_table.h"), ("tools/libcall_tool.cpp",)),
]

# Folders that hold a program of their own, which the game runs as a process and never
# links: only the folder itself and the folders listed include its files.
# (folder, may include it, reason)
PROGRAMS = [
    ("platform/shaderc", ("tests",), "zornarun-shaderc is a program of its own: the game "
     "reaches it only through its process (platform/shader/shader_compiler_process.h)"),
]

# What only platform/ may touch: (kind, pattern on code without comments and strings).
HOST_ACCESS = [
    ("OS header", re.compile(
        r'^\s*#\s*include\s*(<(?:(?:unistd|fcntl|poll|dirent|dlfcn|pthread|signal|termios|spawn|'
        r'iconv|link|netdb|pwd|grp|glob|fnmatch|sched|semaphore|syslog|ffi|ft2build)\.h|'
        r'(?:sys|netinet|arpa|linux|SDL2|GL|EGL|GLES\d*|epoxy|gtk|gdk|X11|fontconfig|'
        r'freetype|glslang|spirv_cross)/[^>]*|SDL[^/>]*\.h)>)')),
    ("<filesystem>", re.compile(r'^\s*#\s*include\s*<(filesystem)>')),
    ("clock read", re.compile(
        r'\b(steady_clock|system_clock|high_resolution_clock|clock_gettime|gettimeofday)\b|'
        r'(?:\bstd::|(?<![\w.>:]))(time)\s*\(')),
    ("environment read", re.compile(r'\b((?:secure_)?getenv)\b')),
]

# ONE list of exceptions to HOST_ACCESS: (path or folder, kinds, reason).
ALL_HOST = ("OS header", "<filesystem>", "clock read", "environment read")
HOST_ALLOWED = [
    ("platform", ALL_HOST, "the Linux layer itself"),
    ("tests", ALL_HOST, "tests drive the programs from outside: child processes, sockets, "
     "temporary folders, time-outs and the environment of each run"),
    ("bench", ALL_HOST, "benchmarks time themselves, write temporary game folders and drive "
     "SDL and GL directly to compare with our own device"),
    ("tools", ("<filesystem>",), "zorna-tool's commands take host paths from the developer's "
     "command line, never names from game data, and write whole output folders"),
    ("tools/libcall_audio.cpp", ("clock read",), "the recording bounds its wait for the sound "
     "engine's threads in real time: the process clock may be a virtual one that only the "
     "script's waits move"),
    ("tools/temp_folder.h", ("environment read",), "the tests' and the benchmarks' temporary "
     "folders name TMPDIR in the line that says why one cannot be made; no program of the "
     "tree includes it"),
]

# A script library (its argument block, row shapes or dispatcher) in a folder that
# must not hold one: (folder, reason).
SCRIPT_BINDING = [
    ("formats", "a format reader never holds a script library: it belongs in libs/ or the shell"),
]
BINDING_USE = re.compile(
    r'^\s*#\s*include\s*"(vm/program/hll(?:_library|_arguments)?\.h)"|\b(HLLArgumentBlock)\b')

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
STRING = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'')


def top_rank():
    rank = {}
    for i, entry in enumerate(LAYERS):
        for folder in entry if isinstance(entry, tuple) else (entry,):
            rank[folder] = i
    return rank


def sub_rank(folder, sub):
    """The floor of `sub` in `folder`'s order (peers share one); None when unplaced."""
    for i, entry in enumerate(SUBLAYERS[folder]):
        if sub in (entry if isinstance(entry, tuple) else (entry,)):
            return i
    return None


def unit_of(path):
    """The (folder, subfolder) a root-relative path belongs to; subfolder "" is
    the folder's top level, None a subfolder the folder does not order."""
    parts = path.split("/")
    folder = parts[0]
    if folder not in SUBLAYERS:
        return folder, None
    sub = parts[1] if len(parts) > 2 else ""
    return folder, sub if sub_rank(folder, sub) is not None else None


def order_text(folder):
    return ", ".join("|".join(name(folder, s) for s in e) if isinstance(e, tuple) else name(folder, e)
                     for e in SUBLAYERS[folder])


def name(folder, sub):
    return folder + "/" + sub if sub else folder


def under(path, folder):
    return path == folder or path.startswith(folder + "/")


def forbidden_reason(src, dst):
    for low, high, reason, allowed, *exempt in FORBIDDEN:
        if exempt and src in exempt[0]:
            continue
        if under(src, low) and under(dst, high) and not any(under(dst, a) for a in allowed):
            return reason
    return None


def program_reason(src, dst):
    for folder, allowed, reason in PROGRAMS:
        if under(dst, folder) and not under(src, folder) and not any(under(src, a) for a in allowed):
            return reason
    return None


def sources(root):
    rank = top_rank()
    for folder in sorted(rank):
        base = os.path.join(root, folder)
        for dirpath, dirnames, filenames in os.walk(base):
            dirnames.sort()
            for f in sorted(filenames):
                if f.endswith(SOURCE_SUFFIXES):
                    full = os.path.join(dirpath, f)
                    yield os.path.relpath(full, root).replace(os.sep, "/"), full


def check(root):
    """Every fault as "file:line: text"; the edges between units for the cycle search."""
    rank = top_rank()
    faults = []
    edges = {}  # (from unit, to unit) -> first "file:line"
    for rel, full in sources(root):
        src_folder, src_sub = unit_of(rel)
        with open(full, encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                dst_folder = target.split("/")[0]
                if dst_folder not in rank:
                    continue  # not one of ours (or not rooted): nothing to order
                where = "%s:%d" % (rel, number)
                reason = forbidden_reason(rel, target) or program_reason(rel, target)
                if reason:
                    faults.append('%s: includes "%s": %s' % (where, target, reason))
                if dst_folder != src_folder:
                    edges.setdefault((src_folder, dst_folder), where)
                    if rank[dst_folder] >= rank[src_folder]:
                        faults.append('%s: includes "%s": %s may include only folders above it (%s)'
                                      % (where, target, src_folder, ", ".join(below(src_folder))))
                    continue
                if src_folder not in SUBLAYERS or not os.path.isfile(os.path.join(root, target)):
                    continue
                dst_sub = unit_of(target)[1]
                order = SUBLAYERS[src_folder]
                src_name, dst_name = name(src_folder, src_sub), name(src_folder, dst_sub)
                if src_sub is None or dst_sub is None:
                    missing = rel if src_sub is None else target
                    faults.append('%s: includes "%s": %s has no place in %s\'s order (SUBLAYERS)'
                                  % (where, target, os.path.dirname(missing), src_folder))
                    continue
                if src_sub == dst_sub:
                    continue
                edges.setdefault((src_name, dst_name), where)
                src_rank, dst_rank = sub_rank(src_folder, src_sub), sub_rank(src_folder, dst_sub)
                if dst_rank == src_rank:
                    faults.append('%s: includes "%s": %s and %s are peers in %s\'s order (%s)'
                                  % (where, target, src_name, dst_name, src_folder,
                                     order_text(src_folder)))
                elif dst_rank > src_rank:
                    faults.append('%s: includes "%s": %s comes before %s in %s\'s order (%s)'
                                  % (where, target, src_name, dst_name, src_folder,
                                     order_text(src_folder)))
    faults.extend(cycles(edges))
    faults.extend(host_faults(root))
    return faults


def host_allowed(rel, kind):
    return any(under(rel, where) and kind in kinds for where, kinds, _ in HOST_ALLOWED)


def code_lines(full):
    """(line number, line) with comments and string literals blanked, so that a
    name in a message or a note is not a call."""
    in_comment = False
    with open(full, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            if line.lstrip().startswith("#"):
                yield number, line  # an include's <...> and "..." are what is checked
                continue
            out, rest = "", STRING.sub('""', line)
            while rest:
                if in_comment:
                    end = rest.find("*/")
                    if end < 0:
                        rest = ""
                    else:
                        in_comment, rest = False, rest[end + 2:]
                    continue
                start = min((i for i in (rest.find("/*"), rest.find("//")) if i >= 0), default=-1)
                if start < 0:
                    out, rest = out + rest, ""
                elif rest.startswith("//", start):
                    out, rest = out + rest[:start], ""
                else:
                    out, rest, in_comment = out + rest[:start], rest[start + 2:], True
            yield number, out


def host_faults(root):
    faults = []
    for rel, full in sources(root):
        binding = next((reason for folder, reason in SCRIPT_BINDING if under(rel, folder)), None)
        for number, line in code_lines(full):
            for kind, pattern in HOST_ACCESS:
                m = pattern.search(line)
                if m and not host_allowed(rel, kind):
                    what = next(g for g in m.groups() if g)
                    label = kind if what in kind else "%s %s" % (kind, what)
                    faults.append("%s:%d: %s outside platform/ (move it behind platform/, or add "
                                  "it to HOST_ALLOWED with its reason)" % (rel, number, label))
            m = BINDING_USE.search(line) if binding else None
            if m:
                faults.append("%s:%d: uses %s: %s"
                              % (rel, number, next(g for g in m.groups() if g), binding))
                binding = None  # once per file
    return faults


def below(folder):
    rank = top_rank()
    return [f for f in sorted(rank, key=lambda f: (rank[f], f)) if rank[f] < rank[folder]] or ["none"]


def cycles(edges):
    """One line per cycle between units, each step with the include that makes it."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, set()).add(b)
    found, seen = [], set()
    for start in sorted(graph):
        stack = [(start, [start])]
        while stack:
            node, path = stack.pop()
            for nxt in sorted(graph.get(node, ())):
                if nxt == start:
                    key = frozenset(path)
                    if key not in seen:
                        seen.add(key)
                        steps = ["%s -> %s (%s)" % (path[i], (path + [start])[i + 1],
                                                   edges[(path[i], (path + [start])[i + 1])])
                                 for i in range(len(path))]
                        found.append("cycle: " + "; ".join(steps))
                elif nxt not in path and nxt > start:
                    stack.append((nxt, path + [nxt]))
    return found


# ---- the check's own test: a small tree per case, in a temporary folder ----

CLEAN_TREE = {
    "common/a.h": '#include "platform/p.h"\n',
    "platform/p.h": "#pragma once\n",
    # Subsystems on their floors: a lower one below a higher, peers side by side.
    "platform/files/f.h": '#include "platform/p.h"\n',
    "platform/process/l.h": '#include "platform/p.h"\n',
    "platform/window/w.h": '#include "platform/process/l.h"\n',
    "platform/shader/c.h": '#include "platform/files/f.h"\n#include "platform/process/l.h"\n',
    "platform/ui/b.h": '#include "platform/window/w.h"\n',
    # A program of its own beside the layer's device, both on the layer's top level.
    "platform/gpu/g.h": '#include "platform/p.h"\n',
    "platform/shaderc/s.h": '#include "platform/p.h"\n',
    "platform/shaderc/main.cpp": '#include "platform/shaderc/s.h"\n',
    "tests/fake_compiler.cpp": '#include "platform/shaderc/s.h"\n',
    "vm/program/p.h": '#include "vm/messages.h"\n',  # generated: not in the tree
    "vm/exec/vm.h": '#include "vm/program/p.h"\n#include "common/a.h"\n',
    "formats/f.cpp": '#include "vm/exec/vm.h"\n#include <libs/x.h>\n',
    "app/input/i.cpp": '#include "app/startup/s.h"\n',
    "app/startup/s.h": "\n",
    "app/shell.cpp": '#include "app/input/i.h"\n',
    "vm/memory/m.h": '#include "vm/program/p.h"\n',
    "vm/saves/s.h": '#include "vm/memory/m.h"\n',
    "tools/writers/w.h": '#include "formats/f.h"\n',
    "tools/asm/a.h": '#include "tools/writers/w.h"\n',
    "tools/ini.cpp": '#include "app/startup/s.h"\n',
    "tests/t.cpp": '#include "tools/writers/w.h"\n#include "app/shell.h"\n',
    "bench/b.cpp": '// #include "tests/t.h" in a comment line is not an include\n',
    # Floors of an engine folder, peers on one floor.
    "parts/base/b.h": "\n",
    "parts/swf/s.h": '#include "parts/base/b.h"\n',
    "parts/flat/f.h": '#include "parts/base/b.h"\n',
    "parts/contents/c.h": '#include "parts/swf/s.h"\n#include "parts/flat/f.h"\n',
    "parts/parts.cpp": '#include "parts/contents/c.h"\n',
    "gui/base/m.h": "\n",
    "gui/controls/button.h": '#include "gui/base/m.h"\n',
    "gui/gui.cpp": '#include "gui/controls/button.h"\n',
    "gui/gui.h": "\n",
    "parts/parts.h": "\n",
    "sprite/quad/quad.h": "\n",
    "sprite/sprite.h": '#include "sprite/quad/quad.h"\n',
    # The host: where it is allowed, and names that only look like it.
    "platform/clock.cpp": "#include <unistd.h>\nauto t = std::chrono::steady_clock::now();\n"
                          'const char* h = getenv("HOME");\n',
    "tests/run.cpp": '#include <sys/wait.h>\n#include <filesystem>\nauto e = std::getenv("X");\n',
    "tools/pack.cpp": "#include <filesystem>\n",
    "sound/s.cpp": "#include <cstdlib>\nint x = timer.time(1) + GetTime(2);  // getenv() time()\n"
                   'const char* m = "steady_clock getenv";\n/* time(nullptr)\n getenv */\n',
    "libs/l.cpp": '#include "vm/program/hll_arguments.h"\n',
}

# (file added to the clean tree, its content, a text every fault report must hold)
FAULTS = [
    ("common/b.cpp", '#include "vm/exec/vm.h"\n', 'common/b.cpp:1: includes "vm/exec/vm.h"'),
    ("platform/q.cpp", '\n#include "app/shell.h"\n', "platform/q.cpp:2:"),
    ("bench/c.cpp", '#include "tests/t.h"\n', 'bench/c.cpp:1: includes "tests/t.h"'),
    ("tests/u.cpp", '#include "bench/b.h"\n', "tests/u.cpp:1:"),
    ("vm/program/q.cpp", '#include "vm/exec/vm.h"\n', "vm/program comes before vm/exec"),
    ("vm/memory/page.h", '#include "vm/saves/s.h"\n', "vm/memory comes before vm/saves"),
    ("app/input/j.cpp", '#include "app/shell.cpp"\n', "app/input comes before app"),
    ("formats/g.cpp", '#include "libs/builtin_libraries.h"\n', "never knows the script binding"),
    ("tools/writers/x.cpp", '#include "app/startup/s.h"\n', "links no shell"),
    ("tools/y.cpp", '#include "app/shell.h"\n', "only the shell's start-up file reader"),
    ("vm/saves/s.h", '#include "vm/exec/vm.h"\n', "cycle: vm/exec -> vm/saves"),
    ("vm/extra/e.cpp", '#include "vm/program/p.h"\n', "vm/extra has no place in vm's order"),
    ("platform/q.h", '#include "platform/shaderc/s.h"\n', "platform comes before platform/shaderc"),
    ("platform/gpu/c.cpp", '#include "platform/shaderc/s.h"\n',
     "platform/gpu and platform/shaderc are peers"),
    ("platform/files/g.cpp", '#include "platform/process/l.h"\n',
     "platform/files and platform/process are peers"),
    ("platform/window/x.cpp", '#include "platform/ui/b.h"\n',
     "platform/window comes before platform/ui"),
    ("platform/p.cpp", '#include "platform/files/f.h"\n', "platform comes before platform/files"),
    ("engine3d/c.cpp", '#include "platform/shaderc/s.h"\n', "zornarun-shaderc is a program"),
    ("bench/c2.cpp", '#include "platform/shaderc/s.h"\n', "zornarun-shaderc is a program"),
    ("parts/base/x.cpp", '#include "parts/contents/c.h"\n', "parts/base comes before parts/contents"),
    ("parts/swf/y.cpp", '#include "parts/flat/f.h"\n', "parts/swf and parts/flat are peers"),
    ("parts/contents/z.cpp", '#include "parts/parts.h"\n', "parts/contents comes before parts"),
    ("gui/base/v.cpp", '#include "gui/controls/button.h"\n', "gui/base comes before gui/controls"),
    ("gui/controls/w.cpp", '#include "gui/gui.h"\n', "gui/controls comes before gui"),
    ("sprite/quad/q.cpp", '#include "sprite/sprite.h"\n', "sprite/quad comes before sprite"),
    ("formats/h.cpp", "#include <filesystem>\n", "formats/h.cpp:1: <filesystem> outside platform/"),
    ("parts/e.cpp", 'auto home = std::getenv("HOME");\n', "environment read getenv outside"),
    ("sound/t.cpp", "auto t = std::chrono::steady_clock::now();\n", "clock read steady_clock"),
    ("app/d.cpp", "long t = time(nullptr);\n", "clock read time outside"),
    ("gui/o.cpp", "#include <SDL.h>\n", "OS header <SDL.h> outside"),
    ("common/o.cpp", "#include <sys/stat.h>\n", "OS header <sys/stat.h> outside"),
    ("tools/clock.cpp", "auto t = std::chrono::system_clock::now();\n", "clock read system_clock"),
    ("formats/library.cpp", '#include "vm/program/hll_library.h"\n', "never holds a script library"),
    ("formats/f.h", "bool DispatchX(uint32_t n, trov3vm::HLLArgumentBlock* a, uintptr_t* r);\n",
     "uses HLLArgumentBlock"),
]


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def self_test():
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        clean = os.path.join(tmp, "clean")
        write_tree(clean, CLEAN_TREE)
        faults = check(clean)
        if faults:
            failures.append("the clean tree fails:\n  " + "\n  ".join(faults))
        for i, (rel, text, expected) in enumerate(FAULTS):
            case = os.path.join(tmp, "case%d" % i)
            tree = dict(CLEAN_TREE)
            tree[rel] = text
            if expected.startswith("cycle:"):
                tree["vm/exec/vm.h"] += '#include "vm/saves/s.h"\n'
            write_tree(case, tree)
            faults = check(case)
            if not any(expected in f for f in faults):
                failures.append("%s: no fault holding %r among:\n  %s"
                                % (rel, expected, "\n  ".join(faults) or "(none)"))
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test()
    faults = check(args.root)
    for f in faults:
        print(f, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
