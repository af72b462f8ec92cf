"""CDST from Python, end to end: the three ways of handing in a formula, the
witness record, the witness file and the run report in the log, random
formulas against brute force with the internal and proof checks on, and an
unsatisfiable pigeonhole formula with the checker statistics."""

import gc
import itertools
import pathlib
import random
import re

import pytest

import norlet.tesmire as tsm
from sat_helpers import (INPUT_WAYS, brute_force, dimacs, input_way, log_lines, read_clauses, run_solver, satisfies,
                         store_of)

EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"
QUIET = {"log_console_enable": "false", "cdst.algorithm_enable": "true"}
CHECKED = {**QUIET, "cdst.check_internal": "true", "cdst.check_proof": "true"}
WITNESS_ON = {"cdst.witness_output": "true", "cdst.witness_in_file": "true"}
PROOF_FAULTS = ("Failed to check derived clause", "Deleted clause not in proof")

SAT_CLAUSES = [[1, -2], [2, 3], [-1, -3], [-3, 4], [-4, -1]]
UNSAT_CLAUSES = [[1, 2], [-1, 2], [1, -2], [-1, -2]]


def solver_lines(log_file):
    """Message parts of the solver's lines and the finish line, in order; the
    framework's own threads may log in between."""
    return [line.split("] ", 1)[-1] for line in log_file.read_text().splitlines()
            if "|[cdst] " in line or "CDST result cod" in line]


def random_3sat(rng, nvars, nclauses):
    return [[v if rng.random() < 0.5 else -v for v in rng.sample(range(1, nvars + 1), 3)] for _ in range(nclauses)]


def pigeonhole(pigeons):
    holes = pigeons - 1
    var = lambda p, h: p * holes + h + 1  # noqa: E731
    clauses = [[var(p, h) for h in range(holes)] for p in range(pigeons)]
    for h in range(holes):
        for a, b in itertools.combinations(range(pigeons), 2):
            clauses.append([-var(a, h), -var(b, h)])
    return clauses


def run_once(params, feed=None):
    return run_solver(tsm.algorithm_type.cdst, params, feed)


@pytest.mark.parametrize("way", INPUT_WAYS)
@pytest.mark.parametrize("clauses, expected", [(SAT_CLAUSES, 10), (UNSAT_CLAUSES, 20)], ids=["sat", "unsat"])
def test_three_inputs_give_the_answer_and_a_model(tmp_path, way, clauses, expected):
    params, feed = input_way(way, QUIET, clauses, tmp_path)
    result, wd = run_once(params, feed)
    assert result == expected
    _, lines = log_lines(tmp_path)
    word = "FEASIBLE" if expected == 10 else "INFEASIBLE"
    assert lines.count(f"CDST result cod : {expected} ({word})") == 1
    assert not [line for line in lines if "{ERROR}" in line]
    # The witness record is filled only for a satisfiable result.
    if expected == 10:
        assert wd.get_res_status() == tsm.result_status.sat
        assert wd.get_algorithm_name() == "cdst" and wd.get_variable_count() == 4
        assert wd.check_witness() and satisfies(wd.get_witness(), clauses)
    # Witness output is off by default: no witness file, no value lines.
    assert not list((tmp_path / "logs").glob("*.wd"))
    assert not [line for line in lines if line.startswith("v ")]


def test_each_run_solves_the_input_held_now(tmp_path):
    # A dropped store is not solved again; a store set later wins over the file.
    (tmp_path / "unsat.cnf").write_text("p cnf 1 2\n1 0\n-1 0\n")
    m = tsm.manager()
    assert m.init(dict(QUIET))
    steps = [
        (lambda: m.set_input_cnf_storage(store_of(SAT_CLAUSES)), 10),
        (lambda: (m.set_input_cnf_storage(None), m.set_cnf_file("unsat.cnf")), 20),
        (lambda: None, 20),
        (lambda: m.set_input_cnf_storage(store_of(SAT_CLAUSES)), 10),
        (lambda: m.set_input_cnf_storage(None), 20),
    ]
    results = []
    for feed, _ in steps:
        feed()
        results.append(m.run())
    m.stop()
    del m
    gc.collect()
    assert results == [expected for _, expected in steps]


