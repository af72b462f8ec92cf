"""LINH against independent answers: seeded random LPs and MIPs against scipy's
linprog and milp (HiGHS inside scipy), and convex QPs built around a chosen KKT
point. make test runs a seeded subset; LINH_ORACLE_FULL=1 runs the full counts
(300 LPs, 150 MIPs, 100 QPs)."""

import math
import os
import time

import numpy as np
import pytest

import norlet.tesmire as tsm

scipy_optimize = pytest.importorskip("scipy.optimize")

FULL = os.environ.get("LINH_ORACLE_FULL") == "1"
N_LP, N_MIP, N_QP = (300, 150, 100) if FULL else (60, 30, 25)
IT = tsm.ineq_type
STATUS = {0: 30, 2: 20, 3: 22}


def solve_linh(c, a_ub, b_ub, lower, upper, integer=(), quad=None, maximize=False, params=None, row_lower=None):
    """Rows a_ub x <= b_ub, each with the lower border row_lower[i] when given."""
    s = tsm.lp_storage()
    n = len(c)
    for j in range(n):
        s.add_var("x%d" % j)
        s.set_var_bound_info(j, lower[j], upper[j])
    for i in range(a_ub.shape[0]):
        s.add_row_info(IT.less_equal, "r%d" % i)
        s.set_row_borders(i, -math.inf if row_lower is None else float(row_lower[i]), float(b_ub[i]))
        for j in range(n):
            if a_ub[i, j] != 0.0:
                s.add_cell(i, j, float(a_ub[i, j]))
    s.update_objective_size(n)
    for j in range(n):
        if c[j]:
            s.add_objective_item(j, float(c[j]))
    if quad is not None:
        s.init_objective_quad(n)
        for i in range(n):
            for j in range(i + 1):
                v = quad[i, j] * (0.5 if i == j else 1.0)
                if v:
                    s.set_objective_quad_item(i, j, float(v))
    for j in integer:
        s.set_var_as_integer(j)
    s.set_maximization(maximize)
    s.create_ineq_type_by_borders()
    s.set_model_name("oracle")
    m = tsm.manager()
    assert m.init({"log_console_enable": os.environ.get("LINH_CONSOLE", "false"), "log_file_enable": "false"})
    assert m.set_params({"linh.algorithm_enable": "true", **(params or {})})
    m.set_input_lp_storage(s)
    code = m.run()
    sol = m.get_lp_solution(tsm.algorithm_type.linh)
    m.stop()
    return code, (sol.get_objective_value() if sol is not None else None), (
        np.array(list(sol.get_full_x())) if sol is not None else None)


def random_problem(rng, kind):
    """A small LP: most bounded and feasible, some infeasible, some unbounded."""
    n = int(rng.integers(2, 9))
    m = int(rng.integers(1, 8))
    a = rng.integers(-5, 6, size=(m, n)).astype(float)
    a[rng.random((m, n)) < 0.3] = 0.0
    if not a.any():
        a[0, 0] = 1.0  # nor a store without matrix cells
    x0 = rng.integers(0, 4, size=n).astype(float)
    b = a @ x0 + rng.integers(0, 5, size=m)
    c = rng.integers(-6, 7, size=n).astype(float)
    if not c.any():
        c[0] = 1.0  # a store without objective entries is not a model source
    lower = [0.0] * n
    upper = [float(rng.integers(3, 12)) for _ in range(n)]
    if kind == "infeasible":
        # a row and its negation that cannot both hold
        row = rng.integers(1, 4, size=n).astype(float)
        a = np.vstack([a, row, -row])
        b = np.concatenate([b, [float(row @ x0)], [-float(row @ x0) - 3.0]])
    elif kind == "unbounded":
        # one free direction with a negative cost
        j = int(rng.integers(0, n))
        upper[j] = math.inf
        a[:, j] = np.minimum(a[:, j], 0.0)
        c[j] = -1.0 - abs(c[j])
    return c, a, b, lower, upper




