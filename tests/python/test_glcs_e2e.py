"""GLCS from Python, end to end: a CNF file (the "cnf" key and set_cnf_file)
and a clause store, SAT and UNSAT, verified witnesses, the witness file, the
section lines, the input edge cases, the solver's own DIMACS reader and random
formulas against brute force."""

import gc
import itertools
import random

import pytest

import norlet.tesmire as tsm
from sat_helpers import INPUT_WAYS, brute_force, input_way, log_lines, run_solver, satisfies, store_of

QUIET = {"log_console_enable": "false", "glcs.algorithm_enable": "true"}
OWN_READER = {**QUIET, "glcs.univ_cnf_parser_use": "false"}

SAT_CLAUSES = [[1, -2], [2, 3], [-1, -3], [-3, 4], [-4, -1]]
UNSAT_CLAUSES = [[1, 2], [-1, 2], [1, -2], [-1, -2]]
PARSING = "----- ------------------------------ [SECTION = parsing] " + "-" * 43
RESULT = "----- ------------------------------ [SECTION = result] " + "-" * 44


def run_once(params, feed=None):
    return run_solver(tsm.algorithm_type.glcs, params, feed)


@pytest.mark.parametrize("way", INPUT_WAYS + ("own reader",))
@pytest.mark.parametrize("clauses, expected", [(SAT_CLAUSES, 10), (UNSAT_CLAUSES, 20)], ids=["sat", "unsat"])
def test_inputs_give_the_answer_and_a_verified_witness(tmp_path, way, clauses, expected):
    if way == "own reader":
        params, feed = input_way("cnf key", OWN_READER, clauses, tmp_path)
    else:
        params, feed = input_way(way, QUIET, clauses, tmp_path)
    result, wd = run_once(params, feed)
    assert result == expected
    _, lines = log_lines(tmp_path)
    assert not [line for line in lines if "{ERROR}" in line]
    assert RESULT in lines
    assert any(line.startswith("GLCS solving total time = ") for line in lines)
    if way != "clause store":
        assert PARSING in lines
    if expected == 10:
        assert wd.get_res_status() == tsm.result_status.sat
        assert wd.get_algorithm_name() == "glcs" and wd.get_variable_count() == 4
        assert wd.check_witness() and satisfies(wd.get_witness(), clauses)
    assert not list((tmp_path / "logs").glob("*.wd"))


def test_witness_file_with_its_header(tmp_path):
    model = [v if v % 3 else -v for v in range(1, 31)]
    clauses = [[lit] for lit in model] + [[1, 2, 3]]
    store = store_of(clauses, name="units")
    params = {**QUIET, "glcs.witness_in_file": "true", "glcs.witness_output": "true"}
    result, wd = run_once(params, lambda m: m.set_input_cnf_storage(store))
    assert result == 10 and list(wd.get_witness()) == model
    log_file, lines = log_lines(tmp_path)
    wd_path = log_file.with_name(log_file.stem + "_(glcs)_units.wd")
    text = wd_path.read_text()
    assert text.startswith("c name units \nc vars 30\ns SATISFIABLE\n")
    assert "s SATISFIABLE" in lines and "variable count = 30" in lines
    assert any(line.startswith("Witness file successfully saved") for line in lines)


def test_no_input_and_empty_stores(tmp_path):
    result, _ = run_once(dict(QUIET))
    assert result == 101
    _, lines = log_lines(tmp_path)
    assert "CNF file name is empty" in lines
    assert "CNF storage is empty. (101)" in lines


def test_two_zeros_and_the_cleaned_store(tmp_path):
    store = tsm.cnf_storage()
    for x in (1, 2, 0, 0, 3, 0):
        store.add_int(x)
    store.set_variable_count(3)
    store.set_clause_count(3)
    store.set_cleaning_clauses(True)
    m = tsm.manager()
    assert m.init(dict(QUIET))
    m.set_input_cnf_storage(store)
    # The empty clause between the two zeros: nothing satisfies the store.
    assert m.run() == 20
    assert store.get_input_lit_count() == 0
    # The same store again: emptied by the first run.
    assert m.run() == 101
    m.stop()
    del m
    gc.collect()
    _, lines = log_lines(tmp_path)
    assert lines.count("Input CNF storage holds an empty clause: the formula is unsatisfiable.") == 1


