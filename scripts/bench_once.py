#!/usr/bin/env python3
"""Runs a Google Benchmark program once over all its benchmarks, as ./test.sh's
benchmark stage does, and fails when the program fails or when any benchmark
errors or skips (Google Benchmark still exits 0 then, and a skipped row reads like
a figure in a long log).

  bench_once.py --log LOG --json JSON PROGRAM [ARGUMENTS...]
  bench_once.py --self-test PROBE

The program's own output goes to LOG; its results to JSON. --self-test runs the
check against PROBE, a small benchmark program with one clean benchmark
("BM_Clean") and one that skips with an error ("BM_SetUpFails"), and shows that
the clean run passes and the other fails naming it.
"""

import argparse
import json
import os
import subprocess
import sys
import tempfile

# Each benchmark runs just long enough to run at all.
RUN_ONCE = ["--benchmark_min_time=0.001"]


def bad_rows(results):
    """(name, message) for each row that errored or was skipped."""
    rows = []
    for row in results.get("benchmarks", []):
        # Google Benchmark 1.7 writes error_occurred; later releases write skipped.
        skipped = row.get("error_occurred") or row.get("skipped")
        if skipped:
            message = row.get("error_message") or row.get("skip_message") or "skipped"
            rows.append((row.get("name", "?"), message))
    return rows


def tail(path, lines):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-lines:])
    except OSError:
        return ""


def run_once(program, arguments, log, out):
    """(0, report) when every benchmark ran; else (1, the reason)."""
    command = [program] + arguments + RUN_ONCE + ["--benchmark_out=" + out,
                                                   "--benchmark_out_format=json"]
    if os.path.exists(out):
        os.remove(out)
    with open(log, "wb") as f:
        code = subprocess.call(command, stdout=f, stderr=subprocess.STDOUT)
    name = os.path.basename(program)
    if code != 0:
        return 1, tail(log, 40) + "a benchmark failed: %s exited with %d" % (name, code)
    try:
        with open(out, encoding="utf-8") as f:
            text = f.read()
        # A filter that matches nothing leaves the file empty.
        results = json.loads(text) if text.strip() else {}
    except (OSError, ValueError) as error:
        return 1, "a benchmark failed: no results from %s (%s)" % (name, error)
    ran = len(results.get("benchmarks", []))
    bad = bad_rows(results)
    if bad:
        lines = ["%s: %s" % row for row in bad]
        lines.append("%d of %d benchmarks errored or skipped" % (len(bad), ran))
        return 1, "\n".join(lines)
    if ran == 0:
        return 1, "no benchmark ran"
    return 0, "%d benchmarks ran, none skipped" % ran


def self_test(probe):
    failures = []
    with tempfile.TemporaryDirectory() as work:
        log, out = os.path.join(work, "log"), os.path.join(work, "out.json")
        cases = [
            ("the clean benchmark passes", "^BM_Clean$", 0, "1 benchmarks ran, none skipped"),
            ("an error fails naming it", "", 1, "BM_SetUpFails: set-up failed"),
            ("an error alone fails", "^BM_SetUpFails$", 1, "1 of 1 benchmarks errored"),
            ("no benchmark at all fails", "^BM_None$", 1, "no benchmark ran"),
        ]
        for what, only, expected, said in cases:
            arguments = ["--benchmark_filter=" + only] if only else []
            code, report = run_once(probe, arguments, log, out)
            if code != expected or said not in report:
                failures.append("%s: exit %d, said %r" % (what, code, report))
    for failure in failures:
        print(failure)
    if failures:
        return 1
    print("the check passes a clean run and fails every skip")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--log")
    parser.add_argument("--json")
    parser.add_argument("--self-test", metavar="PROBE")
    parser.add_argument("program", nargs="?")
    parser.add_argument("arguments", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    if args.self_test:
        return self_test(args.self_test)
    if not (args.program and args.log and args.json):
        parser.error("PROGRAM, --log and --json are needed")
    code, report = run_once(args.program, args.arguments, args.log, args.json)
    print(report)
    return code


if __name__ == "__main__":
    sys.exit(main())
