"""Mutated model files through the engine's own reader roads, each run in a
child under an address-space limit: every run ends by itself, within the
time limit plus a margin, and writes nothing to fd 1 or 2 with logging off.
A small seeded slice of bench/bench_fuzz_readers.py, on generated files."""

import os
import shutil
import tempfile
from concurrent.futures import ThreadPoolExecutor

import pytest

import reader_fuzz as rf

FILES = 20  # mutated MPS files, and as many LP files
SEED = 11
ROADS = [r for r in rf.ROADS if r[0] in ("linh_own", "vorn", "scip_own")]


@pytest.mark.timed
@pytest.mark.skipif(shutil.which("prlimit") is None, reason="needs prlimit")
def test_mutated_files_end_quietly_on_the_own_readers(tmp_path):
    sources = rf.generated(12, SEED)
    files = (rf.mutated_files([s for s in sources if s[0].endswith(".mps")], FILES, SEED, str(tmp_path)) +
             rf.mutated_files([s for s in sources if s[0].endswith(".lp")], FILES, SEED + 1, str(tmp_path)))
    scip_lib = rf.scip_library()
    roads = [r for r in ROADS if r[1] != "scip" or scip_lib]

    def one(job):
        path, road = job
        work = tempfile.mkdtemp(dir=tmp_path)
        return path, rf.run_one(path, road, work, limit=2.0, scip_lib=scip_lib)

    with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
        results = list(pool.map(one, [(f[0], r) for f in files for r in roads]))
    bad = ["%s %s: %s %r" % (os.path.basename(p), r["road"], rf.problems(r), r["output"][:120])
           for p, r in results if rf.problems(r)]
    assert not bad, "\n".join(bad)
    # the mutations leave some files readable: not every run is a refusal
    assert any(r["status"] in (20, 22, 30) for _, r in results)


def _barrier_case():
    import oracle_models as om

    # unbounded (x2 goes down) with two rows without cells
    inf = float("inf")
    m = om._model("emptyrows", "lp", "known", [-2.105, 0, -7.03, -1.594], [[6.334, 0, 2.504, 0], [0] * 4, [0] * 4],
                  [-19.8247, -inf, -inf], [inf, 3, 6], [-5, 4, -inf, -4], [inf, 6, inf, 4], maximize=True)
    return om.mps_text(m)


OWN = ("linh_own", "linh", {"linh.use_bh_reader": "true"})
LIB = ("linh_lib", "linh", {"linh.use_bh_reader": "false"})
BARRIER = ("linh_ipm", "linh", {"linh.solver": "ipm"})
# name: (file text, suffix, road, runs)
DOWNED = {
    "row border at the library's infinity": (
        "NAME T\nROWS\n N obj\n G r0\nCOLUMNS\n x obj 1 r0 1\nRHS\n rhs r0 1e30\nBOUNDS\n UP bnd x 4\nENDATA\n",
        ".mps", OWN, 1),
    "right-hand side 1e308": ("Minimize\n obj: x\nSubject To\n r0: x >= 1e308\nEnd\n", ".lp", OWN, 1),
    "barrier on an unbounded LP with rows without cells": (_barrier_case(), ".mps", BARRIER, 1),
    # a crash in about one run of two
    "empty LP file, library reader": ("", ".lp", LIB, 8),
    "LP file cut after its integer section, library reader": (
        "Minimize\n obj: - 2 x0 - 8 x1\nSubject To\n r0: + 3 x0 - 7 x1 = 24\nBounds\n x0 = 1\n -3 <= x1 <= -2\n"
        "General\n x0 x1", ".lp", LIB, 1),
    # the library's reader overruns a buffer past about 1024 characters
    "token of 2000 characters, library reader": (
        "Minimize\n obj: - 5 x0 - 8 x1\nSubject To\n r0: - 8 x1 <= -72 " + "x" * 2000 + "\nEnd\n", ".lp", LIB, 1),
    "MPS maximisation, library reader": (
        "NAME T\nOBJSENSE\n    MAX\nROWS\n N obj\n L r0\nCOLUMNS\n x obj 1 r0 1\nRHS\n rhs r0 4\nENDATA\n",
        ".mps", LIB, 1),
}


@pytest.mark.timed
@pytest.mark.skipif(shutil.which("prlimit") is None, reason="needs prlimit")
@pytest.mark.parametrize("case", list(DOWNED))
def test_files_that_took_the_process_down_end_quietly(tmp_path, case):
    text, suffix, road, runs = DOWNED[case]
    path = tmp_path / ("model" + suffix)
    path.write_text(text)
    for _ in range(runs):
        r = rf.run_one(str(path), road, str(tmp_path), limit=2.0)
        assert not rf.problems(r), (rf.problems(r), r["output"][:200])


# A seeded slice of bench/bench_fuzz_readers.py --grammar: byte-level and
# line-level mutants of generated and corpus formulas, each under both file
# endings, on every reader of its format, against the grammar and brute
# force (picosat past it): no split, no answer other than the reference, no
# witness that breaks a clause or constraint.
GRAMMAR_SLICE = {"cnf": 40, "wcnf": 120, "opb": 120}


