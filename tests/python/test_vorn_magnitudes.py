"""VORN on huge limits and badly scaled rows: the verdict holds at the model's own scale."""

import math

import pytest

import norlet.tesmire as tsm

I = math.inf
# (vorn.use_dual_simplex, vorn.use_scaling)
METHODS = pytest.mark.parametrize("method", [("true", "false"), ("false", "false"), ("true", "true"), ("false", "true")],
                                  ids=["dual", "primal", "dual-scaled", "primal-scaled"])


def store(cost, rows, lo, up, ints=()):
    """min cost.x over rows (cells, left, right) and the column limits."""
    s = tsm.lp_storage()
    for j in range(len(cost)):
        s.add_var("x%d" % j)
        if j in ints:
            s.set_var_as_integer(j)
        s.set_var_bound_info(j, lo[j], up[j])
    for i, (cells, left, right) in enumerate(rows):
        s.add_row_info(tsm.ineq_type.less_equal, "r%d" % i)
        s.set_row_borders(i, left, right)
        for j, a in cells.items():
            s.add_cell(i, j, a)
    s.update_objective_size(len(cost))
    for j, c in enumerate(cost):
        if c:
            s.add_objective_item(j, c)
    s.create_ineq_type_by_borders()
    s.set_model_name("m")
    return s


def solve(s, method, params=None):
    m = tsm.manager()
    assert m.init({"log_console_enable": "false", "log_file_enable": "false"})
    p = {"vorn.algorithm_enable": "true", "vorn.use_dual_simplex": method[0], "vorn.use_scaling": method[1]}
    p.update(params or {})
    assert m.set_params(p)
    m.set_input_lp_storage(s)
    code = m.run()
    sol = m.get_lp_solution(tsm.algorithm_type.vorn)
    m.stop()
    return code, sol


def check(code, sol, want, objective, cost, rows, lo, up):
    assert code == want
    if want != 30:
        return
    x = list(sol.get_full_x())
    assert sol.get_objective_value() == pytest.approx(objective, rel=1e-9, abs=1e-6)
    assert sum(c * v for c, v in zip(cost, x)) == pytest.approx(objective, rel=1e-9, abs=1e-6)
    for j, v in enumerate(x):
        assert lo[j] - 1e-6 * max(1, abs(lo[j])) <= v <= up[j] + 1e-6 * max(1, abs(up[j]))
    for cells, left, right in rows:
        a = sum(c * x[j] for j, c in cells.items())
        size = sum(abs(c * x[j]) for j, c in cells.items())
        assert left - 1e-6 * max(1, size) <= a <= right + 1e-6 * max(1, size)


# The cases found from outside: (cost, rows, lower, upper, integer columns, code, objective).
OUTSIDE = {
    # x0 -> -inf keeps the row: the dual answered 30 once the other bound was about 1e16.
    "dual_unbounded": ([5, 0], [({0: -7, 1: -2}, 62, I)], [-I, -I], [I, 1.5e16], (), 22, None),
    # x2 is in no row with cost 6 and no lower bound.
    "dual_unbounded_empty_col": ([-6, 0, 6], [({0: 0.7689795924394557, 1: -0.3123678384058552}, -I, 5)],
                                 [-I, -I, -I], [1.5e16, I, I], (), 22, None),
    # The border of -1e25 put x of size 1e24 into the basis and the objective came out as 0.
    "huge_border_nonoptimal": ([-6, -9], [({0: 2, 1: 3}, -I, 12), ({1: 9}, -1e25, I)], [-I, -I], [I, I], (), 30,
                               -36.0),
    # Coefficients of 4e-7: phase one ended 8.9e-8 short of feasibility with reduced costs of 4.4e-10.
    "primal_scaled_20": ([0, 34], [({0: -900, 1: 900}, 5400, 5600), ({1: 4e-07}, 0, 1.6e-06)], [-2, -I], [I, I], (),
                         30, 136.0),
    # The relaxation of a MIP (VORN solves it as an LP): x0 = 1/3, x1 in [4/3, 6].
    "scaled_mip_20": ([-3, 0], [({0: 4, 1: -1}, -I, 0), ({0: -3.0000000000000004e-08}, -1e-08, I)], [-I, -I], [I, 6],
                      (1,), 30, -1.0),
}


@METHODS
@pytest.mark.parametrize("name", list(OUTSIDE))
def test_cases_found_from_outside_get_their_verdict(name, method):
    cost, rows, lo, up, ints, want, objective = OUTSIDE[name]
    code, sol = solve(store(cost, rows, lo, up, ints), method)
    check(code, sol, want, objective, cost, rows, lo, up)


