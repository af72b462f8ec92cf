"""Oracle models written as valid CPLEX-LP texts in the layouts the format
allows, and the numbers each text means.

A layout puts a section's first line on its keyword line ("Maximize obj:
...", "subject to r0: ...", "Bounds x0 <= 4", "General x1 x2"), writes the
section keywords in other letter cases and spellings, writes numbers in
exponent forms of every shape (1e0, 2.5e1, .5e1, 5.e0, 25E-1, glued to a
name or to the next term's sign), and breaks objectives and rows over lines
at any term: before or after a sign, between a coefficient and its name,
before or after the comparison. A range row stands on one line; a broken
range (its terms or right side on the next line) is the one text every
reader must refuse.

`meaning(model)` is what the text means in the form of
oracle_roads.loaded_numbers: a reader that loads another number, column
kind or row of a layout misreads it. Run as a script, this module is the
child that loads the texts on LINH's two readers (the engine's and the
library's road) and prints what differs.
"""

import json
import math
import os
import random
import sys
from decimal import Decimal

import numpy as np

import oracle_models as om

INF = math.inf
# the engine reader's bounds of this magnitude are infinite
BOUND_INFINITY = 1e20
ROADS = [("linh_own", {"linh.use_bh_reader": "true"}), ("linh_lib", {"linh.use_bh_reader": "false"})]
KINDS = ("lp", "mip", "qp", "semi")

OBJECTIVE_WORDS = {False: ["Minimize", "minimize", "MINIMIZE", "min", "Min", "MIN", "minimum", "Minimum"],
                   True: ["Maximize", "maximize", "MAXIMIZE", "max", "Max", "MAX", "maximum", "MAXIMUM"]}
ROWS_WORDS = ["Subject To", "subject to", "SUBJECT TO", "Subject to:", "such that", "Such That", "st", "ST", "s.t.",
              "S.T.", "st.", "subj to"]
BOUNDS_WORDS = ["Bounds", "bounds", "BOUNDS", "Bound", "bound"]
KIND_WORDS = {"general": ["General", "general", "GENERALS", "Generals", "gen", "Integers", "INTEGER", "int"],
              "binary": ["Binary", "binary", "BINARIES", "Binaries", "bin", "BIN"],
              "semi": ["Semi-Continuous", "semi-continuous", "SEMI-CONTINUOUS", "Semis", "semi", "SEMI"],
              "semi_int": ["Semi-Integer", "semi-integer", "SEMI-INTEGER"]}
END_WORDS = ["End", "end", "END"]


# --------------------------------------------------------------------------- numbers


def number_forms(v, rng):
    """A text of the non-negative finite v: its shortest decimal, or the same
    decimal in an exponent form (point anywhere, or none, e or E, the
    exponent's sign written or not when it is not negative). Every form is
    the same decimal number, so a reader that rounds once reads v."""
    if v == int(v) and abs(v) < 1e15:
        text = str(int(v))
    else:
        text = repr(float(v))
    if rng.random() < 0.3:
        return text
    sign, digits, exponent = Decimal(text).as_tuple()
    d = "".join(map(str, digits))
    point = rng.randint(0, len(d))
    shift = exponent + len(d) - point
    head, tail = d[:point], d[point:]
    if point == 0:
        mantissa = "." + tail
    elif point == len(d):
        mantissa = head + rng.choice(["", "."])
    else:
        mantissa = head + "." + tail
    e = rng.choice("eE")
    if shift < 0:
        return "%s%s-%d" % (mantissa, e, -shift)
    return "%s%s%s%d" % (mantissa, e, rng.choice(["", "+", ""]), shift)


def signed_number(v, rng):
    """A number standing alone (a right-hand side, a bound, a range side)."""
    if v == INF:
        return rng.choice(["inf", "+inf", "infinity", "1e30", "1e+30"])
    if v == -INF:
        return rng.choice(["-inf", "-infinity", "-1e30", "-1e+30"])
    return ("-" if v < 0 else rng.choice(["", "", "+"])) + number_forms(abs(v), rng)


# --------------------------------------------------------------------------- expressions