@pytest.mark.timed
@pytest.mark.skipif(shutil.which("picosat") is None, reason="needs picosat")
@pytest.mark.parametrize("fmt", list(GRAMMAR_SLICE))
def test_grammar_mutants_read_alike_on_every_reader(tmp_path, fmt):
    import norlet.tesmire as tsm

    bench = os.path.normpath(os.path.join(rf.ROOT, "..", "shared", "bench"))
    sources = rf.grammar_sources(fmt, os.environ.get("TESMIRE_BENCH_DIR", bench), SEED)
    assert len(sources) >= 30 or fmt != "cnf" or not os.path.isdir(bench)
    bad, read = [], 0
    for data, how in rf.grammar_mutants(sources, GRAMMAR_SLICE[fmt], SEED):
        rows, splits = rf.check_grammar_mutant(tsm, data, fmt, str(tmp_path))
        read += any(r[3][0] != "refuse" for r in rows)
        bad += ["%r (%s): %s %s" % (data[:80], "+".join(how[1]), r[1], r[4]) for r in rows if r[4]]
        bad += ["%r (%s): split %s" % (data[:80], "+".join(how[1]), s) for s in splits]
    assert not bad, "\n".join(bad[:20])
    # the mutants leave many texts readable
    assert read > GRAMMAR_SLICE[fmt] // 4


# The grammar's own edge cases: a % before any clause leaves no formula, and
# a clause of weight 0 is left out, in both forms, on every reader alike.
EDGE_TEXTS = [
    (b"%\n", None),
    (b"c only a comment\n%\nh 1 0\n", None),
    (b"p wcnf 2 3 9\n9 1 2 0\n0 -1 0\n3 -2 0\n", [(3, [-2])]),
    (b"h 1 2 0\n0 -1 0\n0.0 -1 -2 0\n3 -2 0\n", [(3, [-2])]),
]


@pytest.mark.parametrize("data, soft", EDGE_TEXTS, ids=[repr(t[0][:20]) for t in EDGE_TEXTS])
def test_grammar_edge_texts_read_alike(tmp_path, data, soft):
    import norlet.tesmire as tsm

    reading = rf.dimacs_grammar(data, True)
    assert (reading.soft if reading else None) == soft
    rows, splits = rf.check_grammar_mutant(tsm, data, "wcnf", str(tmp_path))
    assert not [r for r in rows if r[4]] and not splits, (rows, splits)


# Valid CPLEX-LP texts of oracle models in the layouts the format allows
# (a section's first line on its keyword line, keywords in other cases,
# exponent forms of every shape, objectives and rows over several lines, a
# range broken over two lines): each loaded on LINH's two readers in a child
# and compared number for number with what the text means.
LAYOUT_MODELS = 120


def _layout_texts(count, seed):
    import lp_layouts as ll

    out = []
    for k, model in enumerate(ll.models(count, seed)):
        out.append(ll.layout_text(model, seed * 1000003 + k))
        broken = ll.layout_text(model, seed * 1000003 + k, True)
        if broken:
            out.append(broken)
    return out


def test_layouts_hold_every_form():
    import re

    texts = "\n".join(_layout_texts(LAYOUT_MODELS, SEED))
    forms = {
        "objective on its keyword line": r"(?m)^(min|max)\w*[ \t]+\S.*\d",
        "row on its keyword line": r"(?im)^(subject to:?|such that|st\.?|s\.t\.|subj to)[ \t]+\S.*[<>=]",
        "bound on its keyword line": r"(?im)^bounds?[ \t]+\S.*([<>=]|free)",
        "kind names on their keyword line": r"(?im)^(general|int|bin|semi)\S*[ \t]+x\d",
        "upper-case keywords": r"(?m)^(MINIMIZE|MAXIMIZE|SUBJECT TO|BOUNDS|END)\b",
        "exponent with its sign": r"\d[eE][-+]\d",
        "exponent without a sign": r"\d[eE]\d",
        "mantissa starting with a point": r"(?<![\d.])\.\d+[eE]",
        "mantissa ending with a point": r"\d\.[eE]",
        "exponent before a glued sign": r"\d[eE][-+]?\d+ \w+ [-+]\d",
        "exponent glued to its name": r"\d[eE][-+]?\d+x\d",
        "term over two lines": r"[-+]\s*\n[ \t]*[\d.]",
        "comparison on a line of its own": r"\n[ \t]*[<>]=?[ \t]*[-+]?[\d.]",
        "right-hand side on the next line": r"[<>=][ \t]*\n[ \t]*[-+]?[\d.i]",
        "range on one line": r"r\d+: [-+]?[\d.]\S* <=? .* <=? ",
        "broken range": r"r\d+: [-+]?[\d.]\S* ([<>]=?) [^\n]* \1\n",
    }
    missing = [name for name, pattern in forms.items() if not re.search(pattern, texts)]
    assert not missing, missing


@pytest.mark.timed
@pytest.mark.skipif(shutil.which("prlimit") is None, reason="needs prlimit")
def test_layouts_load_the_numbers_their_text_means(tmp_path):
    import json
    import subprocess
    import sys

    child = os.path.join(rf.HERE, "lp_layouts.py")
    p = subprocess.run(["prlimit", "--as=%d" % rf.ADDRESS_SPACE, sys.executable, child, str(LAYOUT_MODELS), str(SEED)],
                       cwd=tmp_path, env=rf.child_env(), capture_output=True, text=True, timeout=300)
    assert p.returncode == 0, p.stderr[-2000:]
    report = json.loads(p.stdout.splitlines()[-1])
    assert not report["bad"], "\n".join("%s %s: %s\n%s" % tuple(b) for b in report["bad"][:5])
    # both readers load nearly every layout (a road may refuse a number its checks refuse)
    assert report["read"] >= 2 * LAYOUT_MODELS - 10
