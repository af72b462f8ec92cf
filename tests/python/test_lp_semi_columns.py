"""Semi-continuous ({0} or [lo, up]), semi-integer and integer columns on the LP roads: VORN solves LPs and
refuses the first two with 101 on every road (store, MPS, CPLEX-LP file, castorel) and an integer column its
relaxation leaves fractional; LINH solves all three, its simplex and barrier the relaxation ([0, up] for a semi
column); PLPS presolves no model with a semi column whose bounds leave out 0 (its presolve takes the column
between them), and LINH's presolve passes such a model over."""

import math
from pathlib import Path

import pytest

import norlet.tesmire as tsm
from castorel import LinearModel

I = math.inf
KINDS = {"semi": tsm.var_type.semi, "semi_int": tsm.var_type.semi_int, "integer": tsm.var_type.integer}
# min x + 3 y over x + y >= b, x of the kind in [2, 5], y >= 0. For the semi kinds (b = 0) the optimum is 0 at
# x = 0; [2, 5] taken for x gives 2. For the integer one (b = 2.5) the relaxation's point is x = 2.5, the
# optimum 3 at x = 3.
SIDE = {"semi": 0.0, "semi_int": 0.0, "integer": 2.5}
OPTIMUM = {"semi": (0.0, [0.0, 0.0]), "semi_int": (0.0, [0.0, 0.0]), "integer": (3.0, [3.0, 0.0])}
MPS_BOUND = {"semi": " LO bnd x 2\n SC bnd x 5\n", "semi_int": " LO bnd x 2\n SI bnd x 5\n",
             "integer": " LI bnd x 2\n UI bnd x 5\n"}
LP_SECTION = {"semi": "Semi-Continuous", "semi_int": "Semi-Integer", "integer": "General"}
REFUSAL = {
    "semi": "Model <semi> has a semi-continuous column <%s> (index 0): VORN solves LPs (LINH solves models with "
            "semi-continuous and semi-integer columns). (101)",
    "semi_int": "Model <semi> has a semi-integer column <%s> (index 0): VORN solves LPs (LINH solves models with "
                "semi-continuous and semi-integer columns). (101)",
    "integer": "Model <semi> has an integer column <%s> (index 0) that the relaxation's point leaves at 2.5: VORN "
               "solves LPs (LINH solves models with integer columns). (101)",
}


def store(kind, side=None):
    s = tsm.lp_storage()
    s.set_model_name("semi")
    for name in ("x", "y"):
        s.add_var(name)
    s.set_var_bound_info(0, 2.0, 5.0)
    getattr(s, "set_var_as_" + kind)(0)
    s.set_var_bound_info(1, 0.0, I)
    s.add_row_info(tsm.ineq_type.greater_equal, "r0")
    s.set_row_borders(0, SIDE[kind] if side is None else side, I)
    s.add_cell(0, 0, 1.0)
    s.add_cell(0, 1, 1.0)
    s.update_objective_size(2)
    s.add_objective_item(0, 1.0)
    s.add_objective_item(1, 3.0)
    s.create_ineq_type_by_borders()
    return s


def model_file(kind, fmt):
    path = Path("semi." + fmt)
    if fmt == "mps":
        path.write_text("NAME semi\nROWS\n N obj\n G r0\nCOLUMNS\n    x obj 1 r0 1\n    y obj 3 r0 1\nRHS\n"
                        "    rhs r0 %r\nBOUNDS\n%sENDATA\n" % (SIDE[kind], MPS_BOUND[kind]))
    else:
        path.write_text("Minimize\n obj: x + 3 y\nSubject To\n r0: x + y >= %r\nBounds\n 2 <= x <= 5\n%s\n x\nEnd\n"
                        % (SIDE[kind], LP_SECTION[kind]))
    return str(path.resolve())


def run(algo, road, kind, params=None, side=None):
    """(status, objective or None, point or None) of one run; the log file is kept under ./logs."""
    m = tsm.manager()
    init = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "true"}
    if road in ("mps", "lp"):
        init["lp"] = model_file(kind, road)
    assert m.init(init)
    p = {algo + ".algorithm_enable": "true", **(params or {})}
    try:
        if road == "castorel":
            lm = LinearModel(m, "semi", getattr(tsm.algorithm_type, algo))
            x = lm.add_var("x", KINDS[kind], 2.0, 5.0)
            y = lm.add_var("y")
            lm.add_constraint(x + y >= SIDE[kind])
            lm.minimize(x + 3 * y)
            lm.set_params(p)
            status = lm.solve()
            values = lm.get_solution_values()
            return status, lm.get_objective_value() if values is not None else None, None if values is None else list(values)
        assert m.set_params(p)
        if road == "store":
            m.set_input_lp_storage(store(kind, side))
        status = m.run()
        sol = m.get_lp_solution(getattr(tsm.algorithm_type, algo)) if algo != "plps" else None
        return status, sol.get_objective_value() if sol else None, list(sol.get_full_x()) if sol else None
    finally:
        m.stop()


def log_text():
    logs = Path("logs")
    return "".join(p.read_text(errors="replace") for p in logs.iterdir()) if logs.is_dir() else ""


