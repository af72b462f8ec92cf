"""The MaxSAT searches on the GLCS oracle (msat.use_c_solver false) against
brute force on seeded random partial MaxSAT instances, with their variants;
their refusals; and the global time limit on a hard instance."""

import json
import os
import pathlib
import random
import subprocess
import sys

import pytest

from msat_helpers import brute_force, run_msat
from corpus import NO_CORPUS, corpus_file
from test_msat_random import check, random_instance, store_of, wcnf_text

# Instances per setting; a longer sweep sets MSAT_SUITE_COUNT (400 for the full suite).
COUNT = int(os.environ.get("MSAT_SUITE_COUNT", "16"))
BASE = {"log_console_enable": "false", "msat.algorithm_enable": "true", "msat.use_c_solver": "false"}
NAMES = {"0": "wbo", "1": "cblin", "2": "linear", "3": "msu3", "5": "oll", "6": "oll_iter"}


def solve(params, feed=None):
    return run_msat({**BASE, **params}, feed)


def log_lines():
    (log_file,) = pathlib.Path("logs").glob("*.log")
    return [line.split("] ", 1)[-1] for line in log_file.read_text().splitlines()]


def unit_weight_after_merging(soft):
    """Whether the soft clauses stay of weight 1 once duplicate unit soft
    clauses are summed and opposite ones cancelled."""
    units, final = {}, []
    for w, c in soft:
        if len(c) == 1:
            units[c[0]] = units.get(c[0], 0) + w
        else:
            final.append(w)
    done = set()
    for lit, w in units.items():
        if lit in done:
            continue
        if -lit in units:
            done.add(-lit)
            if w != units[-lit]:
                final.append(abs(w - units[-lit]))
        else:
            final.append(w)
    return max(final) == 1 if final else all(w == 1 for w, _ in soft)


def refused_as_weighted(soft):
    """Whether a search for unweighted instances refuses them: given weighted,
    and still weighted once merged. An instance given unweighted is answered
    whatever its merged clauses weigh."""
    return any(w != 1 for w, _ in soft) and not unit_weight_after_merging(soft)


# (type, extra parameters): every search, then the variants.
SETTINGS = [
    ("0", {}),
    ("0", {"msat.wbo_weight_strategy": "0", "msat.wbo_symmetry": "false"}),
    ("0", {"msat.wbo_weight_strategy": "1", "msat.wbo_symmetry": "true"}),
    ("0", {"msat.wbo_weight_strategy": "1", "msat.wbo_symmetry": "false"}),
    ("0", {"msat.wbo_weight_strategy": "2", "msat.wbo_symmetry": "false", "msat.wbo_symmetry_limit": "1"}),
    ("0", {"msat.wbo_weight_strategy": "0", "msat.wbo_symmetry": "true"}),
    ("1", {"msat.core_g_linear_strategy": "0"}),
    ("1", {"msat.core_g_linear_strategy": "1"}),
    ("1", {"msat.core_g_linear_strategy": "2", "msat.core_g_var_resolution": "false"}),
    ("2", {}),
    ("2", {"msat.linear_search_bmo": "false", "msat.pb_encoding": "0"}),
    ("2", {"msat.linear_search_bmo": "false", "msat.pb_encoding": "2", "msat.cardinality_encoding": "0"}),
    ("2", {"msat.linear_search_bmo": "false", "msat.pb_encoding": "1", "msat.cardinality_encoding": "2"}),
    ("3", {}),
    ("5", {}),
    ("6", {}),
]


def setting_id(s):
    t, extra = s
    return NAMES[t] + "".join("-%s%s" % (k.split(".")[1][:8], v) for k, v in extra.items())


@pytest.mark.parametrize("setting", SETTINGS, ids=setting_id)
def test_random_instances_agree_with_brute_force(tmp_path, setting):
    t, extra = setting
    params = {"msat.msat_algorithm_type": t, **extra}
    rng = random.Random(2000 + SETTINGS.index(setting))
    for i in range(COUNT):
        n, hard, soft = random_instance(rng)
        expected = brute_force(n, hard, soft)
        if i % 2:
            feed = lambda m: m.set_input_cnf_storage(store_of(n, hard, soft))  # noqa: E731
            result = solve(params, feed)
        else:
            path = tmp_path / f"r{i}.wcnf"
            path.write_text(wcnf_text(n, hard, soft, new_form=bool(i % 4)))
            result = solve({**params, "cnf": str(path)})
        if t == "3" and refused_as_weighted(soft):
            assert result[0] == 101, (i, result)
            continue
        check(result, n, hard, soft, expected)


