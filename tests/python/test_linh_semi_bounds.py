"""LINH's semi-continuous and semi-integer columns at every size of bound: small, huge (1e10 to 1e15), infinite,
an interval below 0 and a lower bound above the upper one, each model on every LINH road (store, MPS with the
engine's and the library's reader, CPLEX-LP file, castorel, the parallel MIP and the presolve) with its exact
answer."""

import math
import time
from pathlib import Path

import pytest

import norlet.tesmire as tsm
from castorel import LinearModel
from castorel._exceptions import VariableError

I = math.inf


def two_columns(lo, up, side=14.0, sign=1.0):
    """min 4 x0 + 4 x1 over sign x0 + x1 >= side, x0 semi in sign [lo, up], x1 in [0, 10]: with side 14 the
    relaxation's point x0 = 4 lies in the gap; the optimum is 64 at x0 = 16 sign for every up >= 16."""
    a, b = (lo, up) if sign > 0 else (-up, -lo)
    return {"cols": [("x0", a, b, 4.0 * sign), ("x1", 0.0, 10.0, 4.0)],
            "rows": [({"x0": sign, "x1": 1.0}, side, I)]}


def reach(need):
    """min x0 + 10 y over x0 + y >= need, x0 semi in [2, inf), y in [0, 1]: x0 = need."""
    return {"cols": [("x0", 2.0, I, 1.0), ("y", 0.0, 1.0, 10.0)], "rows": [({"x0": 1.0, "y": 1.0}, need, I)]}


def scaled(low):
    """min x0 + y over x0 - 1e5 y >= 0, x0 semi in [2, inf), y in [low, 40]: x0 = 1e5 low, beyond a thousand
    times every finite bound and side."""
    return {"cols": [("x0", 2.0, I, 1.0), ("y", low, 40.0, 1.0)], "rows": [({"x0": 1.0, "y": -1e5}, 0.0, I)]}


def ray():
    """min -x0 + y over x0 - y >= 1, x0 semi in [2, inf), y in [0, 1]: x0 grows without end."""
    return {"cols": [("x0", 2.0, I, -1.0), ("y", 0.0, 1.0, 1.0)], "rows": [({"x0": 1.0, "y": -1.0}, 1.0, I)]}


def in_gap(up):
    """x0 semi in [2, up] held to [0.5, 1] by its row: it can only be in its gap."""
    return {"cols": [("x0", 2.0, up, 1.0), ("y", 0.0, 1.0, 1.0)], "rows": [({"x0": 1.0}, 0.5, 1.0)]}


def lo_above_up():
    """max 2 x1 - 4 x0 + x2 over x0 + x1 + x2 <= 10, x0 semi with lower bound 2 above its upper bound 1."""
    return {"cols": [("x0", 2.0, 1.0, 4.0), ("x1", 0.0, 3.0, -2.0), ("x2", 0.0, 4.0, -1.0)],
            "rows": [({"x0": 1.0, "x1": 1.0, "x2": 1.0}, -I, 10.0)]}


# (case id, model, status, objective, x0): the optimum of every case is exact
CASES = [
    ("small", two_columns(16.0, 40.0), 30, 64.0, 16.0),
    ("huge_1e10", two_columns(16.0, 1e10), 30, 64.0, 16.0),
    ("huge_1e12", two_columns(16.0, 1e12), 30, 64.0, 16.0),
    ("huge_1e15", two_columns(16.0, 1e15), 30, 64.0, 16.0),
    ("infinite", two_columns(16.0, I), 30, 64.0, 16.0),
    ("below_zero_huge", two_columns(16.0, 1e12, sign=-1.0), 30, 64.0, -16.0),
    ("below_zero_infinite", two_columns(16.0, I, sign=-1.0), 30, 64.0, -16.0),
    ("reach_2e9", reach(2e9), 30, 2e9, 2e9),
    ("reach_3e10", reach(3e10), 30, 3e10, 3e10),
    ("scaled_2e6", scaled(20.0), 30, 2000020.0, 2e6),
    ("ray", ray(), 22, None, None),
    ("gap_infinite", in_gap(I), 20, None, None),
    ("gap_huge", in_gap(1e13), 20, None, None),
    ("lo_above_up", lo_above_up(), 20, None, None),
]

