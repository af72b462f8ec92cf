"""MaxSAT encodings and the older WCNF reader from Python: every
msat.pb_encoding, msat.cardinality_encoding and msat.amo_encoding value on
weighted, unweighted and OPB input, and msat.univ_wcnf_parser_use off."""

import gc
import itertools
import pathlib
import random

import pytest

import norlet.tesmire as tsm

BASE = {"log_console_enable": "false", "msat.algorithm_enable": "true"}


def brute_force(n, hard, soft):
    best = None
    for bits in range(1 << n):
        val = lambda l: ((bits >> (abs(l) - 1)) & 1) == (l > 0)  # noqa: E731
        if all(any(val(l) for l in c) for c in hard):
            cost = sum(w for w, c in soft if not any(val(l) for l in c))
            best = cost if best is None else min(best, cost)
    return best


def random_instance(rng, weighted):
    n = rng.randint(5, 10)
    lit = lambda: rng.choice([-1, 1]) * rng.randint(1, n)  # noqa: E731
    hard = [[lit() for _ in range(rng.randint(2, 3))] for _ in range(rng.randint(2, n))]
    soft = [(rng.randint(1, 9) if weighted else 1, [lit() for _ in range(rng.randint(1, 2))])
            for _ in range(rng.randint(3, 2 * n))]
    return n, hard, soft


def wcnf_text(n, hard, soft, top=None):
    top = top or sum(w for w, _ in soft) + 1
    used = max(abs(l) for c in hard + [c for _, c in soft] for l in c)  # the header counts used variables
    rows = [f"p wcnf {used} {len(hard) + len(soft)} {top}"]
    rows += [f"{top} " + " ".join(map(str, c)) + " 0" for c in hard]
    rows += [f"{w} " + " ".join(map(str, c)) + " 0" for w, c in soft]
    return "\n".join(rows) + "\n"


def log_lines():
    (log_file,) = pathlib.Path("logs").glob("*.log")
    return [line.split("] ", 1)[-1] for line in log_file.read_text().splitlines()]


def run(params):
    m = tsm.manager()
    assert m.init({**BASE, **params})
    r = m.run()
    wd = m.get_witness_data(tsm.algorithm_type.msat)
    out = (r, wd.get_optimum_value() if wd else None, list(wd.get_witness()) if wd else [])
    m.stop()
    del m
    gc.collect()
    return out


def check(result, n, hard, soft, expected):
    r, opt, values = result
    assert r == 30, result
    assert opt == expected
    truth = {abs(v): v > 0 for v in values}
    val = lambda l: truth.get(abs(l), False) == (l > 0)  # noqa: E731
    assert all(any(val(l) for l in c) for c in hard)
    assert sum(w for w, c in soft if not any(val(l) for l in c)) == expected


OPB = """* #variable= 6 #constraint= 5
min: +3 x1 +2 x2 -4 x3 +5 x4 -1 x5 +2 x6 ;
+1 x1 +1 x2 +1 x3 +1 x4 <= 1 ;
+1 x3 +1 x4 +1 x5 +1 x6 <= 2 ;
+2 x1 +3 x2 +4 x4 +1 x6 >= 3 ;
+3 x2 +2 x3 +5 x5 +4 x6 <= 7 ;
+1 x1 +1 x5 +1 x6 >= 1 ;
"""


def opb_best():
    best = None
    for bits in range(64):
        x1, x2, x3, x4, x5, x6 = ((bits >> i) & 1 for i in range(6))
        if (x1 + x2 + x3 + x4 <= 1 and x3 + x4 + x5 + x6 <= 2 and 2 * x1 + 3 * x2 + 4 * x4 + x6 >= 3
                and 3 * x2 + 2 * x3 + 5 * x5 + 4 * x6 <= 7 and x1 + x5 + x6 >= 1):
            v = 3 * x1 + 2 * x2 - 4 * x3 + 5 * x4 - x5 + 2 * x6
            best = v if best is None else min(best, v)
    return best


