"""Every MaxSAT search proves small instances at once (weights and objective
coefficients of 0, repeated variables, soft units on both polarities, inputs
without hard clauses) with the preprocessor off and on, against brute force;
small instances whose soft weights reach 2^40 on the CBLIN searches the README
recommends; and on hard instances every search ends within a second of its
global time limit and within a second of Ctrl-C; the small instances are
proven too while the process has little memory left."""

import itertools
import json
import os
import random
import subprocess
import sys
import textwrap
import time

import pytest

from child_helpers import child_env, interrupt, python_child
from msat_helpers import RUN_CHILD, brute_force, run_msat

BASE = {"log_console_enable": "false", "log_file_enable": "false", "msat.algorithm_enable": "true"}

# (name, parameters, takes weighted input): every search, the CBLIN strategies
# on both SAT solvers and WBO's weight strategies; the others run on GLCS only.
SEARCHES = [
    *[("cblin%s/%s" % (s, unit), {"msat.msat_algorithm_type": "1", "msat.core_g_linear_strategy": s,
                                  "msat.use_c_solver": "true" if unit == "cdst" else "false"}, True)
      for s, unit in itertools.product("012", ("cdst", "glcs"))],
    *[("wbo%s" % s, {"msat.msat_algorithm_type": "0", "msat.wbo_weight_strategy": s, "msat.use_c_solver": "false"}, True)
      for s in "012"],
    ("linear_su", {"msat.msat_algorithm_type": "2", "msat.use_c_solver": "false"}, True),
    ("msu3", {"msat.msat_algorithm_type": "3", "msat.use_c_solver": "false"}, False),
    ("part_msu3", {"msat.msat_algorithm_type": "4", "msat.use_c_solver": "false"}, False),
    ("oll", {"msat.msat_algorithm_type": "5", "msat.use_c_solver": "false"}, True),
    ("oll_iter", {"msat.msat_algorithm_type": "6", "msat.use_c_solver": "false"}, True),
]
PREPROCESSING = [
    ("off", {"msat.preprocess_use": "false"}),
    ("on", {"msat.preprocess_use": "true"}),
    ("empty+rec", {"msat.preprocess_use": "true", "msat.preprocess_techniques": "", "msat.preprocess_reconstruct": "true"}),
]
# A small instance is proven in this time on every search.
QUICK = 0.5


def lit_true(bits, lit):
    return ((bits >> (abs(lit) - 1)) & 1) == (lit > 0)


def opb_optimum(n, objective, constraints):
    """The least objective value of the points meeting the constraints, None when none does."""
    best = None
    for bits in range(1 << n):
        sums = [(sum(c for c, l in terms if lit_true(bits, l)), rel, k) for terms, rel, k in constraints]
        if all(s >= k if rel == ">=" else s == k for s, rel, k in sums):
            value = sum(c for c, l in objective if lit_true(bits, l))
            best = value if best is None or value < best else best
    return best


def opb_text(objective, constraints):
    name = lambda l: "x%d" % l if l > 0 else "~x%d" % -l  # noqa: E731
    terms = lambda ts: " ".join("%+d %s" % (c, name(l)) for c, l in ts)  # noqa: E731
    return "min: %s ;\n" % terms(objective) + "".join("%s %s %d ;\n" % (terms(t), rel, k) for t, rel, k in constraints)


def wcnf_text(hard, soft):
    return "".join("h %s 0\n" % " ".join(map(str, c)) for c in hard) + \
        "".join("%d %s 0\n" % (w, " ".join(map(str, c))) for w, c in soft)


class Opb:
    def __init__(self, objective, constraints=()):
        self.objective, self.constraints = objective, list(constraints)
        self.n = max(abs(l) for _, l in objective + [t for ts, _, _ in self.constraints for t in ts])
        self.text, self.name, self.weighted = opb_text(objective, self.constraints), "in.opb", True
        self.optimum = opb_optimum(self.n, objective, self.constraints)
        # Terms of coefficient 0 only: the input has no objective, and a model is an answer too.
        self.answers = (30,) if any(c != 0 for c, _ in objective) else (10, 30)
        self.params = {"msat.wbo_formula_type": "1"}

    def value(self, witness):
        assert len(witness) >= self.n
        bits = sum(1 << (abs(v) - 1) for v in witness[:self.n] if v > 0)
        assert all(s >= k if rel == ">=" else s == k for s, rel, k in
                   [(sum(c for c, l in ts if lit_true(bits, l)), rel, k) for ts, rel, k in self.constraints])
        return sum(c for c, l in self.objective if lit_true(bits, l))