class Lines:
    """Text of one statement: pieces that breaks may part."""

    def __init__(self, rng, breaks=True):
        self.rng = rng
        self.breaks = breaks
        self.parts = []

    def put(self, text, gap=" "):
        """Appends a piece; before it a blank, a line break or, with gap "",
        nothing (a piece glued to the one before it)."""
        if self.parts and self.breaks and gap and self.rng.random() < 0.2:
            # the next line indented, or in column 0 (no piece is a keyword or a label)
            self.parts.append(self.rng.choice(["\n ", "\n", "\n   ", "\n\t", "\n \\ a note\n "]))
        elif self.parts:
            self.parts.append(gap)
        self.parts.append(text)

    def text(self):
        return "".join(self.parts)


def put_term(lines, coef, name, first, rng):
    """One linear term: its sign (left out before a first positive term at
    times, glued to what follows at times: "-2 x", "-x"), its coefficient
    (left out for 1 at times, glued to the name at times: "2.5e1x0")."""
    sign = "-" if coef < 0 else "+"
    if first and sign == "+" and rng.random() < 0.5:
        sign = ""
    number = "" if abs(coef) == 1.0 and rng.random() < 0.3 else number_forms(abs(coef), rng)
    if sign and rng.random() < 0.6:
        lines.put(sign)
        sign = ""
    head = sign + number
    if number and rng.random() < 0.15 or not number and sign:
        lines.put(head + name)
    else:
        if head:
            lines.put(head)
        lines.put(name)


def put_linear(lines, coefs, names, rng, every=False):
    """The nonzero terms (every term with `every`, zeros too); a zero row gets one zero term."""
    terms = [(c, n) for c, n in zip(coefs, names) if every or c]
    if not terms:
        terms = [(0.0, names[0])]
    for k, (c, n) in enumerate(terms):
        put_term(lines, float(c), n, k == 0, rng)


def put_quadratic(lines, model, names, rng):
    terms = []
    n = model.n
    for i in range(n):
        for j in range(i, n):
            if model.q[i, j]:
                terms.append((i, j, float(model.q[i, j]) * (1.0 if i == j else 2.0)))
    if not terms:
        return
    lines.put("+")
    lines.put("[")
    for k, (i, j, v) in enumerate(terms):
        sign = "-" if v < 0 else "+"
        if k or sign == "-":
            lines.put(sign)
        lines.put(number_forms(abs(v), rng))
        if i == j:
            lines.put(rng.choice(["%s ^ 2", "%s^2", "%s * %s"]).replace("%s", names[i]))
        else:
            lines.put(rng.choice(["%s * %s", "%s*%s", "%s %s"]) % (names[i], names[j]))
    lines.put("]")
    lines.put(rng.choice(["/ 2", "/2"]), rng.choice([" ", ""]))


# --------------------------------------------------------------------------- the text


def _keyword_line(word, first_line, rng, share=0.5):
    """A keyword line; the section's first line on it in a share of texts."""
    if first_line is not None and rng.random() < share:
        return [word + rng.choice([" ", "  ", "\t"]) + first_line.lstrip(" \t")]
    return [word] + ([first_line] if first_line is not None else [])


def _rows(model, names, rng, broken_range):
    """The row lines (each a text that may hold line breaks) and whether a range was broken."""
    out = []
    broke = False
    for i in range(model.m):
        lo, up = float(model.rlo[i]), float(model.rup[i])
        label = "r%d: " % i if rng.random() < 0.8 else ""
        ranged = lo != up and lo > -INF and up < INF
        lines = Lines(rng, breaks=not ranged)
        if ranged:
            if rng.random() < 0.5:
                lines.put(signed_number(lo, rng))
                lines.put(rng.choice(["<=", "<"]))
                put_linear(lines, model.a[i], names, rng)
                lines.put(rng.choice(["<=", "<"]))
                lines.put(signed_number(up, rng))
            else:
                lines.put(signed_number(up, rng))
                lines.put(rng.choice([">=", ">"]))
                put_linear(lines, model.a[i], names, rng)
                lines.put(rng.choice([">=", ">"]))
                lines.put(signed_number(lo, rng))
            text = lines.text()
            if broken_range and not broke:
                # the terms or the right side on the next line: refused
                cut = text.rfind(" ")
                text = text[:cut] + "\n " + text[cut + 1:]
                broke = True
        else:
            put_linear(lines, model.a[i], names, rng)
            if lo == up:
                cmp, rhs = "=", lo
            elif lo == -INF and up == INF:
                cmp, rhs = ">=", -INF
            elif lo == -INF:
                cmp, rhs = rng.choice(["<=", "<"]), up
            else:
                cmp, rhs = rng.choice([">=", ">"]), lo
            lines.put(cmp)
            lines.put(signed_number(rhs, rng))
            text = lines.text()
        out.append(" " + label + text)
    return out, broke


