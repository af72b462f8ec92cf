"""Every run answers for its own input: call sequences of files, stores,
init with a file, failed runs and runs on one manager, with every result
reader read after each run. A run without an answer hands out none, on every
algorithm and on castorel's models."""

import pathlib

import pytest

import norlet.tesmire as tsm
from castorel import LinearModel, Model
from sat_helpers import satisfies, store_of

QUIET = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"}
SAT = [[1, -2], [2, 3]]
UNSAT = [[1], [-1]]
SAT_TEXT = "p cnf 3 2\n1 -2 0\n2 3 0\n"
UNSAT_TEXT = "p cnf 1 2\n1 0\n-1 0\n"
W3_TEXT = "p wcnf 2 2 10\n10 2 0\n3 -2 0\n"
W5_TEXT = "p wcnf 2 2 10\n10 2 0\n5 -2 0\n"


def open_store():
    """A store whose last clause has no 0: every algorithm refuses it (101)."""
    s = tsm.cnf_storage()
    s.add_clause([1, 2])
    s.add_int(3)
    s.set_variable_count(3)
    s.set_clause_count(2)
    return s


# A store refuses the literal -2^31 where it is added; a file can still hold it.
MIN_LITERAL_TEXT = "p cnf 1 1\n1 -2147483648 0\n"


def w_store(cost):
    s = tsm.wcnf_storage()
    s.add_clause([2])
    s.add_soft_clause([-2], float(cost))
    s.set_variable_count(2)
    s.set_clause_count(2)
    return s


def sat_readers(m, alg):
    """What the manager hands out after a run: (witness, optimum) or None."""
    w = m.get_witness_data(getattr(tsm.algorithm_type, alg))
    if w is None or len(w.get_witness()) == 0:
        return None
    return list(w.get_witness()), w.get_optimum_value() if alg == "msat" else None


# Steps: ("file", text or None for a missing file), ("store", builder),
# ("init", text), ("run", status, formula or optimum expected).
SAT_SEQUENCES = {
    "file, run, missing file, run": [
        ("file", SAT_TEXT), ("run", 10, SAT), ("file", None), ("run", 101, None)],
    "store, run, open store, run, store, run": [
        ("store", lambda: store_of(SAT, 3)), ("run", 10, SAT), ("store", open_store), ("run", 101, None),
        ("store", lambda: store_of(SAT, 3)), ("run", 10, SAT)],
    "store, run, file with the literal -2^31, run": [
        ("store", lambda: store_of(SAT, 3)), ("run", 10, SAT), ("file", MIN_LITERAL_TEXT), ("run", 101, None)],
    "init with a file, run, missing file, run, file, run": [
        ("init", SAT_TEXT), ("run", 10, SAT), ("file", None), ("run", 101, None), ("file", SAT_TEXT),
        ("run", 10, SAT)],
    "file, run, unsat file, run": [
        ("file", SAT_TEXT), ("run", 10, SAT), ("file", UNSAT_TEXT), ("run", 20, None)],
    "store, run, unsat store, run, missing file, run": [
        ("store", lambda: store_of(SAT, 3)), ("run", 10, SAT), ("store", lambda: store_of(UNSAT, 1)),
        ("run", 20, None), ("file", None), ("run", 101, None)],
}

MSAT_SEQUENCES = {
    "store, run, missing file, run": [
        ("store", lambda: w_store(3)), ("run", 30, 3), ("file", None), ("run", 101, None)],
    "file, run, refused weight, run, store, run": [
        ("file", W5_TEXT), ("run", 30, 5), ("store", lambda: w_store(float("nan"))), ("run", 101, None),
        ("store", lambda: w_store(7)), ("run", 30, 7)],
    "init with a file, run, opb type on it, run": [
        ("init", W3_TEXT), ("run", 30, 3), ("params", {"msat.wbo_formula_type": "1"}), ("run", 101, None)],
    "store, run, open store, run, file, run": [
        ("store", lambda: w_store(3)), ("run", 30, 3), ("store", open_store), ("run", 101, None),
        ("file", W5_TEXT), ("run", 30, 5)],
}


def run_sequence(alg, steps):
    m = tsm.manager()
    assert m.init(dict(QUIET))
    m.set_params({alg + ".algorithm_enable": "true"})
    kept, files = [], 0
    seen = []
    for step in steps:
        op = step[0]
        if op in ("file", "init"):
            if step[1] is None:
                path = "missing.cnf"
            else:
                files += 1
                path = f"f{files}." + ("wcnf" if step[1].startswith("p wcnf") else "cnf")
                pathlib.Path(path).write_text(step[1])
            if op == "file":
                m.set_cnf_file(path)
            else:
                # init reads its "cnf" key on a fresh manager only
                m.stop()
                m = tsm.manager()
                assert m.init(dict(QUIET, cnf=path))
                m.set_params({alg + ".algorithm_enable": "true"})
        elif op == "store":
            kept.append(step[1]())
            m.set_input_cnf_storage(kept[-1])
        elif op == "params":
            assert m.set_params(step[1])
        else:
            status, want = step[1], step[2]
            got = m.run()
            readers = sat_readers(m, alg)
            seen.append((got, readers))
            assert got == status, seen
            if want is None:
                # no answer: no witness, no optimum of an earlier run
                assert readers is None, seen
            elif alg == "msat":
                assert readers is not None and readers[1] == want, seen
            else:
                assert readers is not None and satisfies(readers[0], want), seen
    m.stop()