def opb_objective(values):
    x = {abs(v): int(v > 0) for v in values}
    assert x[1] + x[2] + x[3] + x[4] <= 1 and x[3] + x[4] + x[5] + x[6] <= 2
    assert 2 * x[1] + 3 * x[2] + 4 * x[4] + x[6] >= 3 and 3 * x[2] + 2 * x[3] + 5 * x[5] + 4 * x[6] <= 7
    assert x[1] + x[5] + x[6] >= 1
    return 3 * x[1] + 2 * x[2] - 4 * x[3] + 5 * x[4] - x[5] + 2 * x[6]


CODES = [{"msat.pb_encoding": str(p), "msat.cardinality_encoding": str(c), "msat.amo_encoding": "0"}
         for p, c in itertools.product(range(3), range(3))]


@pytest.mark.parametrize("codes", CODES, ids=lambda c: f"pb{c['msat.pb_encoding']}-card{c['msat.cardinality_encoding']}")
def test_cblin_on_cdst_with_every_encoding_choice(tmp_path, codes):
    rng = random.Random(int(codes["msat.pb_encoding"]) * 3 + int(codes["msat.cardinality_encoding"]))
    for i in range(4):
        n, hard, soft = random_instance(rng, weighted=i % 2 == 0)
        expected = brute_force(n, hard, soft)
        if expected is None:
            continue
        (tmp_path / "r.wcnf").write_text(wcnf_text(n, hard, soft))
        check(run({"cnf": "r.wcnf", **codes}), n, hard, soft, expected)
    (tmp_path / "p.opb").write_text(OPB)
    r, opt, values = run({"cnf": "p.opb", "msat.wbo_formula_type": "1", **codes})
    assert r == 30
    assert opb_objective(values) == opb_best()
    assert opt == opb_best()  # in the file's terms: the constant (-4 x3 - x5) is added back


def linear_su(params):
    result = run({"msat.msat_algorithm_type": "2", "msat.use_c_solver": "false", **params})
    if result[0] == 101 and any("is not available in this build" in t for t in log_lines()):
        pytest.skip("the linear search on GLCS is not built")
    return result


@pytest.mark.parametrize("codes", CODES, ids=lambda c: f"pb{c['msat.pb_encoding']}-card{c['msat.cardinality_encoding']}")
def test_linear_search_on_glcs_with_every_encoding_choice(tmp_path, codes):
    # The linear search encodes its objective with the chosen PB (weighted)
    # or cardinality (unweighted) encoding, and the input's at-most-one
    # constraints with the ladder.
    rng = random.Random(100 + int(codes["msat.pb_encoding"]) * 3 + int(codes["msat.cardinality_encoding"]))
    for i in range(4):
        n, hard, soft = random_instance(rng, weighted=i % 2 == 0)
        expected = brute_force(n, hard, soft)
        if expected is None:
            continue
        (tmp_path / "r.wcnf").write_text(wcnf_text(n, hard, soft))
        check(linear_su({"cnf": "r.wcnf", **codes}), n, hard, soft, expected)
    (tmp_path / "p.opb").write_text(OPB)
    r, opt, values = linear_su({"cnf": "p.opb", "msat.wbo_formula_type": "1", **codes})
    assert r == 30
    assert opb_objective(values) == opb_best()


OLD_TEXTS = {
    # The common form with an integer top weight: hard clauses stay hard.
    "integer top": "p wcnf 3 5 100\n100 1 2 0\n100 -1 -2 0\n3 1 0\n5 2 0\n2 3 0\n",
    "decimal top": "p wcnf 3 5 1.0e2\n100 1 2 0\n100 -1 -2 0\n3 1 0\n5 2 0\n2 3 0\n",
    "2022 form": "c new\nh 1 2 0\nh -1 -2 0\n3 1 0\n5 2 0\n2 3 0\n",
}
# Without a top weight every clause is soft: a weight of 2^64 - 1, which no
# double holds, is refused on both readers.
NO_TOP = "p wcnf 3 5\n18446744073709551615 1 2 0\n18446744073709551615 -1 -2 0\n3 1 0\n5 2 0\n2 3 0\n"