def test_random_lps_agree_with_linprog():
    rng = np.random.default_rng(4301)
    mismatches = []
    for k in range(N_LP):
        kind = "infeasible" if k % 10 == 3 else "unbounded" if k % 10 == 7 else "plain"
        c, a, b, lower, upper = random_problem(rng, kind)
        ref = scipy_optimize.linprog(c, A_ub=a, b_ub=b, bounds=list(zip(lower, upper)), method="highs")
        code, obj, x = solve_linh(c, a, b, lower, upper)
        want = STATUS.get(ref.status)
        if code != want or (want == 30 and abs(obj - ref.fun) > 1e-6 * max(1.0, abs(ref.fun))):
            mismatches.append((k, kind, code, want, obj, ref.fun))
        if code == 30:
            assert np.all(a @ x <= b + 1e-7)
    assert not mismatches, mismatches[:5]


def test_random_mips_agree_with_milp():
    rng = np.random.default_rng(4302)
    mismatches, oracle_worse = [], []
    for k in range(N_MIP):
        kind = "infeasible" if k % 10 == 3 else "unbounded" if k % 10 == 7 else "plain"
        c, a, b, lower, upper = random_problem(rng, kind)
        n = len(c)
        integer = [j for j in range(n) if rng.random() < 0.7] or [0]
        integrality = np.array([1 if j in integer else 0 for j in range(n)])
        ref = scipy_optimize.milp(c, constraints=scipy_optimize.LinearConstraint(a, -np.inf, b),
                                  integrality=integrality, bounds=scipy_optimize.Bounds(lower, upper))
        code, obj, x = solve_linh(c, a, b, lower, upper, integer)
        want = STATUS.get(ref.status)
        if ref.status == 4 and code in (20, 22):
            # scipy's "unbounded or infeasible" leaves the verdict open.
            continue
        if want == 30 and code == 30 and obj < ref.fun - 1e-6 * max(1.0, abs(ref.fun)):
            # A better point than the oracle's: it must hold, and is counted.
            assert np.all(a @ x <= b + 1e-7) and np.all(np.abs(x[integer] - np.round(x[integer])) <= 1e-6)
            assert np.all(x >= np.array(lower) - 1e-7) and np.all(x <= np.array(upper) + 1e-7)
            oracle_worse.append((k, obj, ref.fun))
            continue
        if code != want or (want == 30 and abs(obj - ref.fun) > 1e-6 * max(1.0, abs(ref.fun))):
            mismatches.append((k, kind, code, want, obj, ref.fun))
        if code == 30:
            assert np.all(a @ x <= b + 1e-7)
            assert np.all(np.abs(x[integer] - np.round(x[integer])) <= 1e-6)
    assert not mismatches, mismatches[:5]
    # scipy's MIP answer is rarely off; more than a few would point at LINH.
    assert len(oracle_worse) <= max(2, N_MIP // 50), oracle_worse


def test_convex_qps_reach_their_kkt_point():
    rng = np.random.default_rng(4303)
    worst = 0.0
    for _ in range(N_QP):
        n = int(rng.integers(2, 8))
        m = int(rng.integers(1, 6))
        f = rng.normal(size=(n, n))
        q = f.T @ f + 0.5 * np.eye(n)
        x_star = rng.normal(size=n)
        a = rng.normal(size=(m, n))
        active = rng.random(m) < 0.5
        b = a @ x_star + np.where(active, 0.0, rng.uniform(0.5, 2.0, size=m))
        lam = np.where(active, rng.uniform(0.1, 2.0, size=m), 0.0)
        c = -q @ x_star - a.T @ lam
        optimum = 0.5 * x_star @ q @ x_star + c @ x_star
        code, obj, x = solve_linh(c, a, b, [-math.inf] * n, [math.inf] * n, quad=q)
        assert code == 30
        worst = max(worst, abs(obj - optimum) / max(1.0, abs(optimum)))
        assert abs(obj - optimum) <= 1e-6 * max(1.0, abs(optimum)), (obj, optimum)
        assert np.all(a @ x <= b + 1e-7)


# (columns, seed): strictly convex QPs beyond the exact road (60 columns),
# about a third of the columns open upwards, the rest boxed
BEYOND_EXACT = [(64, 1), (90, 2), (120, 3), (150, 4), (200, 5)]


@pytest.mark.parametrize("n,seed", BEYOND_EXACT)
def test_definite_qps_beyond_the_exact_road_reach_their_kkt_point(n, seed):
    """A Hessian G G' + I of small integers, an optimum with rows and lower
    bounds active: the recession LP finds no null direction (its point is the
    LP's tolerance on Qd = 0), so the barrier's optimum stands."""
    rng = np.random.default_rng(seed)
    m = n // 5
    g = rng.integers(-2, 3, size=(n, n // 2)) * (rng.random((n, n // 2)) < 0.3)
    q = (g @ g.T + np.eye(n)).astype(float)
    a = rng.integers(-5, 6, size=(m, n)).astype(float) * (rng.random((m, n)) < 0.3)
    lower = np.full(n, -10.0)
    upper = np.where(rng.random(n) < 0.35, math.inf, 10.0)
    x_star = rng.integers(-5, 6, size=n).astype(float)
    at_lower = rng.random(n) < 0.2
    x_star[at_lower] = -10.0
    active = rng.random(m) < 0.5
    b = a @ x_star + np.where(active, 0.0, rng.integers(1, 5, size=m))
    lam = np.where(active, rng.integers(1, 4, size=m), 0).astype(float)
    mu = np.where(at_lower, rng.integers(1, 4, size=n), 0).astype(float)
    c = -q @ x_star - a.T @ lam + mu
    optimum = 0.5 * x_star @ q @ x_star + c @ x_star
    code, obj, x = solve_linh(c, a, b, lower, upper, quad=q, params={"linh.time_limit": "30"})
    assert code == 30
    assert obj == pytest.approx(optimum, rel=1e-7, abs=1e-6)
    assert np.all(a @ x <= b + 1e-7) and np.all(x >= lower - 1e-7) and np.all(x <= upper + 1e-7)


def qp_with_free_columns(seed):
    """A convex QP around a chosen KKT point: free columns (some in no row), a few
    columns held at an active lower bound, rows of small integers, some equalities
    (as a pair of rows)."""
    rng = np.random.default_rng(seed)
    n = int(rng.integers(5, 11))
    k = int(rng.integers(2, 5))
    f = rng.normal(size=(n, n))
    q = f.T @ f + np.eye(n)
    a = rng.integers(-3, 4, size=(k, n)).astype(float)
    empty = rng.choice(n, size=int(rng.integers(1, 3)), replace=False)
    a[:, empty] = 0.0
    x_star = rng.normal(size=n)
    active = rng.random(k) < 0.5
    b = a @ x_star + np.where(active, 0.0, rng.uniform(0.5, 2.0, size=k))
    lam = np.where(active, rng.uniform(0.1, 2.0, size=k), 0.0)
    lower = [-math.inf] * n
    upper = [math.inf] * n
    mu = np.zeros(n)
    for j in rng.choice(n, size=int(rng.integers(0, 3)), replace=False):
        lower[j] = float(x_star[j])
        mu[j] = rng.uniform(0.1, 2.0)
    c = -q @ x_star - a.T @ lam + mu
    equal = int(rng.integers(0, 2))
    if equal:
        # the first row holds with equality: its multiplier may take any sign
        b[0] = a[0] @ x_star
        a = np.vstack([a, -a[0]])
        b = np.concatenate([b, [-b[0]]])
    optimum = 0.5 * x_star @ q @ x_star + c @ x_star
    return q, c, a, b, lower, upper, optimum


@pytest.mark.parametrize("maximize", [False, True])
def test_convex_qps_with_free_columns_reach_their_optimum(maximize):
    for seed in range(4400, 4400 + (40 if FULL else 12)):
        q, c, a, b, lower, upper, optimum = qp_with_free_columns(seed)
        sign = -1.0 if maximize else 1.0
        code, obj, x = solve_linh(sign * c, a, b, lower, upper, quad=sign * q, maximize=maximize,
                                  params={"linh.time_limit": "20"})
        assert code == 30, seed
        assert sign * obj == pytest.approx(optimum, rel=1e-6, abs=1e-6), seed
        assert np.all(a @ x <= b + 1e-7) and np.all(x >= np.array(lower) - 1e-7)
        ref = scipy_optimize.minimize(
            lambda v: 0.5 * v @ q @ v + c @ v, np.where(np.isfinite(lower), lower, 0.0), jac=lambda v: q @ v + c,
            method="SLSQP", bounds=[(lo if math.isfinite(lo) else None, None) for lo in lower],
            constraints=[{"type": "ineq", "fun": lambda v: b - a @ v, "jac": lambda v: -a}], tol=1e-12)
        assert ref.fun == pytest.approx(optimum, rel=1e-5, abs=1e-5), seed


# (cost, rows as (coefs, right) for <=, lower, upper, lower triangle of Q, answer)
QP_VERDICTS = {
    # x0 <= -1 and x0 >= 1
    "infeasible": ([1.0, 1.0], [({0: 1.0}, -1.0), ({0: -1.0}, -1.0)], [-math.inf] * 2, [math.inf] * 2,
                   {(0, 0): 1.0, (1, 1): 1.0}, 20),
    # x1 is free with cost -1 and no curvature
    "unbounded": ([0.0, -1.0], [({0: 1.0}, 1.0)], [-math.inf] * 2, [math.inf] * 2, {(0, 0): 1.0}, 22),
    # the flat direction x0 - x1 is held by x1 <= 2 and x0 >= 0
    "flat but bounded": ([-1.0, 1.0], [({1: 1.0}, 2.0)], [0.0, -math.inf], [math.inf] * 2,
                         {(0, 0): 1.0, (1, 0): -2.0, (1, 1): 1.0}, 30),
}


@pytest.mark.parametrize("case", list(QP_VERDICTS))
def test_qp_verdicts(case):
    cost, rows, lower, upper, items, want = QP_VERDICTS[case]
    n = len(cost)
    a = np.zeros((len(rows), n))
    for i, (coefs, _) in enumerate(rows):
        for j, v in coefs.items():
            a[i, j] = v
    b = np.array([r for _, r in rows])
    q = np.zeros((n, n))
    for (i, j), v in items.items():
        # items are the objective's own coefficients: diagonal v x_i^2, off-diagonal v x_i x_j
        q[i, j] = q[j, i] = 2.0 * v if i == j else v
    code, obj, x = solve_linh(np.array(cost), a, b, lower, upper, quad=q)
    assert code == want
    if want == 30:
        # x0 - x1 = t costs t^2 - t: least at t = 1/2
        assert obj == pytest.approx(-0.25, abs=1e-6)


# The first limit ends in the LP phases, the second mostly in the barrier.
@pytest.mark.timed
@pytest.mark.parametrize("limit", ["0.05", "0.4"])
def test_time_limit_stops_a_large_qp(limit):
    rng = np.random.default_rng(4450)
    n, k = 400, 200
    f = rng.normal(size=(n, n)) * (rng.random((n, n)) < 0.05)
    q = f.T @ f + np.eye(n)
    a = rng.integers(-3, 4, size=(k, n)).astype(float) * (rng.random((k, n)) < 0.3)
    b = rng.integers(1, 10, size=k).astype(float)
    c = rng.normal(size=n) * 5
    t0 = time.monotonic()
    code, _, x = solve_linh(c, a, b, [-math.inf] * n, [math.inf] * n, quad=q, params={"linh.time_limit": limit})
    assert code == 102
    assert time.monotonic() - t0 < float(limit) + 2.0
    # the point handed back holds the rows
    assert x is not None and np.all(a @ x <= b + 1e-7)