@pytest.mark.parametrize("alg", ["cdst", "glcs", "ksat", "msat"])
@pytest.mark.parametrize("name", sorted(SAT_SEQUENCES))
def test_sat_sequences_hand_out_no_earlier_result(alg, name):
    steps = SAT_SEQUENCES[name]
    if alg == "msat":
        # MaxSAT answers 30 with optimum 0 where SAT answers 10
        steps = [(s[0], 30, 0) if s[:2] == ("run", 10) else s for s in steps]
    run_sequence(alg, steps)


@pytest.mark.parametrize("name", sorted(MSAT_SEQUENCES))
def test_msat_sequences_hand_out_no_earlier_optimum(name):
    run_sequence("msat", MSAT_SEQUENCES[name])


# LP roads: (algorithm of the model, parameters).
LP_ROADS = {
    "vorn": ("vorn", {"vorn.algorithm_enable": "true"}),
    "linh": ("linh", {"linh.algorithm_enable": "true"}),
    "linh with plps": ("linh", {"linh.algorithm_enable": "true", "linh.plps_use": "true"}),
    "linh pmip": ("linh", {"linh.algorithm_enable": "true", "linh.pmip_use": "true", "linh.pmip_threads": "2"}),
}


def lp_model(man, alg, params, kind):
    """max x + 2y, x, y in [0, 4], x + y <= 7 (11 at (3, 4)); `kind` breaks it."""
    lm = LinearModel(man, kind, getattr(tsm.algorithm_type, alg))
    lm.set_params(params)
    x = lm.add_var("x", tsm.var_type.integer if "pmip_use" in params else tsm.var_type.floating, upper_bound=4.0)
    y = lm.add_var("y", upper_bound=4.0)
    row = lm.add_constraint(x + y <= 7)
    if kind == "bounds":
        y.set_lower_bound(5.0)
    elif kind == "rows":
        lm.add_constraint(x + y >= 9)
    elif kind == "setter":
        lm.set_constraint_bounds(row, 9.0, 7.0)
    lm.maximize(x + 2 * y)
    return lm, x, y


def lp_readers(man, alg, lm, x, y):
    sol = man.get_lp_solution(getattr(tsm.algorithm_type, alg))
    return (lm.get_objective_value(), x.value, y.value, lm.get_result("x"), lm.get_solution(),
            lm.get_solution_values(), None if sol is None else sol.get_objective_value())


@pytest.mark.parametrize("road", sorted(LP_ROADS))
def test_lp_sequences_hand_out_no_earlier_solution(road):
    alg, params = LP_ROADS[road]
    man = tsm.manager()
    assert man.init(dict(QUIET))
    for kind in ("ok", "missing file", "bounds", "ok", "rows", "setter", "ok"):
        if kind == "missing file":
            # a run of the manager on a file that is not there: 101
            man.set_lp_file("missing.lp")
            man.set_params(params)
            assert man.run() == 101
            assert man.get_lp_solution(getattr(tsm.algorithm_type, alg)) is None
            assert lm.get_objective_value() == 11.0  # the model keeps what its own solve found
            continue
        lm, x, y = lp_model(man, alg, params, kind)
        code = lm.solve()
        got = lp_readers(man, alg, lm, x, y)
        if kind == "ok":
            assert code == 30, (kind, code)
            assert got[:3] == (11.0, 3.0, 4.0) and got[6] == 11.0, (kind, got)
        else:
            assert code in (20, 101), (kind, code)
            assert all(v is None for v in got), (kind, code, got)


def test_vorn_models_it_refuses_give_no_values():
    """Models VORN refuses (101) after an optimum: a semi column on a wider
    model, a quadratic objective, a row with an infinite side."""
    man = tsm.manager()
    assert man.init(dict(QUIET))
    params = {"vorn.algorithm_enable": "true"}
    lm, x, y = lp_model(man, "vorn", params, "ok")
    assert lm.solve() == 30 and x.value == 3.0
    c = LinearModel(man, "C", tsm.algorithm_type.vorn)
    c.set_params(params)
    X = c.add_vars("X", (3,), upper_bound=4.0)
    X[2].set_semi()
    X[2].set_lower_bound(1.0)
    c.add_constraint(X.sum() <= 7)
    c.maximize(X.sum())
    assert c.solve() == 101
    assert (c.get_objective_value(), X[0].value, X[2].value, X.get_values(), c.get_solution()) == (None,) * 5
    q = LinearModel(man, "Q", tsm.algorithm_type.vorn)
    q.set_params(params)
    qx, qy = q.add_var("x", upper_bound=4.0), q.add_var("y", upper_bound=4.0)
    q.add_constraint(qx + qy <= 7)
    q.minimize((qx - 3) * (qx - 3) + qy * qy)
    assert q.solve() == 101
    assert (q.get_objective_value(), qx.value, qy.value) == (None, None, None)
    assert man.get_lp_solution(tsm.algorithm_type.vorn) is None
    man.stop()