@pytest.mark.parametrize("name", sorted(OLD_TEXTS))
def test_older_reader_solves_like_the_universal_reader(tmp_path, name):
    (tmp_path / "in.wcnf").write_text(OLD_TEXTS[name])
    old = run({"cnf": "in.wcnf", "msat.univ_wcnf_parser_use": "false"})
    assert any(t.startswith("MaxSAT WCNF parser: parsed <5> clauses") for t in log_lines())
    assert old[:2] == (30, 3)
    assert run({"cnf": "in.wcnf"})[:2] == (30, 3)
    check(old, 3, [[1, 2], [-1, -2]], [(3, [1]), (5, [2]), (2, [3])], 3)


def test_both_readers_refuse_a_soft_weight_of_2_64_minus_1(tmp_path):
    (tmp_path / "in.wcnf").write_text(NO_TOP)
    for univ in ("false", "true"):
        assert run({"cnf": "in.wcnf", "msat.univ_wcnf_parser_use": univ})[0] == 101, univ


def test_older_reader_failures_end_the_run(tmp_path):
    (tmp_path / "bad.wcnf").write_text("pwcnf 1 1\n1 1 0\n")
    r, _, values = run({"cnf": "bad.wcnf", "msat.univ_wcnf_parser_use": "false"})
    assert (r, values) == (101, [])
    lines = log_lines()
    # the grammar refuses it before the reader reads it, the line named
    assert "DIMACS format parsing error: line 1: no header <p cnf> or <p wcnf>: <pwcnf 1 1>. File: <bad.wcnf>" in lines
    assert "Parsing WCNF storage failed. File: <bad.wcnf>" in lines
    (tmp_path / "count.wcnf").write_text("p wcnf 5 1\n1 1 0\n")
    r, _, _ = run({"cnf": "count.wcnf", "msat.univ_wcnf_parser_use": "false"})
    assert r == 101


CHILD = ("import json,sys,norlet.tesmire as t\nm=t.manager()\nassert m.init(json.loads(sys.argv[1]))\n"
         "r=m.run()\nwd=m.get_witness_data(t.algorithm_type.msat)\n"
         "print('RESULT', r, json.dumps(list(wd.get_witness()) if wd else []))\nm.stop()\n")


def run_child(tmp_path, text, ceiling):
    """MaxSAT on an OPB text in a child process whose memory check has the given
    ceiling (0: none); the result, the model and the log text."""
    import json
    import os
    import subprocess
    import sys

    (tmp_path / "m.opb").write_text(text)
    for p in (tmp_path / "logs").glob("*.log"):
        p.unlink()
    root = os.path.dirname(os.path.dirname(os.path.abspath(tsm.__file__)))
    env = {**os.environ, "TESMIRE_MEMORY_CEILING": str(ceiling), "PYTHONPATH": root}
    # The SAT-UNSAT search alone (strategy 2) encodes the objective from its
    # first bound: the encodings under test are its own.
    params = json.dumps({**BASE, "cnf": "m.opb", "msat.wbo_formula_type": "1", "msat.global_time_limit": "60",
                         "msat.core_g_linear_strategy": "2"})
    out = subprocess.run([sys.executable, "-P", "-c", CHILD, params], capture_output=True, text=True, env=env,
                         cwd=tmp_path, timeout=120)
    assert out.returncode == 0, out.stderr
    (line,) = [l for l in out.stdout.splitlines() if l.startswith("RESULT")]
    _, r, values = line.split(" ", 2)
    text = "\n".join(p.read_text() for p in (tmp_path / "logs").glob("*.log"))
    return int(r), {abs(v): v > 0 for v in json.loads(values)}, text