ROADS = {
    "store": ("store", {}),
    "mps": ("mps", {}),
    "mps_library": ("mps", {"linh.use_bh_reader": "false"}),
    "lp": ("lp", {}),
    "castorel": ("castorel", {}),
    "pmip": ("store", {"linh.pmip_use": "true", "linh.pmip_threads": "2"}),
    "plps": ("store", {"linh.plps_use": "true"}),
}


def number(v):
    return "1e30" if v == I else "-1e30" if v == -I else repr(float(v))


def store_of(model, kind):
    s = tsm.lp_storage()
    s.set_model_name("semi")
    names = [c[0] for c in model["cols"]]
    for j, (name, lo, up, _) in enumerate(model["cols"]):
        s.add_var(name)
        s.set_var_bound_info(j, lo, up)
    for j in model.get("semi", [0]):
        getattr(s, "set_var_as_" + kind)(j)
    for i, (cells, lo, up) in enumerate(model["rows"]):
        s.add_row_info(tsm.ineq_type.less_equal, "r%d" % i)
        s.set_row_borders(i, lo, up)
        for name, v in cells.items():
            s.add_cell(i, names.index(name), v)
    s.update_objective_size(len(names))
    for j, c in enumerate(model["cols"]):
        s.add_objective_item(j, c[3])
    s.create_ineq_type_by_borders()
    return s


def mps_of(model, kind):
    rows, cols, rhs, ranges, bounds = [], [], [], [], []
    for i, (cells, lo, up) in enumerate(model["rows"]):
        rows.append(" %s r%d" % ("G" if up == I else "L" if lo == -I else "E" if lo == up else "G", i))
        side = up if up < I and lo == -I else lo
        rhs.append("    rhs r%d %s" % (i, number(side)))
        if lo > -I and up < I and lo != up:
            ranges.append("    rng r%d %s" % (i, number(up - lo)))
    for j, (name, lo, up, c) in enumerate(model["cols"]):
        cols.append("    %s obj %s" % (name, number(c)))
        cols += ["    %s r%d %s" % (name, i, number(r[0][name])) for i, r in enumerate(model["rows"]) if name in r[0]]
        if j == 0:
            bounds.append(" %s bnd %s %s" % ("SC" if kind == "semi" else "SI", name, number(up)))
        elif up != I:
            bounds.append(" UP bnd %s %s" % (name, number(up)))
        bounds.append(" MI bnd %s" % name if lo == -I else " LO bnd %s %s" % (name, number(lo)))
    return "\n".join(["NAME semi", "ROWS", " N obj"] + rows + ["COLUMNS"] + cols + ["RHS"] + rhs +
                     (["RANGES"] + ranges if ranges else []) + ["BOUNDS"] + bounds + ["ENDATA", ""])


def lp_of(model, kind):
    def terms(cells):
        return " + ".join("%s %s" % (number(v), name) for name, v in cells.items()).replace("+ -", "- ")

    rows = []
    for i, (cells, lo, up) in enumerate(model["rows"]):
        t = terms(cells)
        rows.append(" r%d: %s >= %s" % (i, t, number(lo)) if up == I else " r%d: %s <= %s" % (i, t, number(up))
                    if lo == -I else " r%d: %s <= %s <= %s" % (i, number(lo), t, number(up)))
    bounds = [" %s <= %s <= %s" % ("-inf" if lo == -I else number(lo), name, "+inf" if up == I else number(up))
              for name, lo, up, _ in model["cols"]]
    return "\n".join(["Minimize", " obj: " + terms({c[0]: c[3] for c in model["cols"]}), "Subject To"] + rows +
                     ["Bounds"] + bounds + ["Semi-Continuous" if kind == "semi" else "Semi-Integer",
                                             " " + model["cols"][0][0], "End", ""])


def castorel_run(m, model, kind, params):
    lm = LinearModel(m, "semi")
    lm.set_params(params)
    x = {}
    for j, (name, lo, up, _) in enumerate(model["cols"]):
        if j == 0 and lo > up:
            # add_var refuses bounds that contradict each other; a later lower bound is not compared
            x[name] = lm.add_var(name, getattr(tsm.var_type, kind), up, up)
            x[name].set_lower_bound(lo)
        else:
            x[name] = lm.add_var(name, getattr(tsm.var_type, kind) if j == 0 else tsm.var_type.floating, lo, up)
    for cells, lo, up in model["rows"]:
        e = sum(v * x[name] for name, v in cells.items())
        if up == I:
            lm.add_constraint(e >= lo)
        elif lo == -I:
            lm.add_constraint(e <= up)
        else:
            lm.add_range_constraint(e, lo, up)
    lm.minimize(sum(c[3] * x[c[0]] for c in model["cols"]))
    status = lm.solve()
    values = lm.get_solution_values()
    return status, lm.get_objective_value() if values is not None else None, values


