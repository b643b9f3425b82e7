#!/usr/bin/env python3
"""Turns one message catalogue (UTF-8) into the C++ header of its Shift-JIS texts.

usage: make_messages.py CATALOGUE.txt OUT.h NAMESPACE

Catalogue lines:
    # a comment (blank lines are ignored too)
    kName = text
The text runs to the end of the line. Escapes: \\n line feed, \\t tab, \\\\ backslash,
\\s a blank (written for blanks at either end, which editors lose).

The engine compares and shows these exact bytes, so a text that code page 932 cannot
write, a malformed line or a name given twice fails the build.
"""

import re
import sys

LINE = re.compile(r"(k[A-Za-z0-9_]+) = (.*)")
ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", "s": " "}


def unescape(text, where):
    out = []
    i = 0
    while i < len(text):
        c = text[i]
        if c == "\\":
            code = text[i + 1 : i + 2]
            if code not in ESCAPES:
                raise ValueError(f"{where}: unknown escape \\{code}")
            out.append(ESCAPES[code])
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_catalogue(path):
    entries = []
    seen = set()
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.startswith("#"):
                continue
            where = f"{path}:{number}"
            m = LINE.fullmatch(line)
            if not m:
                raise ValueError(f"{where}: expected 'kName = text'")
            name, text = m.group(1), unescape(m.group(2), where)
            if name in seen:
                raise ValueError(f"{where}: {name} is given twice")
            seen.add(name)
            try:
                sjis = text.encode("cp932")
            except UnicodeEncodeError as e:
                raise ValueError(f"{where}: {name} has {text[e.start]!r}, which Shift-JIS cannot write")
            if b"\0" in sjis:
                raise ValueError(f"{where}: {name} holds a NUL")
            entries.append((name, sjis, text))
    return entries


def c_literal(data):
    # Octal escapes end after three digits, so no following character can extend them.
    out = ['"']
    for b in data:
        if b == 0x0A:
            out.append("\\n")
        elif b == 0x09:
            out.append("\\t")
        elif b in (0x22, 0x5C):
            out.append("\\" + chr(b))
        elif 0x20 <= b < 0x7F:
            out.append(chr(b))
        else:
            out.append(f"\\{b:03o}")
    out.append('"')
    return "".join(out)


def header(entries, source, namespace):
    lines = [
        f"// Generated from {source} by scripts/make_messages.py: edit the catalogue, not this.",
        "#pragma once",
        "",
        "#include <string_view>",
        "",
        f"namespace {namespace} {{",
        "",
    ]
    for name, sjis, _ in entries:
        lines.append(f"inline constexpr char {name}[] = {c_literal(sjis)};")
    lines += [
        "",
        "// Every entry beside its catalogue text, for the test that converts them back.",
        "struct CatalogueEntry {",
        "  std::string_view name;",
        "  std::string_view sjis;",
        "  std::string_view utf8;",
        "};",
        "inline constexpr CatalogueEntry kCatalogue[] = {",
    ]
    for name, _, text in entries:
        utf8 = c_literal(text.encode("utf-8"))
        lines.append(f'    {{"{name}", {{{name}, sizeof({name}) - 1}}, {utf8}}},')
    lines += ["};", "", f"}}  // namespace {namespace}", ""]
    return "\n".join(lines)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: make_messages.py CATALOGUE.txt OUT.h NAMESPACE")
    source, out, namespace = sys.argv[1:]
    try:
        entries = read_catalogue(source)
    except (OSError, ValueError) as e:
        sys.exit(f"make_messages.py: {e}")
    shown = "/".join(source.replace("\\", "/").split("/")[-2:])
    text = header(entries, shown, namespace)
    # An unchanged header keeps its time stamp, so nothing that includes it rebuilds.
    try:
        with open(out, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
