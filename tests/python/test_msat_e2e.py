"""The MaxSAT family from Python, end to end: WCNF files (old and 2022 forms,
the "cnf" key and set_cnf_file), weighted stores, OPB files, the result file,
the failures of the run driver and the time limit."""

import gc
import pathlib
import random
import time

import pytest

import norlet.tesmire as tsm

BASE = {"log_console_enable": "false", "msat.algorithm_enable": "true"}

HARD = [[1, 2], [-1, -2], [2, 3, 4]]
SOFT = [(3, [1]), (5, [2]), (2, [-2, 3]), (4, [-3]), (1, [-4]), (2, [4, 1])]


def optimum(hard, soft, n):
    best = None
    for bits in range(1 << n):
        val = lambda l: ((bits >> (abs(l) - 1)) & 1) == (l > 0)  # noqa: E731
        if all(any(val(l) for l in c) for c in hard):
            cost = sum(w for w, c in soft if not any(val(l) for l in c))
            best = cost if best is None else min(best, cost)
    return best


def old_form(hard, soft, n):
    top = sum(w for w, _ in soft) + 1
    rows = [f"p wcnf {n} {len(hard) + len(soft)} {top}"]
    rows += [f"{top} " + " ".join(map(str, c)) + " 0" for c in hard]
    rows += [f"{w} " + " ".join(map(str, c)) + " 0" for w, c in soft]
    return "\n".join(rows) + "\n"


def new_form(hard, soft):
    rows = ["c 2022 form"] + ["h " + " ".join(map(str, c)) + " 0" for c in hard]
    rows += [f"{w} " + " ".join(map(str, c)) + " 0" for w, c in soft]
    return "\n".join(rows) + "\n"


def store_of(hard, soft, n, cleaning=None):
    s = tsm.wcnf_storage()
    for c in hard:
        s.add_hard_clause(c)
    for w, c in soft:
        s.add_soft_clause(c, float(w))
    s.set_variable_count(n)
    s.set_clause_count(len(hard) + len(soft))
    if cleaning is not None:
        s.set_cleaning_clauses(cleaning)
    return s


def log_lines():
    (log_file,) = pathlib.Path("logs").glob("*.log")
    return [line.split("] ", 1)[-1] for line in log_file.read_text().splitlines()]


def run(params, feed=None, manager=None):
    m = manager or tsm.manager()
    if manager is None:
        assert m.init({**BASE, **params})
    if feed:
        feed(m)
    r = m.run()
    wd = m.get_witness_data(tsm.algorithm_type.msat)
    out = (r, wd.get_optimum_value() if wd else None, list(wd.get_witness()) if wd else [])
    if manager is None:
        m.stop()
        del m
        gc.collect()
    return out


def priced(values, hard, soft):
    truth = {abs(v): v > 0 for v in values}
    val = lambda l: truth[abs(l)] == (l > 0)  # noqa: E731
    assert all(any(val(l) for l in c) for c in hard)
    return sum(w for w, c in soft if not any(val(l) for l in c))


@pytest.mark.parametrize("way", ["cnf key old", "cnf key 2022", "set_cnf_file old", "set_cnf_file 2022", "store"])
def test_inputs_give_the_optimum_and_a_priced_witness(tmp_path, way):
    expected = optimum(HARD, SOFT, 4)
    (tmp_path / "old.wcnf").write_text(old_form(HARD, SOFT, 4))
    (tmp_path / "new.wcnf").write_text(new_form(HARD, SOFT))
    name = "old.wcnf" if way.endswith("old") else "new.wcnf"
    params, feed = {}, None
    if way.startswith("cnf key"):
        params["cnf"] = name
    elif way.startswith("set_cnf_file"):
        feed = lambda m: m.set_cnf_file(name)  # noqa: E731
    else:
        feed = lambda m: m.set_input_cnf_storage(store_of(HARD, SOFT, 4))  # noqa: E731
    r, opt, values = run(params, feed)
    assert (r, opt) == (30, expected)
    assert [abs(v) for v in values] == [1, 2, 3, 4]
    assert priced(values, HARD, SOFT) == expected


def test_unsatisfiable_hard_clauses_give_20(tmp_path):
    (tmp_path / "u.wcnf").write_text(old_form([[1], [-1, 2], [-2]], [(1, [1])], 2))
    r, opt, values = run({"cnf": "u.wcnf"})
    assert r == 20 and values == []
    assert "No solutions for instance: hard clauses solving = <UNSAT> (solver = cdst)" in log_lines()