def solve(model, kind, road, more=None):
    source, extra = ROADS[road]
    extra = {**extra, **(more or {})}
    m = tsm.manager()
    init = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"}
    if source in ("mps", "lp"):
        path = Path("semi." + source)
        path.write_text(mps_of(model, kind) if source == "mps" else lp_of(model, kind))
        init["lp"] = str(path.resolve())
    assert m.init(init)
    params = {"linh.algorithm_enable": "true", "linh.time_limit": "60", **extra}
    try:
        if source == "castorel":
            status, obj, values = castorel_run(m, model, kind, params)
            return int(status), obj, None if values is None else list(values)
        assert m.set_params(params)
        if source == "store":
            m.set_input_lp_storage(store_of(model, kind))
        status = int(m.run())
        sol = m.get_lp_solution(tsm.algorithm_type.linh)
        if status not in (10, 30):
            return status, None, None
        return status, sol.get_objective_value(), list(sol.get_full_x())
    finally:
        m.stop()


@pytest.mark.parametrize("road", list(ROADS))
@pytest.mark.parametrize("kind", ["semi", "semi_int"])
@pytest.mark.parametrize("case, model, status, objective, x0", CASES, ids=[c[0] for c in CASES])
def test_semi_column_answers_exactly_at_every_bound_on_every_road(tmp_path, monkeypatch, case, model, status,
                                                                  objective, x0, kind, road):
    monkeypatch.chdir(tmp_path)
    got, obj, x = solve(model, kind, road)
    assert got == status
    if objective is not None:
        assert obj == pytest.approx(objective, rel=1e-9)
        assert x[0] == pytest.approx(x0, rel=1e-9)


def test_castorel_add_var_refuses_a_semi_column_whose_lower_bound_is_above_its_upper_one():
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    try:
        lm = LinearModel(m, "semi")
        with pytest.raises(VariableError, match=r"Lower bound \(2.0\) > upper bound \(1.0\) for variable <x0>"):
            lm.add_var("x0", tsm.var_type.semi, 2.0, 1.0)
    finally:
        m.stop()


@pytest.mark.parametrize("solver", ["simplex", "ipm"])
def test_relaxation_of_a_semi_column_whose_lower_bound_is_above_its_upper_one_is_infeasible(tmp_path, monkeypatch,
                                                                                            solver):
    monkeypatch.chdir(tmp_path)
    for road in ("store", "mps", "lp"):
        assert solve(lo_above_up(), "semi", road, {"linh.solver": solver})[0] == 20


@pytest.mark.timed
@pytest.mark.parametrize("with_z", [False, True], ids=["costs_bounded_by_bounds", "costs_bounded_by_rows"])
def test_many_semi_columns_without_an_upper_bound_are_searched_promptly(tmp_path, monkeypatch, with_z):
    """40 semi columns in {0} or [3, inf), x_j + x_(j+1) >= 2, min sum (1 + j/100) x_j (with_z: - z, z <= 5 by a
    row): no row bounds a semi column, the objective does once a point is known (the search by splits alone took
    21 s; the run takes 0.1 s)."""
    monkeypatch.chdir(tmp_path)
    n = 40
    model = {"cols": [("x%d" % j, 3.0, I, 1.0 + 0.01 * j) for j in range(n)],
             "rows": [({"x%d" % j: 1.0, "x%d" % (j + 1): 1.0}, 2.0, I) for j in range(n - 1)],
             "semi": range(n)}
    # the point 3, 0, 3, 0, ...
    optimum = sum(3.0 * (1.0 + 0.01 * j) for j in range(0, n, 2))
    if with_z:
        model["cols"].append(("z", 0.0, I, -1.0))
        model["rows"].append(({"z": 1.0}, -I, 5.0))
        optimum -= 5.0
    t0 = time.monotonic()
    got, obj, x = solve(model, "semi", "store")
    assert time.monotonic() - t0 < 10.0
    assert (got, obj) == (30, pytest.approx(optimum, rel=1e-9))
