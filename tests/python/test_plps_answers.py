"""LINH with the PLPS presolve and PLPS alone on seeded random LPs against
scipy's linprog, and on LPs where CLP's presolve alone would answer wrong:
LINH answers the oracle's optimum, and PLPS never reports a verdict the
oracle does not share."""

import math
import random

import pytest

import norlet.tesmire as tsm

scipy_optimize = pytest.importorskip("scipy.optimize")

I = math.inf
SEEDS = range(240)


def random_lp(seed):
    """Small LPs with integral data, some columns and rows open on one side."""
    g = random.Random(seed)
    n, m = g.randint(2, 8), g.randint(1, 5)
    cost = [g.randint(-5, 5) for _ in range(n)]
    lower, upper = [], []
    for _ in range(n):
        lo = -I if g.randint(0, 3) == 0 else g.randint(-4, 0) * 0.5
        lower.append(lo)
        upper.append(I if g.randint(0, 3) == 0 else g.randint(1, 10) * 0.5 + (lo if lo > -I else 0.0))
    rows = []
    for _ in range(m):
        coefs = {j: g.choice([-5, -4, -3, -2, -1, 1, 2, 3, 4, 5]) for j in range(n) if g.randint(0, 2) == 0}
        coefs = coefs or {g.randrange(n): 1}
        b = float(g.randint(-10, 10))
        kind = g.randint(0, 2)
        rows.append((coefs, b, I) if kind == 0 else (coefs, -I, b) if kind == 1 else (coefs, b, b + g.randint(0, 3)))
    return cost, rows, lower, upper


def store_of(cost, rows, lower, upper):
    s = tsm.lp_storage()
    for j in range(len(cost)):
        s.add_var("x%d" % j)
        s.set_var_bound_info(j, lower[j], upper[j])
    for i, (coefs, left, right) in enumerate(rows):
        s.add_row_info(tsm.ineq_type.less_equal, "r%d" % i)
        s.set_row_borders(i, left, right)
        for j, a in coefs.items():
            assert s.add_cell(i, j, a)
    s.update_objective_size(len(cost))
    for j, c in enumerate(cost):
        if c:
            s.add_objective_item(j, c)
    s.create_ineq_type_by_borders()
    s.set_model_name("random")
    return s


def oracle(cost, rows, lower, upper):
    """('optimum', value), ('infeasible', None) or ('unbounded', None)."""
    n = len(cost)
    a_ub, b_ub, a_eq, b_eq = [], [], [], []
    for coefs, left, right in rows:
        line = [float(coefs.get(j, 0)) for j in range(n)]
        if left == right:
            a_eq.append(line)
            b_eq.append(left)
            continue
        if right < I:
            a_ub.append(line)
            b_ub.append(right)
        if left > -I:
            a_ub.append([-v for v in line])
            b_ub.append(-left)
    def solve(c):
        return scipy_optimize.linprog(c, A_ub=a_ub or None, b_ub=b_ub or None, A_eq=a_eq or None, b_eq=b_eq or None,
                                      bounds=[(None if lo == -I else lo, None if up == I else up)
                                              for lo, up in zip(lower, upper)], method="highs")
    r = solve(cost)
    # linprog's presolve may call an unbounded LP infeasible: the rows alone tell.
    if r.status == 2 and solve([0.0] * n).status == 0:
        return ("unbounded", None)
    return {0: ("optimum", r.fun), 2: ("infeasible", None), 3: ("unbounded", None)}[r.status]


def run(params, store):
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    assert m.set_params(params)
    m.set_input_lp_storage(store)
    code = m.run()
    sol = m.get_lp_solution(tsm.algorithm_type.linh)
    m.stop()
    return code, sol


LINH = {"linh.algorithm_enable": "true"}
LINH_PLPS = {"linh.algorithm_enable": "true", "linh.plps_use": "true"}


def answers(spec):
    """The oracle's verdict, LINH's answer with the presolve and PLPS's answer alone."""
    want = oracle(*spec)
    linh = run(LINH_PLPS, store_of(*spec))
    plps = run({"plps.algorithm_enable": "true"}, store_of(*spec))[0]
    return want, linh, plps


# PLPS alone: a presolved model (10), one it emptied (101), or the oracle's verdict.
PLPS_CODES = {"optimum": {10, 101}, "infeasible": {10, 101, 20}, "unbounded": {10, 101, 22}}