def _bound_lines(model, names, rng):
    semi = model.semi if model.semi is not None else np.zeros(model.n, bool)
    out = []
    for j in range(model.n):
        lo, up, x = float(model.lo[j]), float(model.up[j]), names[j]
        if model.binary[j] and lo == 0 and up == 1:
            continue
        if semi[j] or model.integer[j]:
            out.append("%s <= %s <= %s" % (signed_number(lo, rng), x, signed_number(up, rng)))
        elif lo == -INF and up == INF:
            out.append(rng.choice(["%s free", "%s FREE", "-inf <= %s <= +inf", "-infinity <= %s <= infinity"]
                                  ).replace("%s", x))
        elif lo == up:
            out.append(rng.choice(["%s = %s" % (x, signed_number(lo, rng)),
                                   "%s <= %s <= %s" % (signed_number(lo, rng), x, signed_number(up, rng))]))
        elif rng.random() < 0.4 and lo != 0:
            out.append("%s <= %s <= %s" % (signed_number(lo, rng), x, signed_number(up, rng)))
        else:
            if lo != 0:
                out.append(rng.choice(["%s >= %s" % (x, signed_number(lo, rng)),
                                       "%s <= %s" % (signed_number(lo, rng), x)]))
            if up != INF:
                out.append(rng.choice(["%s <= %s" % (x, signed_number(up, rng)),
                                       "%s >= %s" % (signed_number(up, rng), x)]))
    return [" " + b for b in out]


def _name_lines(cols, rng):
    """Names of a kind section, a few on a line."""
    out, k = [], 0
    while k < len(cols):
        step = rng.randint(1, 4)
        out.append(" " + " ".join(cols[k:k + step]))
        k += step
    return out


def layout_text(model, seed, broken_range=False):
    """The model as a CPLEX-LP text in a seeded layout; with `broken_range`,
    one range row broken over two lines (None when the model has no range)."""
    rng = random.Random(seed)
    names = ["x%d" % j for j in range(model.n)]
    out = []
    if rng.random() < 0.3:
        out.append("\\ %s" % model.name)
    # the objective: every column, zeros too, so the columns come in order
    obj = Lines(rng)
    put_linear(obj, model.c, names, rng, every=True)
    if model.offset:
        obj.put("-" if model.offset < 0 else "+")
        obj.put(number_forms(abs(model.offset), rng))
    if model.q is not None:
        put_quadratic(obj, model, names, rng)
    label = rng.choice(["obj: ", "obj:", "cost : ", ""])
    first = label + obj.text()
    if not label and " " not in first.split("\n")[0]:
        # one word alone after the keyword would name the model
        label = "obj: "
        first = label + first
    out += _keyword_line(rng.choice(OBJECTIVE_WORDS[bool(model.maximize)]), " " + first, rng)
    rows, broke = _rows(model, names, rng, broken_range)
    if broken_range and not broke:
        return None
    head = rng.choice(ROWS_WORDS)
    out += _keyword_line(head, rows[0], rng) + rows[1:] if rows else [head]
    sections = []
    bounds = _bound_lines(model, names, rng)
    if bounds or rng.random() < 0.3:
        word = rng.choice(BOUNDS_WORDS)
        sections.append(_keyword_line(word, bounds[0], rng) + bounds[1:] if bounds else [word])
    semi = model.semi if model.semi is not None else np.zeros(model.n, bool)
    binary = [names[j] for j in range(model.n)
              if model.binary[j] and model.lo[j] == 0 and model.up[j] == 1 and not semi[j]]
    groups = {"general": [names[j] for j in range(model.n) if model.integer[j] and names[j] not in binary
                          and not semi[j]],
              "binary": binary,
              "semi": [names[j] for j in range(model.n) if semi[j] and not model.integer[j]],
              "semi_int": [names[j] for j in range(model.n) if semi[j] and model.integer[j]]}
    for kind, cols in groups.items():
        if cols:
            body = _name_lines(cols, rng)
            sections.append(_keyword_line(rng.choice(KIND_WORDS[kind]), body[0], rng) + body[1:])
    # bounds and kinds in any order
    rng.shuffle(sections)
    for s in sections:
        out += s
    out.append(rng.choice(END_WORDS))
    return "\n".join(out) + "\n"


