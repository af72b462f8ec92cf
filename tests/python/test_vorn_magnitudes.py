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


def solve_file(path, method):
    m = tsm.manager()
    assert m.init({"log_console_enable": "false", "log_file_enable": "false"})
    assert m.set_params({"vorn.algorithm_enable": "true", "vorn.use_dual_simplex": method[0],
                         "vorn.use_scaling": method[1]})
    m.set_lp_file(str(path))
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
    # Feasible (x = (0, 2, 4)) and unbounded as x0 grows, beside a cell of 3e17 (the oracle's HiGHS refused it).
    "unbounded_beside_huge_cell": ([-0.861, 1.5e16, 0],
                                   [({0: -6.708, 1: 1.1}, -I, 17.35112), ({1: -8.262}, -I, -15.076660000000004),
                                    ({1: -5.31, 2: 5.232}, 8.942780000000004, I), ({1: 3e17}, -I, 3e20)],
                                   [-1.5e22, 1, 0], [I, I, 6], (), 22, None),
    # A bound of -1.5e20 is a bound: x0 stops there (-6.825e19), no ray.
    "bound_1e20_is_finite": ([0.455, -4.524], [({0: 0.23, 1: 0.206}, -I, 5.01082)], [-1.5e20, -4], [8, 1], (), 30,
                             -6.825e19),
    # So is a border of -1.5e22: x2 grows until the row reaches it.
    "border_1e22_is_finite": ([0, -0.156, -7.847], [({0: -2.732, 1: -0.189, 2: -7.059}, -1.5e22, -4.934880000000003)],
                              [5, -2, -I], [8, 2, I], (), 30, -1.6674458138546539e+22),
    # x1 grows without end beside a cost of -1e17 on x3 <= 1.5e17: the primal's phase one called it infeasible at
    # values of 1.5e17 (an infeasibility of 3, below their rounding).
    "primal_20_beside_huge_bound": ([6, -2, 6, -1e17, -2],
                                    [({1: 2}, -2, I), ({2: -9}, -54, -54), ({1: -9, 2: 7}, -I, 34),
                                     ({0: 6, 3: 1, 4: 6}, 3, 3), ({0: -9}, -I, -3)],
                                    [-I, -3, 5, -4, 0], [5, I, 7, 1.5e17, 5], (), 22, None),
    # A cell of 3e25 in a row held by 3e28: the dual called the model infeasible.
    "dual_20_beside_huge_cell": ([0, 0, -8.517, 0, 0.828, -1.12],
                                 [({1: 7.304, 2: -8.22, 3: 2.265, 5: 1.117}, -I, 19.54808),
                                  ({0: 5.767, 4: -8.573}, 10.23424, 3.0000000000000005e+25), ({4: 3}, -1e18, I),
                                  ({2: 3.0000000000000005e+25, 3: 7}, -3.0000000000000005e+28, 3.0000000000000005e+28)],
                                 [4, 0, -I, -4, -1, 3], [10, I, I, I, I, 3], (), 30, -8521.188),
    # Unbounded (x3 grows) beside a cell of 3e18: answered 20.
    "ray_beside_huge_cell": ([-1, 3, -2, -7, 5, 0], [({0: 1, 1: -9, 2: 7, 3: 1, 4: -2, 5: 7}, -1e22, 61),
                                                    ({4: 3e18, 5: 8}, -3e21, 3e21)],
                             [-I, -3, 4, 0, -5, -I], [1, I, 7, I, I, I], (), 22, None),
    # A cell of 1e20: the primal's optimum of -6616.8 for 14779.36 came with residuals of 0.99.
    "optimum_beside_cell_1e20": ([-5.966, -6.459, -3.583, 1.912],
                                 [({0: -1.175, 1: -0.051, 3: -0.105}, -I, 4.95773),
                                  ({0: -4.602, 1: -6.049, 2: -1.291}, -45.88069, I), ({1: 5}, -1e17, 1e17),
                                  ({0: 1e20, 3: 5}, -1e23, 1e23)],
                                 [-I, 3, -I, -I], [I, I, 5, 2], (), 30, -14779.3594073564),
    # x2 >= 0 through -9 x2 <= 0 with a cost of 1.5e16: the primal's minimum step left x2 at -1.1e-11 and the row
    # 1e-10 past its border, within the tolerance, for an objective of -166706.7.
    "huge_cost_on_a_degenerate_step": ([-7, -8, 1.5e16],
                                       [({2: -9}, -I, 0), ({0: -1}, -6, 4), ({0: 8, 1: 7}, 35, 35),
                                        ({0: 6, 1: 4}, 20, 20), ({1: -1.5e18, 2: 2}, -I, 1.5e21)],
                                       [0, 2, -I], [0, I, I], (), 30, -40.0),
    # A range written as two rows beside a bound of -3e17: at the optimum (1.3e19) the rows of 2.6e18 x1 sum to
    # their borders only to tens, and the re-optimisation that took that for an infeasibility answered 20.
    "split_range_beside_bound_3e17": ([-4.365, -7.054, 0, 8.143, 0, -8.024, -5.794],
                                      [({0: -8.957, 1: 1.093, 4: -9.241}, 2.9317800000000003, I),
                                       ({0: 8.957, 1: -1.093, 4: 9.241}, -2.9317800000000003, I),
                                       ({1: -8.748, 2: -8.465, 3: 1.391, 5: -5.115, 6: 4.377}, -49.97678, I),
                                       ({1: -8.748, 2: -8.465, 3: 1.391, 5: -5.115, 6: 4.377}, -I, -44.97678),
                                       ({1: -8.748, 2: -8.465, 3: 1.391, 5: -5.115, 6: 4.377}, -I, I)],
                                      [-I, -3e17, 4, -I, 0, 0, -1], [I, 0, 4, I, I, 8, 2], (), 30,
                                      -1.30874048913866e+19),
    # A range row whose sum of 1.568e19 x0 and -5.946 x7 meets its border only to 2048.
    "range_row_beside_bound_1e19": ([-6.47, -0.211, 0, -3.819, -4.457, -4.443, -6.939, 3.255],
                                    [({0: 1.568, 3: 7.318, 4: -7.129, 7: -5.946}, 60.833079999999995, 64.83308),
                                     ({1: 9.959, 2: 3.622, 5: 9.051, 6: -8.086, 7: 6.882}, -27.893840000000008, I)],
                                    [5, -3e22, 4, 3, -4, -3, 2, -1], [1e19, 7, I, 4, -4, -3, 10, I], (), 30,
                                    -5.61163471241171e+19),
    # The ray x6 += 1, x5 -= 2.5 moves the row of -3e18 x6 by -3e18: the check of the ray took the moves of the
    # columns for rounding beside it and found no cost falling (0 on every method).
    "ray_beside_cell_3e18": ([-1, -1, -4, 3, 0, 7, -2, 9],
                             [({0: -6, 2: -5, 3: 9, 4: -6, 7: -4}, -I, -30), ({0: -9, 1: 4, 5: -2, 6: -5}, -I, -1),
                              ({1: -7, 2: -6, 7: 3}, -I, -24), ({0: -2, 7: 6}, -34, I), ({4: 4, 6: -3e18}, -I, 3e21),
                              ({2: 6, 3: 1e15}, -I, 1e18)],
                             [-I, -4, 1, -I, 2, -I, 0, -5], [I, 0, 8, I, I, I, I, -3], (), 22, None),
    # The ray x0 += 1, x3 += 7/8 keeps the row 4 x3 - 1.5e22 x5 within its borders through x5 += 2.3e-22, a move
    # the check took for rounding beside the others (0 on every method).
    "ray_through_a_tiny_move": ([-8, 0, 4, -5, -6, -5, 4],
                                [({0: 1, 1: -7, 3: 1, 4: 9, 5: 6, 6: 2}, -29, I), ({1: 5, 2: 3, 4: 6}, -18, -18),
                                 ({0: -7, 2: 3, 3: 8, 4: -2, 6: -3}, -12, -7), ({3: 4, 5: -1.5e22}, -1.5e25, 1.5e25),
                                 ({1: -1e21, 6: 2}, -I, 1e24)],
                                [-1, -3, -4, -4, -4, -I, -2], [I, I, -4, I, -1, I, I], (), 22, None),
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
    code, sol = solve_file(path, method)
    assert code == want
    if want == 30:
        assert sol.get_objective_value() == pytest.approx(objective, abs=1e-9)


@METHODS
def test_a_range_row_of_huge_terms_from_an_mps_file(tmp_path, method):
    # 1.568 x0 - 5.946 x7 in [60.83308, 64.83308] with x0 up to 1e19: at the optimum the row's terms of 1.568e19
    # meet its upper border only to 2048, and the check of the reported point answered 101.
    path = tmp_path / "m.mps"
    path.write_text("NAME m\nROWS\n N obj\n E r0\nCOLUMNS\n x0 obj -6.47 r0 1.568\n x7 obj 3.255 r0 -5.946\n"
                    "RHS\n rhs r0 60.83308\nRANGES\n rng r0 4\nBOUNDS\n LO bnd x0 5\n UP bnd x0 1e19\n"
                    " LO bnd x7 -1\nENDATA\n")
    code, sol = solve_file(path, method)
    assert code == 30
    x0, x7 = sol.get_full_x()
    assert x0 == 1e19
    assert 1.568 * x0 - 5.946 * x7 == pytest.approx(64.83308, abs=1e-6 * 1.568e19)
    assert sol.get_objective_value() == pytest.approx(-6.47e19 + 3.255 * (1.568e19 - 64.83308) / 5.946, rel=1e-12)