LEXICOGRAPHIC = [[1, 2], [-1, -2], [-2, 3], [-3, -4]]
LEX_SOFT = [(100, [2]), (100, [1]), (10, [4]), (10, [-1]), (1, [-3]), (1, [-4]), (1, [2])]


@pytest.mark.parametrize("bmo", ["true", "false"])
def test_linear_search_levels_on_lexicographic_weights(tmp_path, bmo):
    path = tmp_path / "lex.wcnf"
    path.write_text(wcnf_text(4, LEXICOGRAPHIC, LEX_SOFT))
    result = solve({"cnf": str(path), "msat.msat_algorithm_type": "2", "msat.linear_search_bmo": bmo})
    check(result, 4, LEXICOGRAPHIC, LEX_SOFT, brute_force(4, LEXICOGRAPHIC, LEX_SOFT))


@pytest.mark.parametrize("t", ["0", "1", "2", "3", "5", "6"], ids=lambda t: NAMES[t])
def test_unsatisfiable_hard_clauses_give_unsat(tmp_path, t):
    path = tmp_path / "u.wcnf"
    path.write_text(wcnf_text(2, [[1], [-1, 2], [-2]], [(1, [1]), (1, [2])]))
    assert solve({"cnf": str(path), "msat.msat_algorithm_type": t})[0] == 20


def test_refusals(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    weighted = tmp_path / "w.wcnf"
    weighted.write_text(wcnf_text(3, [[1, 2]], [(3, [-1]), (2, [-2]), (1, [3])]))
    assert solve({"cnf": str(weighted), "msat.msat_algorithm_type": "3", "log_file_enable": "true"})[0] == 101
    text = log_lines()
    assert "Error: Currently algorithm MSU3 does not support weighted Max SAT instances." in text
    assert "s UNKNOWN" in text
    for t in ["0", "2", "3", "5", "6"]:
        for log in pathlib.Path("logs").glob("*.log"):
            log.unlink()
        params = {"cnf": str(weighted), "msat.msat_algorithm_type": t, "msat.use_c_solver": "true",
                  "log_file_enable": "true"}
        if t == "3":
            params["cnf"] = str(tmp_path / "u1.wcnf")
            (tmp_path / "u1.wcnf").write_text(wcnf_text(2, [[1, 2]], [(1, [-1]), (1, [-2])]))
        assert solve(params)[0] == 101, t
        assert "rebuild solver: Invalid solver (cdst_solver = true)" in log_lines(), t


# The searches on the totalizer alone (msat.cardinality_encoding 1): with the
# cardinality network (0) or the modulo totalizer (2) MSU3, PartMSU3 and
# OLL_ITER answer 101 and OLL 0, each with its error line.
TOTALIZER_ONLY = [("3", "Error: Currently algorithm MSU3 with iterative encoding only supports the totalizer"),
                  ("4", "Error: Currently iterative encoding in PartMSU3 only supports the Totalizer encoding"),
                  ("6", "Error: Currently algorithm OLL with iterative encoding only supports the totalizer"),
                  ("5", "Error: Currently algorithm OLL with iterative encoding only supports the totalizer")]


@pytest.mark.parametrize("card", ["0", "1", "2"])
@pytest.mark.parametrize("t, line", TOTALIZER_ONLY, ids=[NAMES.get(t, "part_msu3") for t, _ in TOTALIZER_ONLY])
def test_searches_on_the_totalizer_alone_refuse_the_other_encodings(tmp_path, monkeypatch, t, line, card):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "u.wcnf").write_text(wcnf_text(3, [[1, 2], [-1, 3]], [(1, [-1]), (1, [-2]), (1, [-3])]))
    got = solve({"cnf": "u.wcnf", "msat.msat_algorithm_type": t, "msat.cardinality_encoding": card,
                 "log_file_enable": "true"})
    if card == "1":
        assert got[:2] == (30, 1)
    else:
        assert got[0] == (0 if t == "5" else 101)
        assert any(x.startswith(line) for x in log_lines())