def meaning(model):
    """The numbers the text means, as oracle_roads.loaded_numbers gives
    them: bounds of 1e20 and beyond infinite (the reader's rule), an
    integer column on [0, 1] (or a fixed 0 or 1) binary, binary columns on
    [0, 1], the quadratic terms of 1/2 x'Qx by pairs (i <= j)."""
    n = model.n
    semi = model.semi if model.semi is not None else np.zeros(n, bool)

    def bound(v):
        return INF if v >= BOUND_INFINITY else -INF if v <= -BOUND_INFINITY else float(v)

    def side(v):
        return INF if v >= 1e30 else -INF if v <= -1e30 else float(v)

    bounds, types = [], []
    for j in range(n):
        lo, up = bound(model.lo[j]), bound(model.up[j])
        if semi[j]:
            kind = 4 if model.integer[j] else 3
        elif model.binary[j] and model.lo[j] == 0 and model.up[j] == 1:
            kind = 2
        elif model.integer[j]:
            kind = 2 if (lo, up) in ((0.0, 0.0), (0.0, 1.0), (1.0, 1.0)) else 1
        else:
            kind = 0
        bounds.append((lo, up))
        types.append(kind)
    quad = []
    if model.q is not None:
        quad = [(i, j, float(model.q[i, j]) * (0.5 if i == j else 1.0)) for i in range(n) for j in range(i, n)
                if model.q[i, j]]
    return {"max": bool(model.maximize), "offset": float(model.offset), "cost": [float(c) for c in model.c],
            "bounds": bounds, "types": types,
            "borders": [(side(model.rlo[i]), side(model.rup[i])) for i in range(model.m)],
            "cells": sorted((i, j, float(model.a[i, j])) for i in range(model.m) for j in range(n) if model.a[i, j]),
            "quad": quad}


def models(count, seed):
    """`count` oracle models of every kind, its families in turn."""
    return [om.make_model(KINDS[k % len(KINDS)], k // len(KINDS), seed) for k in range(count)]


# --------------------------------------------------------------------------- loading


def load(tsm, path, params):
    """(status, loaded numbers or None) of one LINH run that stops at once."""
    import oracle_roads as orr

    m = tsm.manager()
    try:
        m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "lp": path})
        m.set_params({"linh.algorithm_enable": "true", "linh.time_limit": "0", **params})
        status = int(m.run())
        return status, orr.loaded_numbers(m.get_lp_storage(tsm.algorithm_type.linh))
    finally:
        m.stop()


def check(count, seed, folder):
    """Every layout on both readers: (texts read, list of what differs). A
    layout is read as the model's plain text (oracle_models.lp_text) is on
    the same road, and a model loaded from either holds the numbers the
    text means; a road that refuses the plain text (a number its checks
    refuse) must refuse the layout too."""
    import oracle_roads as orr
    import norlet.tesmire as tsm

    def write(name, text):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    bad, read = [], 0
    for k, model in enumerate(models(count, seed)):
        want = meaning(model)
        plain_text = om.lp_text(model, split_ranges=False)
        plain = write(model.name + "_plain.lp", plain_text)
        texts = [(False, layout_text(model, seed * 1000003 + k)), (True, layout_text(model, seed * 1000003 + k, True))]
        for road, params in ROADS:
            plain_status, plain_got = load(tsm, plain, params)
            if plain_got is not None and orr.loaded_difference(plain_got, want):
                bad.append((model.name, road, "plain text: " + orr.loaded_difference(plain_got, want), plain_text))
            for broken, text in texts:
                if text is None:
                    continue
                status, got = load(tsm, write(model.name + ".lp", text), params)
                if broken:
                    if status != om.REFUSED:
                        bad.append((model.name, road, "a broken range read (%d)" % status, text))
                    continue
                read += got is not None
                if got is None:
                    why = "" if plain_got is None and status == plain_status else \
                        "no model loaded (%d; the plain text %d)" % (status, plain_status)
                elif plain_got is None:
                    why = "loaded where the plain text is refused (%d)" % plain_status
                else:
                    why = orr.loaded_difference(got, want)
                if why:
                    bad.append((model.name, road, why, text))
    return read, bad


def main(argv):
    """COUNT SEED: prints a JSON line {"read": N, "bad": [[model, road, what, text], ...]}."""
    import tempfile

    count, seed = int(argv[0]), int(argv[1])
    with tempfile.TemporaryDirectory() as folder:
        read, bad = check(count, seed, folder)
    print(json.dumps({"read": read, "bad": bad}), flush=True)


if __name__ == "__main__":
    main(sys.argv[1:])