class Wcnf:
    def __init__(self, hard, soft):
        self.hard, self.soft = hard, soft
        self.n = max(abs(l) for c in hard + [c for _, c in soft] for l in c)
        self.text, self.name, self.params = wcnf_text(hard, soft), "in.wcnf", {}
        self.weighted = any(w != 1 for w, _ in soft)
        self.optimum = brute_force(self.n, hard, soft)
        self.answers = (30,)

    def value(self, witness):
        assert len(witness) >= self.n
        truth = {abs(v): v > 0 for v in witness}
        val = lambda lit: truth[abs(lit)] == (lit > 0)  # noqa: E731
        assert all(any(val(l) for l in c) for c in self.hard)
        return sum(w for w, c in self.soft if not any(val(l) for l in c))


# The shapes the searches met rarely, each once by hand.
FIXED = [
    Opb([(3, 1), (0, 2)], [([(1, 1), (1, 2)], ">=", 1)]),                           # a coefficient of 0 (WBO looped)
    Opb([(-4, 5), (1, 5), (-4, 6), (5, 5), (0, 1), (1, 3), (0, 7)]),                 # objective only, x5 three times
    Opb([(0, 1), (0, 2)], [([(1, 1), (1, 2)], ">=", 1)]),                           # every coefficient 0
    Opb([(0, 1)]),
    Opb([(2, 1), (-2, 1), (3, -1), (0, 2), (-3, 2)], [([(1, 1), (1, 2)], ">=", 1)]),  # x1 and ~x1 repeated
    Opb([(7, -1), (-3, 4), (100, -2), (100, 1), (0, 3)]),
    Opb([(0, 3), (5, 1), (1, 2), (1, -2), (-1, 2), (-40, -2), (0, -2)],
        [([(5, -1), (0, 3), (7, -3)], ">=", -3), ([(-1, 2), (1, -2)], ">=", 1)]),
    Opb([(0, 5), (100, 1), (2, 1), (0, 7), (7, -1), (2, -3)], [([(-3, -7), (2, -5), (-1, 4), (-3, 3)], "=", -3)]),
    Wcnf([], [(5, [1]), (3, [-1]), (2, [2]), (2, [-2]), (4, [1, 2])]),              # both polarities, no hard clause
    Wcnf([], [(7, [1, 1]), (2, [1]), (3, [1, -1]), (4, [-1]), (5, [2, 1]), (6, [1, 2]), (1, [-2])]),  # x | x, x | -x
    Wcnf([[2]], [(2, [1]), (5, [-1, 2]), (7, [1, 1]), (3, [-1]), (4, [2, -1])]),   # a unit before x | x
    Wcnf([[9]], [(1, [6, 3]), (27, [-5]), (100, [-9, 5])]),                         # CBLIN with reconstruction on GLCS
    Wcnf([[1, 2]], [(2 ** 40, [-1]), (2 ** 40 - 1, [-2]), (2 ** 39, [1, 2]), (3, [2])]),
    Wcnf([], [(1, [1]), (1, [-1]), (1, [2, 3]), (1, [3, 2]), (1, [-3])]),           # unweighted, duplicates
    Wcnf([[1, 2, 3]], [(1, [-1]), (1, [-2]), (1, [-3]), (1, [1, 1]), (1, [-1, 1])]),
]


def random_opb(rng):
    n = rng.randint(1, 9)
    term = lambda: (rng.choice([0, 0, 1, -1, 2, -3, 5, 7, 100, -40]), rng.randint(1, n) * rng.choice((1, 1, -1)))  # noqa: E731
    constraints = [([term() for _ in range(rng.randint(1, 4))], rng.choice([">=", ">=", "="]), rng.randint(-3, 4))
                   for _ in range(rng.randint(0, 3))]
    return Opb([term() for _ in range(rng.randint(1, 7))], constraints)


