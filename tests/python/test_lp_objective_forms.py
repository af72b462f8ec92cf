"""Objectives the LP algorithms take or refuse: a model without objective terms is a feasibility model
that every algorithm solves (PLPS presolves it); a quadratic objective goes to LINH's QP road, and an
algorithm or road that handles linear objectives only refuses it with 101 instead of dropping it."""

import math
from pathlib import Path

import pytest

import norlet.tesmire as tsm
from castorel import LinearModel

I = math.inf
ROWS = [({0: 1, 1: 1}, 1, I), ({1: 1, 2: 2}, -I, 4), ({0: 1, 2: -1}, -3, 3), ({0: 2, 2: 1}, -I, 6)]


def store(cost=None, quad=None, integer=()):
    """Three free columns over ROWS; no objective vector at all when cost is None."""
    s = tsm.lp_storage()
    for j in range(3):
        s.add_var("x%d" % j)
        s.set_var_bound_info(j, -I, I)
    for i, (coefs, left, right) in enumerate(ROWS):
        s.add_row_info(tsm.ineq_type.less_equal, "r%d" % i)
        s.set_row_borders(i, left, right)
        for j, a in coefs.items():
            s.add_cell(i, j, a)
    if cost is not None:
        s.update_objective_size(3)
        for j, c in enumerate(cost):
            if c:
                s.add_objective_item(j, c)
    if quad:
        s.init_objective_quad(3)
        for (i, j), v in quad.items():
            s.set_objective_quad_item(i, j, v)
    for j in integer:
        s.set_var_as_integer(j)
    s.create_ineq_type_by_borders()
    s.set_model_name("forms")
    return s


ROADS = {
    "vorn": ("vorn", {}),
    "linh": ("linh", {}),
    "linh pmip": ("linh", {"linh.pmip_use": "true", "linh.pmip_threads": "2"}),
    "linh plps": ("linh", {"linh.plps_use": "true"}),
    "plps": ("plps", {}),
}


def run(road, s, log=False):
    algo, params = ROADS[road]
    m = tsm.manager()
    m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "true" if log else "false"})
    m.set_params({algo + ".algorithm_enable": "true", **params})
    m.set_input_lp_storage(s)
    status = m.run()
    solution = m.get_lp_solution(getattr(tsm.algorithm_type, algo)) if algo != "plps" else None
    m.stop()
    return status, solution


def rows_hold(x, tol=1e-7):
    return all(left - tol <= sum(a * x[j] for j, a in coefs.items()) <= right + tol for coefs, left, right in ROWS)


def log_text():
    logs = Path("logs")
    return "".join(p.read_text(errors="replace") for p in logs.iterdir()) if logs.is_dir() else ""


@pytest.mark.parametrize("road, want", [("vorn", 30), ("linh", 30), ("linh pmip", 30), ("linh plps", 30),
                                        ("plps", 10)])
def test_model_without_objective_terms_is_a_feasibility_model(road, want):
    status, solution = run(road, store(integer=(0,) if road == "linh pmip" else ()))
    assert status == want
    if solution is not None or want == 30:
        assert solution.get_objective_value() == 0.0
        assert rows_hold(list(solution.get_full_x()))


def test_model_without_rows_and_columns_stays_refused():
    assert run("linh", tsm.lp_storage())[0] == 101
    assert run("vorn", tsm.lp_storage())[0] == 101


def test_castorel_model_without_objective_solves_on_linh():
    m = tsm.manager()
    m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    model = LinearModel(m, "feasible", tsm.algorithm_type.linh)
    model.set_params({"linh.algorithm_enable": "true"})
    x = model.add_vars("x", (2,), upper_bound=5.0)
    model.add_constraint(x[0] + x[1] >= 3)
    assert model.solve() == 30
    assert model.get_objective_value() == 0.0
    assert sum(model.get_solution_values()) >= 3 - 1e-9
    # The witness interpreter took the solution: the values read back by name.
    assert sum(model.get_result("x")) >= 3 - 1e-9
    m.stop()


# min x0^2 + x1^2 + x2^2 + x2: the optimum 0.25 at (0.5, 0.5, -0.5); its linear part alone is unbounded.
QP = dict(cost=[0, 0, 1], quad={(0, 0): 1, (1, 1): 1, (2, 2): 1})


@pytest.mark.parametrize("road, want, message", [
    ("linh", 30, None),
    ("linh plps", 30, "PLPS presolves linear objectives: model <forms> has a quadratic one."),
    ("vorn", 101, "Model <forms> has a quadratic objective: VORN solves linear objectives (LINH solves quadratic "
                  "ones). (101)"),
    ("plps", 101, "Model <forms> has a quadratic objective: PLPS presolves linear objectives. (101)"),
], ids=["linh", "linh plps", "vorn", "plps"])
def test_quadratic_objective_is_solved_or_refused(road, want, message):
    status, solution = run(road, store(**QP), log=True)
    assert status == want
    if want == 30:
        assert solution.get_objective_value() == pytest.approx(0.25, abs=1e-6)
        assert list(solution.get_full_x()) == pytest.approx([0.5, 0.5, -0.5], abs=1e-4)
    else:
        assert solution is None
    if message:
        assert message in log_text()


def test_quadratic_objective_with_integer_columns_is_an_error_on_both_roads():
    for road in ("linh", "linh pmip"):
        assert run(road, store(**QP, integer=(0,)))[0] == 101, road


def test_castorel_quadratic_objective_on_vorn_is_refused():
    # minimize (x - 1)^2 subject to x <= 4: the linear part alone gives x = 4.
    m = tsm.manager()
    m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    for algo, want in ((tsm.algorithm_type.vorn, 101), (tsm.algorithm_type.linh, 30)):
        model = LinearModel(m, "square", algo)
        model.set_params({"vorn.algorithm_enable": str(algo == tsm.algorithm_type.vorn).lower(),
                          "linh.algorithm_enable": str(algo == tsm.algorithm_type.linh).lower()})
        x = model.add_var("x")
        model.add_constraint(x <= 4)
        model.minimize((x - 1) * (x - 1))
        assert model.solve() == want
        if want == 30:
            assert model.get_objective_value() == pytest.approx(0.0, abs=1e-6)
            assert model.get_solution_value(0) == pytest.approx(1.0, abs=1e-3)
        else:
            assert model.get_solution() is None
    m.stop()


def test_semi_continuous_column_at_zero_passes_the_check(tmp_path):
    # s is 0 or in [2, 3]; at the optimum it is 0, below its lower bound.
    path = tmp_path / "sc.mps"
    path.write_text("NAME sc\nROWS\n N obj\n G c\nCOLUMNS\n    x  obj  1  c  1\n    s  obj  5  c  1\nRHS\n"
                    "    rhs c 1\nBOUNDS\n UP bnd x 4\n SC bnd s 3\n LO bnd s 2\nENDATA\n")
    m = tsm.manager()
    m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "lp": str(path)})
    m.set_params({"linh.algorithm_enable": "true"})
    assert m.run() == 30
    solution = m.get_lp_solution(tsm.algorithm_type.linh)
    m.stop()
    assert solution.get_objective_value() == pytest.approx(1.0)
    assert list(solution.get_full_x()) == pytest.approx([1.0, 0.0])