@pytest.mark.parametrize("alg", ["cdst", "msat"])
def test_castorel_model_values_go_with_a_failed_run(alg):
    """A Model's values come through the manager's interpreter: a run that
    fails after a solved one leaves no values there."""
    man = tsm.manager()
    assert man.init(dict(QUIET))
    man.set_params({alg + ".algorithm_enable": "true"})
    man.use_witness_interpreter(True)
    m = Model(man, "pick")
    y = m.create_variables("y", k=3)
    m.add_constraint(~y[0] | ~y[1])
    m.add_constraint(y[0] | y[1])
    if alg == "msat":
        m.add_soft_constraint(y[0], 3)
        m.build_wcnf()
    else:
        m.build_cnf()
    assert man.run() == (30 if alg == "msat" else 10)
    values = man.get_witness_interpreter().get_sat_var_values("y")
    assert values is not None and int(values.get_ndarray()[:2].sum()) == 1
    man.set_cnf_file("missing.cnf")
    assert man.run() == 101
    assert man.get_witness_interpreter().get_sat_var_values("y") is None
    assert man.get_witness_data(getattr(tsm.algorithm_type, alg)) is None
    # the model's store again: values again
    man.set_cnf_file("")
    assert man.run() == (30 if alg == "msat" else 10)
    assert man.get_witness_interpreter().get_sat_var_values("y") is not None
    man.stop()


@pytest.mark.parametrize("alg", ["cdst", "msat"])
def test_a_second_init_on_a_live_manager_changes_nothing(alg):
    pathlib.Path("sat.cnf").write_text(SAT_TEXT)
    pathlib.Path("unsat.cnf").write_text(UNSAT_TEXT)
    m = tsm.manager()
    assert m.init(dict(QUIET, cnf="unsat.cnf"))
    m.set_params({alg + ".algorithm_enable": "true"})
    assert m.init(dict(QUIET, cnf="sat.cnf"))
    assert m.run() == 20
    assert sat_readers(m, alg) is None
    m.stop()
    assert m.init(dict(QUIET, cnf="sat.cnf"))
    m.set_params({alg + ".algorithm_enable": "true"})
    assert m.run() == (30 if alg == "msat" else 10)
    m.stop()


# MaxSAT runs that end without an answer, on a fresh manager: the search on
# a solver it refuses (101), OLL without the totalizer (0).
MSAT_NO_ANSWER = {
    "OLL on CDST": ({"msat.msat_algorithm_type": "5"}, 101),
    "OLL with encoding 0": ({"msat.msat_algorithm_type": "5", "msat.use_c_solver": "false",
                             "msat.cardinality_encoding": "0"}, 0),
}


@pytest.mark.parametrize("name", sorted(MSAT_NO_ANSWER))
def test_a_maxsat_search_without_an_answer_leaves_no_record(name):
    params, status = MSAT_NO_ANSWER[name]
    pathlib.Path("w.wcnf").write_text(W3_TEXT)
    m = tsm.manager()
    assert m.init(dict(QUIET, cnf="w.wcnf"))
    m.set_params({"msat.algorithm_enable": "true", **params})
    assert m.run() == status
    assert m.get_witness_data(tsm.algorithm_type.msat) is None
    # the default search on the same manager answers again
    m.set_params({"msat.msat_algorithm_type": "1", "msat.use_c_solver": "true", "msat.cardinality_encoding": "1"})
    assert m.run() == 30
    assert m.get_witness_data(tsm.algorithm_type.msat).get_optimum_value() == 3
    m.stop()


def test_a_run_answers_from_the_algorithms_it_runs_alone():
    """An algorithm left off keeps its last results, but the run's answer is
    this run's: with nothing on it is 0, never the earlier run's 10."""
    m = tsm.manager()
    assert m.init(dict(QUIET))
    m.set_params({"cdst.algorithm_enable": "true"})
    store = store_of(SAT, 3)
    m.set_input_cnf_storage(store)
    assert m.run() == 10
    m.set_params({"cdst.algorithm_enable": "false"})
    assert m.run() == 0
    assert not m.has_run(tsm.algorithm_type.cdst) and m.run_status(tsm.algorithm_type.cdst) == 0
    kept = m.get_witness_data(tsm.algorithm_type.cdst)
    assert kept is not None and satisfies(list(kept.get_witness()), SAT)
    m.stop()