def random_wcnf(rng, unweighted):
    n = rng.randint(1, 9)
    lit = lambda: rng.randint(1, n) * rng.choice((1, -1))  # noqa: E731
    weight = lambda: 1 if unweighted else rng.choice([1, 2, 3, 10, 2 ** rng.randint(0, 40)])  # noqa: E731
    hard = [[lit() for _ in range(rng.randint(1, 3))] for _ in range(rng.randint(0, 3))] if rng.random() < 0.6 else []
    soft = [(weight(), [lit() for _ in range(rng.choice([1, 1, 2, 3]))]) for _ in range(rng.randint(1, 10))]
    for _ in range(rng.randint(0, 4)):  # a unit on both polarities, or a clause again
        w, c = rng.choice(soft)
        soft.append((weight(), [-c[0]] if len(c) == 1 else list(reversed(c))))
    return Wcnf(hard, soft)


def instances(weighted_ok):
    rng = random.Random(77)
    made = FIXED + [random_opb(rng) for _ in range(12)] + [random_wcnf(rng, i % 3 == 0) for i in range(18)]
    return [inst for inst in made if weighted_ok or not inst.weighted]


@pytest.mark.parametrize("prep", PREPROCESSING, ids=[p for p, _ in PREPROCESSING])
@pytest.mark.parametrize("search", SEARCHES, ids=[s for s, _, _ in SEARCHES])
def test_small_instances_are_proven_at_once(tmp_path, search, prep):
    name, params, weighted_ok = search
    for i, inst in enumerate(instances(weighted_ok)):
        path = tmp_path / inst.name
        path.write_text(inst.text)
        start = time.monotonic()
        r, value, witness = run_msat({**BASE, **params, **prep[1], **inst.params, "cnf": str(path),
                                      "msat.global_time_limit": "20"})
        seconds = time.monotonic() - start
        if inst.optimum is None:
            assert r == 20, (i, inst.text)
        else:
            assert r in inst.answers and value == inst.optimum, (i, inst.text, r, value)
            assert inst.value(witness) == inst.optimum, (i, inst.text, witness)
        assert seconds < QUICK, (i, inst.text, seconds)


# Runs the cases of argv[1] (parameters, file name, text) after a first run,
# with the address space limited to what the process maps then plus argv[2]
# MB, and prints each answer as JSON.
LOW_MEMORY_CHILD = textwrap.dedent("""
    import json, os, pathlib, resource, sys
    from msat_helpers import run_msat

    cases = json.loads(sys.argv[1])
    params, name, text = cases[0]
    pathlib.Path(name).write_text(text)
    run_msat({**params, "cnf": name})
    mapped = int(pathlib.Path("/proc/self/statm").read_text().split()[0]) * os.sysconf("SC_PAGESIZE")
    resource.setrlimit(resource.RLIMIT_AS, (mapped + (int(sys.argv[2]) << 20), resource.RLIM_INFINITY))
    for params, name, text in cases:
        pathlib.Path(name).write_text(text)
        print(json.dumps(run_msat({**params, "cnf": name})), flush=True)
""")


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer maps far more than the limit")
def test_small_instances_are_proven_with_little_memory_left(tmp_path):
    # Memory held by other processes for a moment once made GLCS refuse the
    # first block of every new solver: a small instance then answered 101.
    # Less room than the memory check keeps free stands for that moment here.
    runs = [(name, {**BASE, **params, **prep, **inst.params, "msat.global_time_limit": "20"}, inst)
            for name, params, weighted_ok in SEARCHES for _, prep in PREPROCESSING[:2]
            for inst in FIXED if weighted_ok or not inst.weighted]
    cases = [(params, inst.name, inst.text) for _, params, inst in runs]
    done = subprocess.run([sys.executable, "-c", LOW_MEMORY_CHILD, json.dumps(cases), "40"], cwd=tmp_path,
                          env=child_env(), capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-3000:]
    answers = [json.loads(line) for line in done.stdout.splitlines()]
    assert len(answers) == len(runs)
    for (name, params, inst), (r, value, witness) in zip(runs, answers):
        if inst.optimum is None:
            assert r == 20, (name, params, inst.text)
        else:
            assert r in inst.answers and value == inst.optimum, (name, params, inst.text, r, value)
            assert inst.value(witness) == inst.optimum, (name, params, inst.text, witness)