def test_random_lps_agree_with_the_oracle():
    seen = {"optimum": 0, "infeasible": 0, "unbounded": 0}
    wrong = []
    for seed in SEEDS:
        spec = random_lp(seed)
        (kind, value), (code, sol), plps = answers(spec)
        seen[kind] += 1
        # Without a solution to postsolve, LINH answers as it does without
        # the presolve (which solves the input model after a verdict).
        linh_ok = code == 30 if kind == "optimum" else code == run(LINH, store_of(*spec))[0]
        if not linh_ok or plps not in PLPS_CODES[kind]:
            wrong.append((seed, kind, code, plps))
        elif kind == "optimum":
            x = list(sol.get_full_x())
            cost, rows, lower, upper = spec
            got = sum(c * v for c, v in zip(cost, x))
            inside = all(lo - 1e-7 <= v <= up + 1e-7 for lo, v, up in zip(lower, x, upper)) and all(
                left - 1e-6 <= sum(a * x[j] for j, a in coefs.items()) <= right + 1e-6 for coefs, left, right in rows)
            if not inside or abs(got - value) > 1e-6 * max(1.0, abs(value)) or \
                    abs(sol.get_objective_value() - value) > 1e-6 * max(1.0, abs(value)):
                wrong.append((seed, kind, value, got))
    assert not wrong, wrong
    # The sample holds every kind of answer.
    assert min(seen.values()) >= 20, seen


# min -2x0 - x1 - 3x2 - 4x3 + 4x4 - 5x5 with -5x0 + 2x1 - 3x3 + 5x4 >= -7: CLP's dual step fixes
# x4 at 5, the bound its cost rejects; the optimum -93.9 holds x4 at -2.
DUAL_FIX = ([-2, -1, -3, -4, 4, -5], [({0: -5, 1: 2, 3: -3, 4: 5}, -7, I)],
            [-3, 0, -0.5, -0.5, -2, -4], [I, 9, 3.5, 5.5, 5, 9])
# CLP's dual step calls this feasible LP (optimum -71.5) infeasible.
FALSE_VERDICT = ([2, 3, 0, 2, -4, 0, -2],
                 [({0: -4, 2: -3, 3: -4, 5: 1, 6: 1}, -4, -3), ({0: 4, 3: 1, 4: -1, 5: -1}, 5, 5),
                  ({1: 1, 4: 3}, -1, I)],
                 [-1, -1.5, -I, -2, -I, -I, -0.5], [1, -0.5, 4.5, 2.5, 4, 4, I])


@pytest.mark.parametrize("spec, optimum", [(DUAL_FIX, -93.9), (FALSE_VERDICT, -71.5)], ids=["dual-fix", "false-verdict"])
def test_lps_clps_dual_step_gets_wrong(spec, optimum):
    assert oracle(*spec) == ("optimum", pytest.approx(optimum))
    _, (code, sol), plps = answers(spec)
    assert code == 30
    assert sol.get_objective_value() == pytest.approx(optimum, abs=1e-7)
    assert plps == 10
    if spec is DUAL_FIX:
        assert sol.get_x(4) == pytest.approx(-2.0)


def test_contradictory_column_bounds_are_infeasible_on_both_roads():
    # x0 in [2, 1] with x0 + x3 >= 1: the presolve left x0 at 2 and LINH answered 30.
    spec = ([1, 1, 2, 3], [({1: 1, 2: 1, 3: 1}, 2, I), ({1: 1, 2: -1, 3: 1}, -I, 1), ({0: 1, 3: 1}, 1, I)],
            [2, 0, 0, 0], [1, 4, 4, 4])
    code, sol = run(LINH_PLPS, store_of(*spec))
    assert code == 20 and sol is None
    assert run({"plps.algorithm_enable": "true"}, store_of(*spec))[0] == 20


# A MIP of the oracle's wide-scale family: the presolve without the cell
# -2.05e-5 of x0 (about -2.4e4) in r0 bounded x2 by 90.19 where the optimum
# takes 137.17, and the postsolved point, which holds, lost 3.39.
MIP_SMALL_CELL = ([9.1180046786308e-05, -5.305101777556955, -0.07215374688416085, 0, -0.14639028082412806, -0.475,
                   0.004121645705202339],
                  [({0: -2.0507500006410792e-05, 1: 0.040199425350903435, 2: -0.010282681335250989},
                    -0.8200366820354933, I),
                   ({1: -88.02050066857197, 4: -2.243173668860129, 6: -1.4264995618104837}, -I, -291.4877766996967),
                   ({3: -34.07690535010011, 5: 0.017242743244819843}, -0.034542962300455754, 0.00569010527079055)],
                  [-23557.785674689443, -2.6706367934234962, 46.983007070200685, 0, 87.32820189995114, 2, -I],
                  [-15705.190449792963, 2.6706367934234962, 140.94902121060207, 0.0015179849579359636,
                   349.31280759980456, 6, 205.98568162430664])


@pytest.mark.parametrize("least", ["1e-10", "1e-5", "1e-3", "0.1"])
def test_cells_the_presolve_leaves_out_keep_the_optimum(least):
    store = store_of(*MIP_SMALL_CELL)
    store.set_var_as_integer(5)
    code, sol = run(dict(LINH_PLPS, **{"plps.min_abs_coeff": least}), store)
    assert code == 30 and sol.get_objective_value() == pytest.approx(-80.87553644444, rel=1e-9)