def test_witness_file_and_report_of_a_satisfiable_run(tmp_path):
    # 150 unit clauses fix the model: odd variables false, even ones true.
    model = [v if v % 2 == 0 else -v for v in range(1, 151)]
    clauses = [[lit] for lit in model] + [[1, 2, 3], [-2, -3, 5]]
    (tmp_path / "units.cnf").write_text(dimacs(clauses))
    result, wd = run_once({**QUIET, **WITNESS_ON, "cnf": "units.cnf"})
    assert result == 10 and list(wd.get_witness()) == model
    log_file, lines = log_lines(tmp_path)
    name = wd.get_input_file_name()
    assert name == "units"  # the file name without folder and extension
    wd_path = log_file.with_name(log_file.stem + f"_(cdst)_{name}.wd")
    values = [" ".join(map(str, model[:100])) + " ", " ".join(map(str, model[100:])) + " 0"]
    assert wd_path.read_text() == (f"c name {name} \nc vars 150\ns SATISFIABLE\n"
                                   f"v {values[0]}\nv {values[1]}")
    # The run report: result section, variable count, the witness text, the
    # file notice and then the finish line.
    own = solver_lines(log_file)
    tail = own[own.index("----- -------------------- [SECTION = result] ------------------------------"):]
    rel = pathlib.Path("logs") / wd_path.name
    assert tail[1:8] == ["Number of variables = 150", "variable count = 150", "s SATISFIABLE",
                         f"v {values[0]}", f"v {values[1]}",
                         f"Witness file successfully saved as indexes(-1 2 -3 4): <{rel}>",
                         "CDST result cod : 10 (FEASIBLE)"]
    for title in ("parsing input", "creating clauses", "solving", "resources"):
        assert f"----- -------------------- [SECTION = {title}] ------------------------------" in lines
    assert "CDST Solver search time limit = 86400.0 (sec)" in lines


def test_witness_in_binary_format_from_a_store(tmp_path):
    model = [1, -2, -3, 4]
    store = store_of([[lit] for lit in model], name="bits")
    params = {**QUIET, **WITNESS_ON, "cdst.witness_binary_format": "true"}
    result, wd = run_once(params, lambda m: m.set_input_cnf_storage(store))
    assert result == 10 and wd.get_binary_format() and list(wd.get_witness()) == model
    log_file, lines = log_lines(tmp_path)
    wd_path = log_file.with_name(log_file.stem + "_(cdst)_bits.wd")
    assert wd_path.read_text() == "c name bits \nc vars 4\ns SATISFIABLE\nv 1001"
    assert f"Witness file successfully saved in binary format[0101]: <logs/{wd_path.name}>" in lines


@pytest.mark.parametrize("switches, in_file, in_log", [
    ({"cdst.witness_output": "true"}, False, True),
    ({"cdst.witness_in_file": "true"}, True, False),
])
def test_witness_switches_apart(tmp_path, switches, in_file, in_log):
    result, wd = run_once({**QUIET, **switches}, lambda m: m.set_input_cnf_storage(store_of(SAT_CLAUSES, name="w")))
    assert result == 10 and satisfies(wd.get_witness(), SAT_CLAUSES)
    _, lines = log_lines(tmp_path)
    assert bool(list((tmp_path / "logs").glob("*_(cdst)_w.wd"))) == in_file
    assert ("s SATISFIABLE" in lines) == in_log and ("variable count = 4" in lines) == in_log
    assert any(line.startswith("Witness file successfully saved") for line in lines) == in_file


def test_unsatisfiable_run_writes_no_witness(tmp_path):
    result, wd = run_once({**QUIET, **WITNESS_ON}, lambda m: m.set_input_cnf_storage(store_of(UNSAT_CLAUSES)))
    assert result == 20 and wd.is_empty()
    _, lines = log_lines(tmp_path)
    assert not list((tmp_path / "logs").glob("*.wd"))
    assert "s UNSATISFIABLE" not in lines and "CDST result cod : 20 (INFEASIBLE)" in lines


@pytest.mark.parametrize("example, expected", [("sat_small.cnf", 10), ("unsat_small.cnf", 20)])
def test_shipped_examples(example, expected):
    path = EXAMPLES / example
    result, wd = run_once({**CHECKED, "cnf": str(path)})
    assert result == expected
    if expected == 10:
        assert satisfies(wd.get_witness(), read_clauses(path))