@pytest.mark.parametrize("binary, text", [("true", "s OPTIMUM_FOUND\nv 101"), ("false", "s OPTIMUM_FOUND\nv 1 -2 3 0")])
def test_result_file_is_byte_exact(tmp_path, binary, text):
    (tmp_path / "r.wcnf").write_text(old_form([[1, 2]], [(5, [1]), (5, [-2]), (5, [3])], 3))
    r, _, _ = run({"cnf": "r.wcnf", "msat.witness_in_result_file": "true", "msat.witness_binary_format": binary})
    assert r == 30
    assert (tmp_path / "msat_result.w").read_bytes() == text.encode()


def test_result_file_of_an_unsat_run_holds_the_status_line(tmp_path):
    (tmp_path / "u.wcnf").write_text(old_form([[1], [-1]], [(1, [1])], 1))
    run({"cnf": "u.wcnf", "msat.witness_in_result_file": "true"})
    assert (tmp_path / "msat_result.w").read_bytes() == b"s UNSATISFIABLE\n"
    assert "Witness is empty." in log_lines()


def test_cleaning_store_is_empty_on_the_second_run(tmp_path):
    m = tsm.manager()
    assert m.init(BASE)
    store = store_of(HARD, SOFT, 4, cleaning=True)
    m.set_input_cnf_storage(store)
    assert run({}, manager=m)[0] == 30
    r, _, _ = run({}, manager=m)
    m.stop()
    assert r == 101
    assert "CNF storage is empty." in log_lines()
    # A store with cleaning off keeps its clauses and solves again.
    m = tsm.manager()
    assert m.init(BASE)
    m.set_input_cnf_storage(store_of(HARD, SOFT, 4, cleaning=False))
    assert run({}, manager=m)[0] == 30
    assert run({}, manager=m)[0] == 30
    m.stop()


@pytest.mark.parametrize("params, lines", [
    ({"msat.msat_algorithm_type": "7"}, ["Error: Invalid algorithm type (7)", "s UNKNOWN", "MSAT algorithm is not initialized"]),
    ({"msat.msat_algorithm_type": "8"}, ["Error: Invalid algorithm type (7)", "MSAT algorithm is not initialized"]),
    ({"msat.wbo_formula_type": "1", "cnf": "missing.opb"}, ["ParserPB cannot read file: <missing.opb>"]),
    ({"cnf": "missing.wcnf"}, ["MSAT formula cannot get data from file: <missing.wcnf>"]),
    ({"msat.wbo_formula_type": "1", "cnf": "empty.opb"},
     ["The input holds no constraint and no objective: <empty.opb>", "ParserPB cannot read file: <empty.opb>"]),
])
def test_driver_failures(tmp_path, params, lines):
    (tmp_path / "in.wcnf").write_text(old_form(HARD, SOFT, 4))
    (tmp_path / "empty.opb").write_text("")
    r, _, values = run({"cnf": "in.wcnf", **params})
    assert r != 30 and values == []
    text = log_lines()
    for line in lines:
        assert any(t.startswith(line) for t in text), line


def test_opb_with_a_store_is_refused(tmp_path):
    r, _, _ = run({"msat.wbo_formula_type": "1"}, lambda m: m.set_input_cnf_storage(store_of(HARD, SOFT, 4)))
    assert r == 101
    assert "OPB input needs a file; the input clause store is not read as OPB." in log_lines()


def test_strategy_3_warns_and_runs_core_guided(tmp_path):
    (tmp_path / "in.wcnf").write_text(old_form(HARD, SOFT, 4))
    r, opt, _ = run({"cnf": "in.wcnf", "msat.core_g_linear_strategy": "3"})
    assert (r, opt) == (30, optimum(HARD, SOFT, 4))
    assert "Invalid CB search strategy = 3. Strategy will be set to <1> (Core guided linear search)" in log_lines()


OPB = """* #variable= 4 #constraint= 4
min: +3 x1 +2 x2 -4 x3 +5 x4 ;
+1 x1 +1 x2 +1 x3 >= 2 ;
+2 x1 +3 x2 +4 x4 >= 3 ;
+1 x3 +1 x4 <= 1 ;
+1 x1 -1 x2 = 0 ;
"""


def opb_best():
    best = None
    for bits in range(16):
        x1, x2, x3, x4 = ((bits >> i) & 1 for i in range(4))
        if x1 + x2 + x3 >= 2 and 2 * x1 + 3 * x2 + 4 * x4 >= 3 and x3 + x4 <= 1 and x1 - x2 == 0:
            v = 3 * x1 + 2 * x2 - 4 * x3 + 5 * x4
            best = v if best is None else min(best, v)
    return best