# LinearSU on the SWC weight counter (msat.pb_encoding 0) takes weights and
# bounds below 2^31 - 1; GTE and the adder take larger ones.
SWC_WEIGHTS = [((2 ** 31 - 2, 2 ** 31 - 3, 5), "0", 30), ((2 ** 31 - 1, 2 ** 31 - 3, 5), "0", 101),
               ((2 ** 31, 7, 5), "0", 101), ((2 ** 31 - 1, 2 ** 31 - 3, 5), "1", 30), ((2 ** 31, 7, 5), "1", 30),
               ((2 ** 31, 2 ** 31 + 1, 5), "2", 30)]


@pytest.mark.parametrize("weights, pb, status", SWC_WEIGHTS)
def test_linear_su_on_the_weight_counter_takes_weights_below_2_31_minus_1(tmp_path, monkeypatch, weights, pb, status):
    monkeypatch.chdir(tmp_path)
    n = len(weights)
    hard, soft = [list(range(1, n + 1))], [(w, [-(k + 1)]) for k, w in enumerate(weights)]
    got = solve({"msat.msat_algorithm_type": "2", "msat.pb_encoding": pb, "msat.linear_search_bmo": "false",
                 "log_file_enable": "true"}, lambda m: m.set_input_cnf_storage(store_of(n, hard, soft)))
    assert got[:2] == ((30, 5) if status == 30 else (101, None))
    assert any(x.startswith("Overflow in the Encoding (") for x in log_lines()) == (status == 101)


# Formulas without soft clauses or objective, by search: (file, text, search
# type, status, a logged line or None). MSU3 and PartMSU3 count a formula
# without soft clauses as weighted; LinearSU has no optimum to prove on an
# OPB file without an objective and answers its model.
NO_SOFT = [
    ("hard_only.wcnf", "h 1 0\n", "3", 101, "Error: Currently algorithm MSU3 does not support weighted Max SAT instances."),
    ("hard_only.wcnf", "h 1 0\n", "4", 101, "does not support weighted"),
    ("hard_only.wcnf", "h 1 0\n", "1", 30, None),
    ("noobj.opb", "* #variable= 1 #constraint= 1\n+1 x1 >= 1;\n", "2", 10, None),
    ("noobj.opb", "* #variable= 1 #constraint= 1\n+1 x1 >= 1;\n", "1", 30, None),
]


@pytest.mark.parametrize("name, text, t, status, line", NO_SOFT, ids=[f"{r[0]}-{r[2]}" for r in NO_SOFT])
def test_formulas_without_soft_clauses_by_search(tmp_path, monkeypatch, name, text, t, status, line):
    monkeypatch.chdir(tmp_path)
    (tmp_path / name).write_text(text)
    params = {"cnf": str(tmp_path / name), "msat.msat_algorithm_type": t, "log_file_enable": "true"}
    if name.endswith(".opb"):
        params["msat.wbo_formula_type"] = "1"
    assert solve(params)[0] == status
    if line:
        assert any(line in x for x in log_lines())