def test_random_3sat_against_brute_force_with_checks_on(tmp_path):
    rng = random.Random(20240611)
    m = tsm.manager()
    assert m.init(dict(CHECKED))
    answers = {10: 0, 20: 0}
    for i in range(50):
        nvars = rng.randint(12, 20)
        clauses = random_3sat(rng, nvars, round(nvars * rng.uniform(3.5, 5.0)))
        m.set_input_cnf_storage(store_of(clauses, nvars))
        result = m.run()
        expected = 10 if brute_force(clauses, nvars) else 20
        assert result == expected, (i, nvars, clauses)
        if result == 10:
            wd = m.get_witness_data(tsm.algorithm_type.cdst)
            assert wd.get_variable_count() == nvars and satisfies(wd.get_witness(), clauses), (i, clauses)
        answers[result] += 1
    m.stop()
    del m
    gc.collect()
    assert min(answers.values()) >= 5, answers
    _, lines = log_lines(tmp_path)
    assert not [line for line in lines if "{ERROR}" in line or any(f in line for f in PROOF_FAULTS)]
    assert sum(line == "----- -------------------- [SECTION = checker statistics] ------------------------------"
               for line in lines) == 50


CHECKER_LINES = [
    ("checks", "checks:          %15d", None),
    ("assumptions", "assumptions:     %15d   %10.2f    per check", "checks"),
    ("propagations", "propagations:    %15d   %10.2f    per check", "checks"),
    ("original", "original:        %15d   %10.2f %%  of all clauses", "added"),
    ("derived", "derived:         %15d   %10.2f %%  of all clauses", "added"),
    ("deleted", "deleted:         %15d   %10.2f %%  of all clauses", "added"),
    ("insertions", "insertions:      %15d   %10.2f %%  of all clauses", "added"),
    ("collections", "collections:     %15d   %10.2f    deleted per collection", "collections"),
    ("collisions", "collisions:      %15d   %10.2f    per search", "searches"),
    ("searches", "searches:        %15d", None),
    ("units", "units:           %15d", None),
]


def test_repeated_input_literals_keep_the_lrat_proof_checked(tmp_path):
    # Files whose clauses repeat literals, some of them false at the root.
    rng = random.Random(31)
    formulas = [(1, [[-1], [1, 1]])]
    for r in range(150):
        nvars = 2 + r % 7
        clauses = []
        for _ in range(3 * nvars + rng.randrange(2 * nvars)):
            size = 1 if rng.random() < 0.25 else rng.randint(1, 4)
            c = [rng.choice((1, -1)) * rng.randint(1, nvars) for _ in range(size)]
            for _ in range(rng.choice((0, 1, 1, 2))):
                c.insert(rng.randrange(len(c) + 1), rng.choice(c))
            clauses.append(c)
        used = max(abs(lit) for c in clauses for lit in c)
        formulas.append((used, clauses))
    params = {**CHECKED, "cdst.lrat_use": "true", "cnf": "in.cnf"}
    for nvars, clauses in formulas:
        (tmp_path / "in.cnf").write_text(dimacs(clauses, nvars))
        result, _ = run_once(params)
        assert result == (10 if brute_force(clauses, nvars) else 20), clauses
    faults = PROOF_FAULTS + ("Finalize check failed", "{ERROR}")
    logs = list((tmp_path / "logs").glob("*.log"))
    assert logs
    for log_file in logs:
        assert not [line for line in log_file.read_text().splitlines() if any(f in line for f in faults)]


def test_pigeonhole_7_into_6_with_proof_check(tmp_path):
    clauses = pigeonhole(7)
    result, wd = run_once(dict(CHECKED), lambda m: m.set_input_cnf_storage(store_of(clauses, 42)))
    assert result == 20 and wd.is_empty()
    log_file, lines = log_lines(tmp_path)
    assert not [line for line in lines if "{ERROR}" in line or any(f in line for f in PROOF_FAULTS)]
    own = solver_lines(log_file)
    start = own.index("----- -------------------- [SECTION = checker statistics] ------------------------------")
    block = own[start + 1:start + 12]
    counts = {}
    for (key, _, _), line in zip(CHECKER_LINES, block):
        assert line.startswith(key + ":"), block
        counts[key] = int(line.split()[1])
    counts["added"] = counts["original"] + counts["derived"]
    assert counts["original"] == len(clauses) and counts["derived"] > 0 and counts["checks"] > 0
    for (key, fmt, base), line in zip(CHECKER_LINES, block):
        if base is None:
            expected = fmt % counts[key]
        else:
            scale = 100.0 if "%%" in fmt else 1.0
            num = counts["deleted"] if key == "collections" else counts[key]
            ratio = scale * num / counts[base] if counts[base] else 0.0
            expected = fmt % (counts[key], ratio)
        assert line == expected