def test_memory_refused_encodings_end_as_a_time_out(tmp_path):
    """A generalized totalizer that the memory check refuses gives way to the
    adder and the search goes on (switch logged once); an encoding refused
    even as an adder (a smaller ceiling) ends as its time-out would: the
    search answers with the model it has (10), or without one as a time-out
    (102, not an error), and the log says memory stopped it."""
    rng = random.Random(39)
    n = 20
    weights = rng.sample(range(100, 400), n)
    terms = " ".join(f"+{w} x{i + 1}" for i, w in enumerate(weights))
    switched = "PB encoding: the memory check refuses the generalized totalizer; the adder encodes instead"
    # The objective's encoding is refused: the model of the first search stands.
    objective = f"min: {terms} ;\n" + " ".join(f"+1 x{i + 1}" for i in range(n)) + f" >= {n // 2} ;\n"
    best = sum(sorted(weights)[:n // 2])
    r, x, text = run_child(tmp_path, objective, 0)
    assert r == 30 and sum(w for i, w in enumerate(weights) if x[i + 1]) == best
    assert "not enough memory" not in text and switched not in text
    # A hard constraint that needs the fewest items to reach half the weight.
    half = sum(weights) // 2
    fewest = next(c for c in range(n + 1) if sum(sorted(weights, reverse=True)[:c]) >= half)
    hard = "min: " + " ".join(f"+1 x{i + 1}" for i in range(n)) + f" ;\n{terms} >= {half} ;\n"
    for text_in, answer in ((objective, lambda x: sum(w for i, w in enumerate(weights) if x[i + 1]) == best),
                            (hard, lambda x: sum(x[i + 1] for i in range(n)) == fewest)):
        r, x, text = run_child(tmp_path, text_in, 4 << 20)
        assert r == 30 and answer(x), text[-3000:]
        assert text.count(switched) == 1, text[-3000:]
    r, x, text = run_child(tmp_path, objective, 256 << 10)
    assert r == 10, text[-3000:]
    assert sum(x[i + 1] for i in range(n)) >= n // 2
    assert sum(w for i, w in enumerate(weights) if x[i + 1]) >= best
    assert "Encoding stopped: not enough memory for" in text
    assert "Encoding finished due to timeout or error." in text
    # A hard constraint's encoding is refused: no model, a time-out's answer.
    r, x, text = run_child(tmp_path, hard, 256 << 10)
    assert r == 102, text[-3000:]
    assert "Encoding stopped: not enough memory for" in text
    assert "Input constraints could not be encoded" in text


def knapsack_best(w, v, cap):
    """The largest value within the capacity, by meeting in the middle."""
    import bisect

    def subsets(ws, vs):
        out = [(0, 0)]
        for a, b in zip(ws, vs):
            out += [(x + a, y + b) for x, y in out]
        return out

    h = len(w) // 2
    right = sorted(subsets(w[h:], v[h:]))
    weights, best, top = [x for x, _ in right], [], 0
    for _, y in right:
        top = max(top, y)
        best.append(top)
    return max(y + best[bisect.bisect_right(weights, cap - x) - 1] for x, y in subsets(w[:h], v[:h]) if x <= cap)


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_pb_constraints_beyond_the_totalizer_go_to_the_adder(tmp_path, seed):
    """A knapsack whose constraint and objective would take the generalized
    totalizer past 3,000,000 clauses: the SAT-UNSAT search encodes both with
    the adder, says so once, and proves the optimum."""
    rng = random.Random(seed)
    n = 22
    w = [rng.randint(100000, 1000000) for _ in range(n)]
    v = [rng.randint(100000, 1000000) for _ in range(n)]
    cap = sum(w) // 2
    text = ("min: " + " ".join(f"-{b} x{i + 1}" for i, b in enumerate(v)) + " ;\n"
            + " ".join(f"-{a} x{i + 1}" for i, a in enumerate(w)) + f" >= -{cap} ;\n")
    r, x, log = run_child(tmp_path, text, 0)
    assert r == 30, log[-3000:]
    assert sum(a for i, a in enumerate(w) if x[i + 1]) <= cap
    assert sum(b for i, b in enumerate(v) if x[i + 1]) == knapsack_best(w, v, cap)
    assert log.count("PB encoding: the generalized totalizer predicts 3000000 clauses or more; "
                     "the adder encodes instead") == 1