def polar_instance(seed, n=8, units=2000, pairs=560):
    """Soft clauses only over a few variables: units on both polarities and
    two-literal clauses, many of them repeated, weights in every decade to 2^40."""
    rng = random.Random(seed)
    weight = lambda: rng.choice([1, rng.randint(1, 999), rng.randint(1, 2 ** 40)])  # noqa: E731
    soft = [(weight(), [rng.randint(1, n) * rng.choice((1, -1))]) for _ in range(units)]
    pool = [[rng.randint(1, n) * rng.choice((1, -1)), rng.randint(1, n) * rng.choice((1, -1))] for _ in range(pairs // 4)]
    return Wcnf([], soft + [(weight(), list(rng.choice(pool))) for _ in range(pairs)])


@pytest.mark.timed
@pytest.mark.parametrize("seed", [1, 2, 3])
@pytest.mark.parametrize("search", [s for s in SEARCHES if s[0] in ("cblin1/cdst", "cblin1/glcs", "cblin2/cdst", "cblin2/glcs")],
                         ids=lambda s: s[0])
def test_few_variables_under_many_heavy_softs_are_proven_by_cblin(tmp_path, search, seed):
    """SAT-UNSAT alone (strategy 2) proves these at once. The cores first
    (strategy 1) hand over to SAT-UNSAT as soon as the level is 1, with the
    cores' relaxations in the formula: that search finds the optimum but may
    not prove it within 3 s (some seeds need over 20 s)."""
    inst = polar_instance(seed)
    path = tmp_path / inst.name
    path.write_text(inst.text)
    cores_first = search[1]["msat.core_g_linear_strategy"] == "1"
    limit = 3.0 if cores_first else 20.0
    start = time.monotonic()
    r, value, witness = run_msat({**BASE, **search[1], "cnf": str(path), "msat.global_time_limit": str(limit)})
    seconds = time.monotonic() - start
    assert r == 30 or (cores_first and r == 10), r
    assert value == inst.optimum
    assert inst.value(witness) == inst.optimum
    # About 0.4 s on an idle machine, over twice that on a busy one; before,
    # no search ended before its limit.
    assert seconds < (limit + 1.0 if cores_first else 3.0), seconds


def hard_text(kind):
    """A random weighted instance of 3000 variables and 30000 soft clauses with weights to 2^40 (the level
    walks, the adder and the preprocessor meet many distinct weights), or 36 variables with 2000 soft
    clauses of three literals and weight 1 (WBO's symmetry pairs grow with every core)."""
    rng = random.Random(31)
    clause = lambda k: " ".join(str(rng.choice((1, -1)) * v) for v in rng.sample(range(1, n + 1), k))  # noqa: E731
    top = 2 ** 50
    if kind == "weighted":
        n = 3000
        lines = ["%d %s 0" % (top, clause(3)) for _ in range(4000)]
        lines += ["%d %s 0" % (rng.randint(1, 2 ** rng.randint(1, 40)), clause(rng.randint(1, 3))) for _ in range(30000)]
    else:
        n = 36
        lines = ["%d %s 0" % (top, clause(3)) for _ in range(100)] + ["1 %s 0" % clause(3) for _ in range(2000)]
    return "p wcnf %d %d %d\n" % (n, len(lines), top) + "\n".join(lines) + "\n"


def hard_runs():
    """Every search once (CBLIN's strategy 1 on both SAT solvers) on the weighted instance with the
    preprocessor off and on; WBO and the searches for unweighted input on the unweighted one."""
    for name, params, weighted_ok in SEARCHES:
        if name in ("cblin0/glcs", "cblin2/glcs", "wbo0"):
            continue
        kinds = (["weighted"] if weighted_ok else []) + (["unweighted"] if name.startswith("wbo") or not weighted_ok else [])
        for kind, (prep, prep_params) in itertools.product(kinds, PREPROCESSING[:2]):
            if kind == "weighted" or prep == "off":
                yield pytest.param(params, kind, prep_params, id="%s-%s-%s" % (name, kind, prep))


@pytest.fixture
def child(tmp_path):
    def start(kind, params, prep):
        (tmp_path / "hard.wcnf").write_text(hard_text(kind))
        (tmp_path / "child.py").write_text(RUN_CHILD)
        p = {**BASE, **params, **prep, "c": "(no)", "cnf": str(tmp_path / "hard.wcnf")}
        return python_child(tmp_path / "child.py", [json.dumps(p)], tmp_path)
    return start


@pytest.mark.timed
@pytest.mark.parametrize("params, kind, prep", hard_runs())
def test_hard_instances_end_within_a_second_of_the_global_time_limit(child, params, kind, prep):
    with child(kind, {**params, "msat.global_time_limit": "1"}, prep) as (proc, lines):
        assert lines.get(timeout=60) == ["running"]
        word, code, seconds = lines.get(timeout=60)
        assert word == "finished" and int(code) in (10, 30), (word, code)
        assert float(seconds) < 1 + 1.0, seconds
        assert proc.wait(timeout=30) == 0


@pytest.mark.timed
@pytest.mark.parametrize("params, kind, prep", hard_runs())
def test_ctrl_c_ends_every_search_within_a_second(child, params, kind, prep):
    with child(kind, {**params, "msat.global_time_limit": "600"}, prep) as (proc, lines):
        assert lines.get(timeout=60) == ["running"]
        assert interrupt(proc, lines, 1.5, timeout=30) < 1.0
        assert proc.wait(timeout=30) == 0


def cover_text(n=8000, rows=6000, width=3, heaviest=2):
    """Set covering: rows of `width` of n columns, each column a soft unit of weight 1 to `heaviest` to
    leave out. The first model costs thousands: the counter below that cost over n softs is large (the
    weight counter has tens of millions of variables)."""
    rng = random.Random(5)
    top = heaviest * n + 1
    lines = ["%d %s 0" % (top, " ".join(str(v) for v in rng.sample(range(1, n + 1), width))) for _ in range(rows)]
    lines += ["%d -%d 0" % (rng.randint(1, heaviest), v) for v in range(1, n + 1)]
    return "p wcnf %d %d %d\n" % (n, len(lines), top) + "\n".join(lines) + "\n"


# (encoding parameters, instance): before, the weight counter ran 8-10 s past a 1 s limit making its
# variables, the cardinality network over a minute building its mergers, the modulo totalizer up to a
# second sending the clauses of a node near the root.
ENCODING_BUILDS = [
    pytest.param({"msat.pb_encoding": "0"}, {}, id="weight-counter"),
    pytest.param({"msat.cardinality_encoding": "0"}, {"n": 100000, "rows": 60000, "width": 2, "heaviest": 1},
                 id="cardinality-network"),
    pytest.param({"msat.cardinality_encoding": "2"}, {"n": 100000, "rows": 60000, "width": 2, "heaviest": 1},
                 id="modulo-totalizer"),
]


@pytest.mark.timed
@pytest.mark.parametrize("encoding, instance", ENCODING_BUILDS)
def test_a_large_encoding_build_ends_at_the_global_time_limit(tmp_path, encoding, instance):
    (tmp_path / "cover.wcnf").write_text(cover_text(**instance))
    (tmp_path / "child.py").write_text(RUN_CHILD)
    p = {**BASE, **encoding, "msat.msat_algorithm_type": "2", "msat.use_c_solver": "false",
         "msat.global_time_limit": "1", "cnf": str(tmp_path / "cover.wcnf")}
    with python_child(tmp_path / "child.py", [json.dumps(p)], tmp_path) as (proc, lines):
        assert lines.get(timeout=60) == ["running"]
        word, code, seconds = lines.get(timeout=120)
        # The first model stands.
        assert word == "finished" and int(code) == 10, (word, code)
        assert float(seconds) < 1 + 1.0, seconds
        assert proc.wait(timeout=30) == 0
