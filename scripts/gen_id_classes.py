#!/usr/bin/python3
"""Prints the ID_START and ID_CONTINUE lexer fragments of TLexer2.g4.

The identifier classes are those of Unicode 4.1: Basic Multilingual Plane code
points assigned in version 4.1 or earlier (DerivedAge.txt), with the general
category they carry in the installed data (UnicodeData.txt, package
unicode-data). The build does not run this script; its output is pasted into
engine/encoder/grammar/TLexer2.g4 between the ID class markers, and
`--check` compares the grammar with a fresh derivation.
"""
import pathlib
import re
import sys

DATA = pathlib.Path("/usr/share/unicode")
GRAMMAR = pathlib.Path(__file__).resolve().parent.parent / "engine/encoder/grammar/TLexer2.g4"
START_CATS = {"Lu", "Ll", "Lt", "Lm", "Lo", "Nl"}
CONTINUE_CATS = {"Mn", "Mc", "Nd", "Pc"}
BEGIN = "// ID classes begin"
END = "// ID classes end"


def old_enough():
    ok = set()
    for line in (DATA / "DerivedAge.txt").read_text().splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        cps, age = [p.strip() for p in line.split(";")]
        major, minor = (int(x) for x in age.split("."))
        if (major, minor) > (4, 1):
            continue
        lo, _, hi = cps.partition("..")
        lo = int(lo, 16)
        hi = int(hi, 16) if hi else lo
        ok.update(range(lo, min(hi, 0xFFFF) + 1))
    return ok


def categories():
    cat = {}
    first = None
    for line in (DATA / "UnicodeData.txt").read_text().splitlines():
        f = line.split(";")
        cp, name, gc = int(f[0], 16), f[1], f[2]
        if name.endswith(", First>"):
            first = cp
            continue
        if name.endswith(", Last>") and first is not None:
            for c in range(first, cp + 1):
                cat[c] = gc
            first = None
            continue
        cat[cp] = gc
    return cat


def ranges(points):
    out = []
    for c in sorted(points):
        if out and out[-1][1] == c - 1:
            out[-1][1] = c
        else:
            out.append([c, c])
    return out


def class_text(rs):
    parts = []
    for lo, hi in rs:
        parts.append(f"\\u{lo:04X}" if lo == hi else f"\\u{lo:04X}-\\u{hi:04X}")
    # A set may not hold blanks or line ends: they would be members.
    return "[" + "".join(parts) + "]"


def build():
    age = old_enough()
    cat = categories()
    start = {c for c in age if c <= 0xFFFF and cat.get(c) in START_CATS}
    start.update(ord(c) for c in "_")
    start.update(range(ord("A"), ord("Z") + 1))
    start.update(range(ord("a"), ord("z") + 1))
    cont = {c for c in age if c <= 0xFFFF and cat.get(c) in CONTINUE_CATS} - start
    rs, rc = ranges(start), ranges(cont)
    text = (f"ID_START: {len(start)} code points in {len(rs)} ranges; "
            f"the second ID_CONTINUE class: {len(cont)} in {len(rc)}.\n"
            "ID_CONTINUE is ID_START or one of the second class.\n")
    text = "".join("// " + line + "\n" for line in text.splitlines())
    text += "fragment ID_CONTINUE\n : ID_START\n | " + class_text(rc) + "\n ;\n"
    text += "fragment ID_START\n : " + class_text(rs) + "\n ;\n"
    return text, (len(start), len(rs), len(cont), len(rc))


def main():
    text, counts = build()
    if "--check" in sys.argv:
        g = GRAMMAR.read_text()
        m = re.search(re.escape(BEGIN) + r"\n(.*?)" + re.escape(END), g, re.S)
        if not m or m.group(1) != text:
            print("TLexer2.g4: identifier classes differ from the Unicode data")
            return 1
        return 0
    if "--write" in sys.argv:
        g = GRAMMAR.read_text()
        new, n = re.subn(re.escape(BEGIN) + r"\n.*?" + re.escape(END),
                         lambda _: BEGIN + "\n" + text + END, g, flags=re.S)
        if n != 1:
            print("TLexer2.g4: markers not found")
            return 1
        GRAMMAR.write_text(new)
    else:
        sys.stdout.write(text)
    print("start %d in %d ranges, continue %d in %d ranges" % counts, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