def base(row_scale=1.0, col_scale=1.0, cost_scale=1.0):
    """min -x - y, x + 2y <= 4, 3x + y <= 6, x, y >= 0 (optimum -2.8 at (1.6, 1.2)) with row 0 multiplied by
    row_scale, x measured in units of 1/col_scale and the costs multiplied by cost_scale."""
    cost = [-cost_scale / col_scale, -cost_scale]
    rows = [({0: row_scale / col_scale, 1: 2 * row_scale}, -I, 4 * row_scale), ({0: 3 / col_scale, 1: 1}, -I, 6)]
    return cost, rows, [0, 0], [I, I], -2.8 * cost_scale


def with_limits(extra_rows=(), lo=None, up=None, **kw):
    cost, rows, l, u, objective = base(**kw)
    return cost, rows + list(extra_rows), lo or l, up or u, objective


FAMILY = {}
for s in (1e-5, 1e-3, 1e5, 1e7):
    FAMILY["row scale %g" % s] = base(row_scale=s)
    FAMILY["column scale %g" % s] = base(col_scale=s)
for s in (1e-8, 1e10):
    FAMILY["cost scale %g" % s] = base(cost_scale=s)
for h in (1e15, 1e16, 1e20, 1e25, 1e29):
    # Limits far from the optimum change nothing.
    FAMILY["bounds %g" % h] = with_limits(lo=[-h, -h], up=[h, h])
    FAMILY["border below %g" % h] = with_limits([({0: 1, 1: -1}, -h, I)])
    FAMILY["border above %g" % h] = with_limits([({0: 9, 1: 3}, -I, h)])
    FAMILY["range border %g" % h] = with_limits([({0: 1, 1: 1}, -h, h)])
for h in (1e30, 1e35):
    # Limits written as infinite.
    FAMILY["free row >= -%g" % h] = with_limits([({0: 1, 1: -1}, -h, I)])
    FAMILY["free bounds %g" % h] = with_limits([({0: 1}, 0, I), ({1: 1}, 0, I)], lo=[-h, -h], up=[h, h])
for h in (1e15, 1e20, 1e25):
    # A huge limit that is active: min -x with x - y <= 1 and y <= h.
    FAMILY["active huge bound %g" % h] = ([-1, 0], [({0: 1, 1: -1}, -I, 1)], [0, 0], [I, h], -(1 + h))
    FAMILY["active huge border %g" % h] = ([-1, 0], [({0: 1, 1: -1}, -I, 1), ({1: 1}, -I, h)], [0, 0], [I, I],
                                           -(1 + h))
    # Unbounded past a huge bound of another column.
    FAMILY["unbounded beside %g" % h] = ([-1, 0], [({0: 1, 1: -1}, -I, 1)], [0, -h], [I, I], None)
    # Infeasible beside a huge border: x + y <= -1 with x, y >= 0.
    FAMILY["infeasible beside %g" % h] = ([1, 1], [({0: 1, 1: 1}, -I, -1), ({0: 1}, -h, h)], [0, 0], [I, I], "20")


@METHODS
@pytest.mark.parametrize("name", list(FAMILY))
def test_magnitude_and_scaling_family(name, method):
    cost, rows, lo, up, objective = FAMILY[name]
    want = 22 if objective is None else 20 if objective == "20" else 30
    code, sol = solve(store(cost, rows, lo, up), method)
    check(code, sol, want, objective, cost, rows, lo, up)


@METHODS
@pytest.mark.parametrize("text, want, objective", [
    # Rows written free as ">= -1e+30": the border is no limit.
    ("Minimize\n obj: 5 x0\nSubject To\n r0: -7 x0 - 2 x1 >= 62\n r1: x0 + x1 >= -1e+30\n"
     "Bounds\n x0 free\n x1 free\nEnd\n", 22, None),
    ("Minimize\n obj: - 6 x0 - 9 x1\nSubject To\n r0: 2 x0 + 3 x1 <= 12\n r1: 9 x1 >= -1e+30\n"
     " r2: x0 - x1 <= 1e+30\nBounds\n x0 free\n x1 free\nEnd\n", 30, -36.0),
    ("Minimize\n obj: x0 + x1\nSubject To\n r0: x0 + x1 >= 2\n r1: x0 - x1 >= -1e+30\n"
     "Bounds\n x0 >= -1e+30\nEnd\n", 30, 2.0),
])
def test_limits_written_as_1e30_in_a_file_are_infinite(tmp_path, text, want, objective, method):
    path = tmp_path / "m.lp"
    path.write_text(text)
    m = tsm.manager()
    assert m.init({"log_console_enable": "false", "log_file_enable": "false"})
    assert m.set_params({"vorn.algorithm_enable": "true", "vorn.use_dual_simplex": method[0],
                         "vorn.use_scaling": method[1]})
    m.set_lp_file(str(path))
    code = m.run()
    sol = m.get_lp_solution(tsm.algorithm_type.vorn)
    m.stop()
    assert code == want
    if want == 30:
        assert sol.get_objective_value() == pytest.approx(objective, abs=1e-9)