def hard_instance(rng, n=220, m=2000, weighted=True):
    """A random max-3-SAT instance with a few hard clauses: far beyond one second."""
    hard = [[rng.choice([1, -1]) * v for v in rng.sample(range(1, n + 1), 3)] for _ in range(n // 2)]
    soft = [(rng.randint(1, 5) if i % 2 and weighted else 1, [rng.choice([1, -1]) * v for v in rng.sample(range(1, n + 1), 3)])
            for i in range(m)]
    return n, hard, soft


WATCHDOG = """
import json, sys, time, norlet.tesmire as t
m = t.manager()
assert m.init(json.loads(sys.argv[1]))
start = time.monotonic()
r = m.run()
print("RESULT", r, round(time.monotonic() - start, 2))
m.stop()
"""


@pytest.mark.timed
@pytest.mark.parametrize("t", ["0", "1", "2", "3", "5", "6"], ids=lambda t: NAMES[t])
def test_global_time_limit_ends_every_search(tmp_path, t):
    n, hard, soft = hard_instance(random.Random(7), weighted=t != "3")
    (tmp_path / "hard.wcnf").write_text(wcnf_text(n, hard, soft))
    params = {**BASE, "cnf": "hard.wcnf", "msat.msat_algorithm_type": t, "msat.global_time_limit": "1"}
    env = {**os.environ}
    # The watchdog: a search that ignores the limit is killed and fails the test.
    out = subprocess.run([sys.executable, "-P", "-c", WATCHDOG, json.dumps(params)], capture_output=True,
                         text=True, cwd=tmp_path, env=env, timeout=30)
    assert out.returncode == 0, out.stderr[-2000:]
    words = out.stdout.split()
    code, seconds = int(words[words.index("RESULT") + 1]), float(words[words.index("RESULT") + 2])
    assert code in (10, 102), out.stdout
    assert seconds < 8, out.stdout


# The unsat search takes about half the limit on this file before the linear phase starts.
P0548 = "normalized-mps-v2-20-10-p0548.opb"


@pytest.mark.timed
@pytest.mark.skipif(corpus_file("pb/" + P0548) is None, reason=NO_CORPUS)
@pytest.mark.parametrize("cdst", ["true", "false"], ids=["cdst", "glcs"])
def test_cblin_linear_phase_keeps_to_the_run_limit(tmp_path, cdst):
    params = {**BASE, "cnf": str(corpus_file("pb/" + P0548)), "msat.msat_algorithm_type": "1",
              "msat.use_c_solver": cdst, "msat.wbo_formula_type": "1", "msat.global_time_limit": "6"}
    out = subprocess.run([sys.executable, "-P", "-c", WATCHDOG, json.dumps(params)], capture_output=True,
                         text=True, cwd=tmp_path, env={**os.environ}, timeout=60)
    assert out.returncode == 0, out.stderr[-2000:]
    words = out.stdout.split()
    code, seconds = int(words[words.index("RESULT") + 1]), float(words[words.index("RESULT") + 2])
    assert code in (10, 30, 102), out.stdout
    assert seconds < 6 + 1.5, out.stdout


# OPB texts by answer: a model that cannot be printed as a clausal one is
# refused only when there is no answer; an answer keeps its record and its
# witness file (an empty record, as that rule reads, would drop it).
OPB_PRINT = [
    ("optimum 3", "min: +1 x1 +2 x2 +3 x3 ;\n+1 x1 +1 x2 +1 x3 >= 2 ;\n", 30, [1, 2, -3]),
    ("infeasible", "min: +1 x1 ;\n+1 x1 >= 1 ;\n-1 x1 >= 0 ;\n", 20, None),
]


@pytest.mark.parametrize("name, text, status, witness", OPB_PRINT, ids=[r[0] for r in OPB_PRINT])
def test_opb_models_are_printed_when_there_is_an_answer(tmp_path, monkeypatch, name, text, status, witness):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "p.opb").write_text("* #variable= 3 #constraint= 1\n" + text)
    got = solve({"cnf": str(tmp_path / "p.opb"), "msat.wbo_formula_type": "1", "msat.use_c_solver": "true",
                 "msat.witness_in_file": "true", "log_file_enable": "true"})
    refused = "Unable to print model cause MaxSAT formula format (1) is not FORMAT_MAXSAT."
    assert got[0] == status
    if witness is None:
        assert refused in log_lines()
        assert not list(pathlib.Path("logs").glob("*.wd"))
    else:
        assert (got[1], got[2]) == (3, witness)
        assert refused not in log_lines()
        (wd,) = pathlib.Path("logs").glob("*.wd")
        assert "\nc optimum 3\n" in wd.read_text()


def test_the_core_boosted_search_proves_a_weighted_path_at_once(tmp_path):
    """An independent set on a path of 200 nodes, weights k % 7 + 1: the
    optimum 367 (by dynamic programming) is proved in well under a second by
    the cores first (strategy 1); SAT-UNSAT alone (the default, 2) took 90 s
    to prove it."""
    import time

    n = 200
    w = [k % 7 + 1 for k in range(n)]
    take, skip = 0, 0
    for x in w:
        take, skip = skip + x, max(take, skip)
    best = sum(w) - max(take, skip)
    top = sum(w) + 1
    path = tmp_path / "path.wcnf"
    path.write_text(f"p wcnf {n} {2 * n - 1} {top}\n" + "".join(f"{top} -{k} -{k + 1} 0\n" for k in range(1, n)) +
                    "".join(f"{w[k]} {k + 1} 0\n" for k in range(n)))
    start = time.monotonic()
    status, optimum, _ = solve({"cnf": str(path), "msat.use_c_solver": "true", "msat.global_time_limit": "60",
                                "msat.core_g_linear_strategy": "1"})
    took = time.monotonic() - start
    assert (status, optimum, best) == (30, 367, 367)
    assert took < 10, took


@pytest.mark.parametrize("cdst", ["true", "false"])
@pytest.mark.parametrize("weights", [[1] * 6, [2, 2, 1, 1, 1, 1]], ids=["unweighted", "two levels"])
def test_the_cores_hand_over_to_sat_unsat_once_the_level_is_1(tmp_path, monkeypatch, cdst, weights):
    """Six soft units of which the hard clauses let at most one hold (optimum:
    the weights less the largest). Strategy 1 takes one round of disjoint
    cores at level 1 (at most three, each over two units), then the
    SAT-UNSAT search starts from that lower bound and proves the optimum."""
    monkeypatch.chdir(tmp_path)
    n = len(weights)
    hard = [[-i, -j] for i in range(1, n + 1) for j in range(i + 1, n + 1)]
    soft = [(w, [i + 1]) for i, w in enumerate(weights)]
    (tmp_path / "one.wcnf").write_text(wcnf_text(n, hard, soft))
    best = brute_force(n, hard, soft)
    r, value, _ = solve({"cnf": "one.wcnf", "msat.use_c_solver": cdst, "msat.core_g_linear_strategy": "1",
                         "log_file_enable": "true"})
    assert (r, value) == (30, best)
    starts = [x for x in log_lines() if "Starting linear search with:" in x]
    assert len(starts) == 1, starts
    lower = int(starts[0].split("LB = ", 1)[1].split(",", 1)[0])
    # One round of disjoint cores over pairs leaves the bound short of the optimum.
    assert lower < best, starts[0]


def log_seconds(line):
    """The run time a log line is stamped with: (hh:mm:ss.sss) at its start."""
    h, m, s = line[1:line.index(")")].split(":")
    return int(h) * 3600 + int(m) * 60 + float(s)


# (solver, msat.core_g_phase_limit, bounds of the core phase's seconds): a
# GLCS core call has a budget of the phase's whole seconds left, checked at
# the end of each search episode (none left: one episode), CDST its search
# time limit of the seconds left.
CORE_PHASE = [("false", "0.6", 0.0, 0.3), ("false", "1.5", 1.0, 1.4), ("true", "0.6", 0.6, 0.9)]


@pytest.mark.timed
@pytest.mark.parametrize("cdst, limit, low, high", CORE_PHASE, ids=["glcs-0.6", "glcs-1.5", "cdst-0.6"])
def test_the_core_phase_ends_on_whole_seconds_on_glcs(tmp_path, monkeypatch, cdst, limit, low, high):
    monkeypatch.chdir(tmp_path)
    n, hard, soft = hard_instance(random.Random(7))
    (tmp_path / "hard.wcnf").write_text(wcnf_text(n, hard, soft))
    r, _, _ = solve({"cnf": "hard.wcnf", "msat.use_c_solver": cdst, "msat.core_g_linear_strategy": "1",
                     "msat.core_g_phase_limit": limit, "msat.global_time_limit": "2.5", "log_file_enable": "true"})
    assert r == 10
    lines = [line for f in pathlib.Path("logs").glob("*.log") for line in f.read_text().splitlines()]
    (start,) = [log_seconds(x) for x in lines if "Timers: weight disjoint cores time limit" in x]
    (end,) = [log_seconds(x) for x in lines if "search result: <UNKNOWN>(0) = Soft finish." in x]
    assert low <= end - start < high, end - start