ROADS = ["store", "mps", "lp", "castorel"]


@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize("road", ROADS)
def test_vorn_refuses_what_is_no_lp_column_on_every_road_and_linh_solves_it(road, kind):
    status, obj, x = run("vorn", road, kind)
    assert (status, obj, x) == (101, None, None)
    # castorel names the column after its array
    assert REFUSAL[kind] % ("x[0]" if road == "castorel" else "x") in log_text()
    status, obj, x = run("linh", road, kind)
    assert status == 30
    assert obj == pytest.approx(OPTIMUM[kind][0], abs=1e-9)
    assert list(x) == pytest.approx(OPTIMUM[kind][1], abs=1e-9)


@pytest.mark.parametrize("kind", ["semi", "semi_int"])
@pytest.mark.parametrize("solver", ["simplex", "ipm"])
def test_linh_simplex_and_barrier_solve_the_relaxation(solver, kind):
    # With x + y >= 1 the relaxation's optimum is x = 1 (objective 1); [2, 5] taken for x gave 2.
    status, obj, x = run("linh", "store", kind, {"linh.solver": solver}, side=1.0)
    assert status == 30
    assert obj == pytest.approx(1.0, abs=1e-7)
    assert list(x) == pytest.approx([1.0, 0.0], abs=1e-7)


@pytest.mark.parametrize("kind", ["semi", "semi_int"])
def test_plps_refuses_semi_columns_and_linh_solves_without_its_presolve(kind):
    # x + y >= -1 with y <= 0.5 after the row x + y <= 1: with [2, 5] for x the presolve called the model
    # infeasible (20); x = 0 holds.
    s = store(kind, side=-1.0)
    s.add_row_info(tsm.ineq_type.less_equal, "r1")
    s.set_row_borders(1, -I, 1.0)
    s.add_cell(1, 0, 1.0)
    s.add_cell(1, 1, 1.0)
    for algo, params, want in (("plps", {}, 101), ("linh", {"linh.plps_use": "true"}, 30)):
        m = tsm.manager()
        assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "true"})
        assert m.set_params({algo + ".algorithm_enable": "true", **params})
        m.set_input_lp_storage(s)
        assert m.run() == want
        if algo == "linh":
            sol = m.get_lp_solution(tsm.algorithm_type.linh)
            assert sol.get_objective_value() == pytest.approx(0.0, abs=1e-9)
        m.stop()
    text = log_text()
    word = "semi-continuous" if kind == "semi" else "semi-integer"
    assert ("Model <semi> has a %s column <x> (index 0) whose bounds leave out 0: PLPS presolves such a column "
            "between its bounds. (101)" % word) in text
    assert ("PLPS presolve is skipped for model <semi>: column <x> is %s, which the presolve takes as a continuous "
            "column between its bounds" % word) in text


def lp_text(objective, rows, bounds, section="Semi-Continuous"):
    return "Minimize\n obj: %s\nSubject To\n%s\nBounds\n%s\n%s\n x\nEnd\n" % (
        objective, "\n".join(" r%d: %s" % (i, r) for i, r in enumerate(rows)), "\n".join(" " + b for b in bounds),
        section)


@pytest.mark.parametrize("text, status, optimum, point", [
    # The row holds x in its gap (0, 2.5): the search's bounds there aborted the process.
    (lp_text("- x - y", ["1.25 <= x <= 1.875", "x + y <= 3"], ["x >= 2.5", "y <= 1"]), 20, None, None),
    (lp_text("- x - y", ["1.25 <= x <= 1.875", "x + y <= 3"], ["2 <= x <= 5", "y <= 1"], "Semi-Integer"), 20, None,
     None),
    # 0 or in [-5, -2]: the search's lot-size objects aborted the process on an interval below 0.
    (lp_text("x + y", ["x + y >= -3"], ["-5 <= x <= -2", "y <= 1"]), 30, -3.0, [-3.0, 0.0]),
    # No upper bound on x but the one its row implies, 1e10.
    (lp_text("- x", ["x - 10000000 y <= 0"], ["x >= 2", "y <= 1000"]), 30, -1e10, [1e10, 1000.0]),
    # No bound on x at all: an indicator near 0 within the search's tolerance let x sit in its gap, and the
    # search ended at 6 (x = 0) for the optimum -5.
    (lp_text("x + 3 y", ["5 x + y >= 2"], ["x >= 1", "y >= -2"]), 30, -5.0, [1.0, -2.0]),
], ids=["gap", "gap_semi_integer", "below_zero", "implied_bound", "no_bound"])
def test_linh_searches_semi_columns(tmp_path, monkeypatch, text, status, optimum, point):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "m.lp").write_text(text)
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false",
                   "lp": str(tmp_path / "m.lp")})
    assert m.set_params({"linh.algorithm_enable": "true"})
    assert m.run() == status
    sol = m.get_lp_solution(tsm.algorithm_type.linh)
    m.stop()
    if optimum is not None:
        assert sol.get_objective_value() == pytest.approx(optimum, rel=1e-9)
        assert list(sol.get_full_x()) == pytest.approx(point, rel=1e-9, abs=1e-9)