def test_opb_file_gives_the_optimum(tmp_path):
    (tmp_path / "p.opb").write_text(OPB)
    r, opt, values = run({"cnf": "p.opb", "msat.wbo_formula_type": "1"})
    assert r == 30
    x = {abs(v): int(v > 0) for v in values}
    objective = 3 * x[1] + 2 * x[2] - 4 * x[3] + 5 * x[4]
    assert objective == opb_best()
    assert opt == objective  # in the file's terms: the constant is added back


def test_opb_parse_error_names_the_line(tmp_path):
    (tmp_path / "p.opb").write_text("min: +1 x1 ;\n+1 x1 > 1 ;\n")
    r, _, _ = run({"cnf": "p.opb", "msat.wbo_formula_type": "1"})
    assert r == 101
    text = log_lines()
    assert "Error: invalid constraint sign (1)" in text
    assert "Error: Parse Error in line = 2" in text


@pytest.mark.timed
def test_global_time_limit_returns_10_or_102_within_seconds(tmp_path):
    rng = random.Random(5)
    n = 160
    edges = [(u, v) for u in range(1, n + 1) for v in range(u + 1, n + 1) if rng.random() < 0.12]
    (tmp_path / "mis.wcnf").write_text(old_form([[-u, -v] for u, v in edges], [(1, [v]) for v in range(1, n + 1)], n))
    start = time.monotonic()
    r, _, values = run({"cnf": "mis.wcnf", "msat.global_time_limit": "1"})
    assert time.monotonic() - start < 10
    assert r in (10, 102)
    if r == 10:
        assert len(values) == n


def test_opb_at_most_with_negative_bound_is_unsatisfiable(tmp_path):
    (tmp_path / "n.opb").write_text("min: +1 x1 ;\n+1 x1 +1 x2 <= -1 ;\n")
    r, _, values = run({"cnf": "n.opb", "msat.wbo_formula_type": "1"})
    assert r == 20 and values == []


def test_unsatisfied_soft_clauses_file(tmp_path):
    (tmp_path / "in.wcnf").write_text(old_form(HARD, SOFT, 4))
    r, opt, values = run({"cnf": "in.wcnf", "msat.print_soft": "true", "msat.print_unsat_soft_file": "soft.cnf"})
    assert r == 30
    truth = {abs(v): v > 0 for v in values}
    violated = [(w, c) for w, c in SOFT if not any(truth[abs(l)] == (l > 0) for l in c)]
    lines = (tmp_path / "soft.cnf").read_text().splitlines()
    assert lines[0] == f"p cnf 4 {len(violated)}"
    assert lines[1:] == [f"{w} " + "".join(f"{l} " for l in c) + " 0" for w, c in violated]


def test_memory_ceiling_refuses_cleanly(tmp_path):
    import json
    import os
    import subprocess
    import sys

    (tmp_path / "in.wcnf").write_text(old_form(HARD, SOFT, 4))
    code = ("import json,sys,norlet.tesmire as t\nm=t.manager()\nassert m.init(json.loads(sys.argv[1]))\n"
            "print('RESULT', m.run())\nm.stop()\n")
    env = {**os.environ, "TESMIRE_MEMORY_CEILING": "64"}
    out = subprocess.run([sys.executable, "-P", "-c", code, json.dumps({**BASE, "cnf": "in.wcnf"})],
                         capture_output=True, text=True, env=env, cwd=tmp_path, timeout=60)
    assert out.returncode == 0, out.stderr
    assert "RESULT" in out.stdout and "RESULT 30" not in out.stdout


def test_a_cdst_oracle_leaves_the_internal_checks_off_for_the_manager(tmp_path):
    m = tsm.manager()
    assert m.init({**BASE, "cdst.check_internal": "true"})
    m.set_input_cnf_storage(store_of(HARD, SOFT, 4))
    assert m.run() == 30
    assert m.get_witness_data(tsm.algorithm_type.msat).get_optimum_value() == optimum(HARD, SOFT, 4)
    assert m.save_config_file("after.cfg")
    text = (tmp_path / "after.cfg").read_text()
    assert "cdst.check_internal = false\n" in text
    # A later CDST run of the manager answers as usual.
    assert m.set_params({"msat.algorithm_enable": "false", "cdst.algorithm_enable": "true"})
    s = tsm.cnf_storage()
    for c in HARD:
        s.add_clause(c)
    s.set_variable_count(4)
    s.set_clause_count(len(HARD))
    m.set_input_cnf_storage(s)
    assert m.run() == 10
    m.stop()
