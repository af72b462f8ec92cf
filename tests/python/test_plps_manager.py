"""PLPS through the manager, with its parameters set by name: beside VORN on
an LP store it answers 10 and wins the run, the witness interpreter finds no
solution in its presolved model, and VORN's optimum stays readable."""

import ctypes
import math

import norlet.tesmire as tsm

LIBC = ctypes.CDLL(None)
IT = tsm.ineq_type


def console(capfd):
    LIBC.fflush(None)
    return capfd.readouterr().out


def pair_store():
    # min x + 2y with x + y >= 1, x - y <= 0.5, y <= 0.8: optimum 1.25 at (0.75, 0.25).
    s = tsm.lp_storage()
    assert s.create_variable_block("x", [2], tsm.var_type.floating, 0.0, math.inf) == 0
    for name, kind, left, right, coefs in (("c1", IT.greater_equal, 1.0, math.inf, [1.0, 1.0]),
                                           ("c2", IT.less_equal, -math.inf, 0.5, [1.0, -1.0]),
                                           ("c3", IT.less_equal, -math.inf, 0.8, [0.0, 1.0])):
        e = tsm.linear_expression(name, kind, left, right)
        e.set_var_count(2)
        for j, c in enumerate(coefs):
            if c:
                e.set_var(j, c)
        assert s.add_row_from_expression(e, name) >= 0
    obj = tsm.linear_expression("obj", IT.objective)
    obj.set_var_count(2)
    obj.set_var(0, 1.0)
    obj.set_var(1, 2.0)
    assert s.add_objective_from_expression(obj, "obj")
    return s


def test_plps_beside_vorn_wins_and_leaves_vorns_optimum(capfd):
    m = tsm.manager()
    assert m.init({"log_file_enable": "false"})
    assert m.set_params({"plps.algorithm_enable": "true", "vorn.algorithm_enable": "true",
                         "plps.presolve_cycles": "2", "plps.max_rounds": "0"})
    m.use_witness_interpreter(True)
    m.set_witness_interpreter(tsm.witness_interpreter())
    m.set_input_lp_storage(pair_store())
    console(capfd)
    assert m.run() == 10
    assert "LP solution of algorithm <plps>(5) is empty or invalid." in console(capfd)
    sol = m.get_lp_solution(tsm.algorithm_type.vorn)
    assert sol is not None and sol.is_valid()
    assert abs(sol.get_objective_value() - 1.25) < 1e-9
    assert [round(sol.get_x(i), 9) for i in range(2)] == [0.75, 0.25]
    m.stop()


def test_plps_alone_says_it_reads_no_file(tmp_path, monkeypatch):
    # The store answers 10; the same model as a file is refused with a word at error level.
    monkeypatch.chdir(tmp_path)
    path = tmp_path / "pair.lp"
    path.write_text("Minimize\n obj: x + 2 y\nSubject To\n c1: x + y >= 1\n c2: x - y <= 0.5\n c3: y <= 0.8\nEnd\n")
    for road, want in (("store", 10), ("file", 101)):
        m = tsm.manager()
        init = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "true"}
        if road == "file":
            init["lp"] = str(path)
        assert m.init(init)
        assert m.set_params({"plps.algorithm_enable": "true"})
        if road == "store":
            m.set_input_lp_storage(pair_store())
        assert m.run() == want
        m.stop()
    text = "".join(p.read_text() for p in (tmp_path / "logs").glob("*.log"))
    assert ("{ERROR} |[plps] PLPS presolves an LP store and none was given: it reads no model file, <%s> is not "
            "read. (101)" % path) in text


def test_plps_on_an_empty_store_answers_0_and_says_so(tmp_path, monkeypatch):
    # an empty store is no model to load: 0 (no answer) with an error line, not the 101 of a missing store
    monkeypatch.chdir(tmp_path)
    got = []
    for store in (tsm.lp_storage(), None):
        m = tsm.manager()
        assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "true"})
        assert m.set_params({"plps.algorithm_enable": "true"})
        if store is not None:
            m.set_input_lp_storage(store)
        got.append(int(m.run()))
        m.stop()
    assert got == [0, 101]
    text = "".join(p.read_text() for p in (tmp_path / "logs").glob("*.log"))
    assert "{ERROR} |[plps] Input LP model is empty." in text