@pytest.mark.parametrize("text, message", [
    # The grammar refuses each before the reader reads it, the line named.
    ("p cnf 5 1\n1 2 0\n", "line 1: the header counts 5 variables, the largest variable used is 2."),
    ("p cnf 2 2\n1 2 0\n", "line 1: the header counts 2 clauses, the text holds 1."),
    ("p wcnf 3 2\n1 2 0\n", "line 1: the header counts 2 clauses, the text holds 1."),
    ("p cnf 2 1\n1 % 2 0\n", "line 2: a '%' inside a clause."),
])
def test_own_reader_failures(tmp_path, text, message):
    (tmp_path / "bad.cnf").write_text(text)
    result, _ = run_once({**OWN_READER, "cnf": "bad.cnf"})
    assert result == 101
    _, lines = log_lines(tmp_path)
    assert any(message in line for line in lines)
    assert "Parsing DIMACS file failed: <bad.cnf>" in lines


def test_own_reader_accepts_crlf_comments_and_split_clauses(tmp_path):
    (tmp_path / "ok.cnf").write_bytes(b"c head\r\np cnf 3 2\r\n1 -3\r\n0 2 3 -1 0\r\nc tail\n")
    result, wd = run_once({**OWN_READER, "cnf": "ok.cnf"})
    assert result == 10 and satisfies(wd.get_witness(), [[1, -3], [2, 3, -1]])


def pigeonhole(pigeons):
    holes = pigeons - 1
    var = lambda p, h: p * holes + h + 1  # noqa: E731
    clauses = [[var(p, h) for h in range(holes)] for p in range(pigeons)]
    for h in range(holes):
        for a, b in itertools.combinations(range(pigeons), 2):
            clauses.append([-var(a, h), -var(b, h)])
    return clauses


def test_random_formulas_and_pigeonhole_through_the_manager(tmp_path):
    rng = random.Random(17)
    m = tsm.manager()
    assert m.init(dict(QUIET))
    for _ in range(40):
        n = rng.randint(10, 14)
        clauses = [[v if rng.random() < 0.5 else -v for v in rng.sample(range(1, n + 1), 3)]
                   for _ in range(int(n * 4.3))]
        m.set_input_cnf_storage(store_of(clauses, nvars=n))
        result = m.run()
        assert result == (10 if brute_force(clauses, n) else 20)
        if result == 10:
            assert satisfies(m.get_witness_data(tsm.algorithm_type.glcs).get_witness(), clauses)
    m.set_input_cnf_storage(store_of(pigeonhole(8)))
    assert m.run() == 20
    m.stop()
    del m
    gc.collect()


def test_a_maxsat_run_before_leaves_no_time_limit(tmp_path):
    # The MaxSAT run leaves its global timer stopped behind it: a later GLCS
    # run in the same manager is not ended by it.
    m = tsm.manager()
    assert m.init({"log_console_enable": "false", "msat.algorithm_enable": "true"})
    soft = tsm.wcnf_storage()
    soft.add_hard_clause([1, 2])
    soft.add_soft_clause([-1], 1.0)
    soft.add_soft_clause([-2], 2.0)
    soft.set_variable_count(2)
    soft.set_clause_count(3)
    m.set_input_cnf_storage(soft)
    assert m.run() == 30
    m.set_params({"msat.algorithm_enable": "false", "glcs.algorithm_enable": "true"})
    for clauses, expected in ((SAT_CLAUSES, 10), (UNSAT_CLAUSES, 20)):
        m.set_input_cnf_storage(store_of(clauses))
        assert m.run() == expected
    m.stop()
    del m
    gc.collect()
    _, lines = log_lines(tmp_path)
    assert not [line for line in lines if "aborted after global timeout" in line]
