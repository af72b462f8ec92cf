"""LINH on convex QPs whose rows are all equalities and whose columns are all
free: optima against a numpy solve of the KKT system, the singular,
unbounded and infeasible verdicts, and the time of a dense 600-column one.
The models have more columns than the exact road takes (60), so the KKT
system decides them."""

import math
import time

import numpy as np
import pytest

import test_linh_oracles as oracles


def solve_linh(q, c, a, b, maximize=False, free_rows=(), params=None):
    """min (max) 1/2 x'Qx + c'x over a x = b, x free; rows in free_rows have no borders."""
    n = len(c)
    upper = np.array([math.inf if i in free_rows else v for i, v in enumerate(b)])
    lower = np.where(np.isfinite(upper), upper, -math.inf)
    return oracles.solve_linh(c, a, upper, [-math.inf] * n, [math.inf] * n, quad=q, maximize=maximize,
                              params=params, row_lower=lower)


def kkt_optimum(q, c, a, b):
    """The least value by a least-squares solve of [Q A'; A 0] [x; y] = [-c; b],
    with the residual that shows the system is consistent."""
    n, m = len(c), a.shape[0]
    k = np.block([[q, a.T], [a, np.zeros((m, m))]])
    rhs = np.concatenate([-c, b])
    z = np.linalg.lstsq(k, rhs, rcond=None)[0]
    assert np.abs(k @ z - rhs).max() <= 1e-8 * max(1.0, np.abs(rhs).max())
    x = z[:n]
    return 0.5 * x @ q @ x + c @ x


def family(name, rng):
    n, m = 64, 20
    g = rng.normal(size=(n, n))
    definite = g @ g.T + np.eye(n)
    low = rng.normal(size=(n, 10))
    singular = low @ low.T  # rank 10
    c, a, b = rng.normal(size=n), rng.normal(size=(m, n)), rng.normal(size=m)
    if name == "definite":
        return definite, c, a, b
    if name == "singular Hessian, rows hold its null space":
        a2 = rng.normal(size=(n - 10, n))
        return singular, c, a2, rng.normal(size=n - 10)
    if name == "face of optima":
        # c lies in the span of Q and A': the flat directions cost nothing
        return singular, singular @ rng.normal(size=n) + a.T @ rng.normal(size=m), a, b
    if name == "nearly flat direction":
        # curvature 1e-6 along a direction no row holds: a far but finite optimum
        v = np.linalg.svd(a)[2][-1]
        p = np.eye(n) - np.outer(v, v)
        return p @ definite @ p + 1e-6 * np.outer(v, v), c, a, b
    if name == "dependent rows":
        extra = 0.3 * a[0] - 1.7 * a[1]
        return definite, c, np.vstack([a, extra, 2.0 * a[2]]), np.concatenate([b, [0.3 * b[0] - 1.7 * b[1], 2.0 * b[2]]])
    if name == "no rows":
        return definite, c, np.zeros((0, n)), np.zeros(0)
    if name == "row without cells at 0":
        a[3] = 0.0
        b[3] = 0.0
        return definite, c, a, b
    raise KeyError(name)


OPTIMA = ["definite", "singular Hessian, rows hold its null space", "face of optima", "nearly flat direction",
          "dependent rows", "no rows", "row without cells at 0"]


@pytest.mark.parametrize("maximize", [False, True])
@pytest.mark.parametrize("name", OPTIMA)
def test_equality_qps_reach_the_kkt_optimum(name, maximize):
    rng = np.random.default_rng(9510 + OPTIMA.index(name))
    q, c, a, b = family(name, rng)
    sign = -1.0 if maximize else 1.0
    code, obj, x = solve_linh(sign * q, sign * c, a, b, maximize=maximize)
    want = kkt_optimum(q, c, a, b)
    assert code == 30
    assert sign * obj == pytest.approx(want, rel=1e-7, abs=1e-7)
    assert np.all(np.abs(a @ x - b) <= 1e-7 * max(1.0, np.abs(b).max(initial=0.0)))
    assert 0.5 * x @ q @ x + c @ x == pytest.approx(want, rel=1e-7, abs=1e-7)


def test_a_row_without_borders_holds_nothing():
    rng = np.random.default_rng(9530)
    q, c, a, b = family("definite", rng)
    code, obj, _ = solve_linh(q, c, a, b, free_rows=(2,))
    assert code == 30
    assert obj == pytest.approx(kkt_optimum(q, c, np.delete(a, 2, 0), np.delete(b, 2)), rel=1e-7)


def exact_ray_case(rng, n):
    """Integers: Q = G G' of rank n - 1 and rows that both leave v flat, and
    costs Q z - v, so that c.v = -v.v < 0: an exact ray."""
    v = rng.integers(-2, 3, size=n)
    v[0] = 1

    def orthogonal(k):
        w = rng.integers(-3, 4, size=(k, n))
        return (v @ v) * w - np.outer(w @ v, v)

    g = orthogonal(n - 1).T
    q = (g @ g.T).astype(float)
    a = orthogonal(4).astype(float)
    c = (q @ rng.integers(-2, 3, size=n) - v).astype(float)
    return q, c, a, a @ rng.integers(-3, 4, size=n).astype(float)


def verdict_case(name):
    rng = np.random.default_rng(9540)
    n = 64
    if name == "unbounded":
        return exact_ray_case(rng, n)
    low = rng.normal(size=(n, 5))
    q = low @ low.T
    a = rng.normal(size=(4, n))
    b = rng.normal(size=4)
    # a direction that Q and the rows leave flat
    basis = np.linalg.svd(np.vstack([low.T, a]))[2][-1]
    c = rng.normal(size=n) * 0.1
    if name == "inconsistent dependent rows":
        a = np.vstack([a, 0.25 * a[0] + 1.5 * a[3]])
        return q + np.eye(n), c, a, np.concatenate([b, [0.25 * b[0] + 1.5 * b[3] + 0.5]])
    if name == "row without cells, border not 0":
        a[1] = 0.0
        return q + np.eye(n), c, a, b
    if name == "inconsistent rows and a falling direction":
        a = np.vstack([a, -a[2]])
        return q, c - basis * (c @ basis + 1.0), a, np.concatenate([b, [-b[2] + 1.0]])
    raise KeyError(name)


# infeasibility takes precedence over a direction of descent
VERDICTS = {"unbounded": 22, "inconsistent dependent rows": 20, "row without cells, border not 0": 20,
            "inconsistent rows and a falling direction": 20}


@pytest.mark.parametrize("name", list(VERDICTS))
def test_equality_qp_verdicts(name):
    q, c, a, b = verdict_case(name)
    code, _, _ = solve_linh(q, c, a, b)
    assert code == VERDICTS[name]


@pytest.mark.timed
def test_a_dense_equality_qp_is_solved_directly():
    # the general road took over 10 s here (a peer's KKT solve: about 0.1 s)
    r = np.random.RandomState(9500700)
    n = 600
    g = r.randn(n, n // 2) / np.sqrt(n // 2)
    q = g @ g.T + 0.05 * np.eye(n)
    c, a, b = r.randn(n), r.randn(n // 4, n), r.randn(n // 4)
    t0 = time.monotonic()
    code, obj, _ = solve_linh(q, c, a, b)
    assert time.monotonic() - t0 < 4.0
    assert code == 30
    assert obj == pytest.approx(kkt_optimum(q, c, a, b), rel=1e-9)


def near_kkt_case(rng, n, what):
    """The definite family with a few bounds or inequality rows beside its
    equality rows: slack at the equality rows' optimum x*, or (`cut`) one
    bound x0 <= x*_0 - 1 that the optimum meets."""
    g = rng.normal(size=(n, n // 2)) / np.sqrt(n // 2)
    q = g @ g.T + 0.05 * np.eye(n)
    m = n // 4
    c, a, b = rng.normal(size=n), rng.normal(size=(m, n)), rng.normal(size=m)
    k = np.block([[q, a.T], [a, np.zeros((m, m))]])
    x_star = np.linalg.solve(k, np.concatenate([-c, b]))[:n]
    lower, upper = np.full(n, -math.inf), np.full(n, math.inf)
    row_lower, row_upper = b.copy(), b.copy()
    if what == "slack bounds":
        upper[0], lower[1] = 1e6, x_star[1] - 5.0
    elif what == "slack row":
        extra = rng.normal(size=n)
        a = np.vstack([a, extra])
        row_lower = np.append(row_lower, -math.inf)
        row_upper = np.append(row_upper, extra @ x_star + 10.0)
    elif what == "cut":
        upper[0] = np.floor(x_star[0]) - 1.0
    return q, c, a, row_lower, row_upper, lower, upper


NEAR_KKT = ["slack bounds", "slack row", "cut"]


@pytest.mark.parametrize("what", NEAR_KKT)
def test_a_few_bounds_or_rows_beside_the_equalities(what):
    # the KKT point is the optimum where the others are slack; where a bound
    # cuts it the general road finds the optimum on the bound (scipy's check)
    from scipy.optimize import minimize

    q, c, a, rl, ru, lo, up = near_kkt_case(np.random.default_rng(9560 + NEAR_KKT.index(what)), 64, what)
    code, obj, x = oracles.solve_linh(c, a, ru, lo, up, quad=q, row_lower=rl)
    assert code == 30
    cons = [{"type": "eq", "fun": lambda v, i=i: a[i] @ v - rl[i]} for i in range(len(rl)) if rl[i] == ru[i]]
    cons += [{"type": "ineq", "fun": lambda v, i=i: ru[i] - a[i] @ v} for i in range(len(rl)) if rl[i] != ru[i]]
    bounds = list(zip(np.where(np.isfinite(lo), lo, None), np.where(np.isfinite(up), up, None)))
    peer = minimize(lambda v: 0.5 * v @ q @ v + c @ v, np.zeros(len(c)), jac=lambda v: q @ v + c,
                    constraints=cons, bounds=bounds, method="SLSQP", options={"maxiter": 500, "ftol": 1e-12})
    assert peer.success
    assert obj == pytest.approx(peer.fun, rel=1e-6, abs=1e-6)
    assert np.all(x <= up + 1e-9) and np.all(x >= lo - 1e-9)


@pytest.mark.timed
@pytest.mark.parametrize("what", NEAR_KKT[:2])
def test_a_slack_bound_or_row_keeps_the_kkt_time(what):
    # one slack bound sent the 600-column family to the general road: 43 s (a peer: 0.3-0.9 s)
    q, c, a, rl, ru, lo, up = near_kkt_case(np.random.default_rng(9570), 600, what)
    t0 = time.monotonic()
    code, obj, x = oracles.solve_linh(c, a, ru, lo, up, quad=q, row_lower=rl)
    assert time.monotonic() - t0 < 4.0
    assert code == 30
    eq = rl == ru
    assert obj == pytest.approx(kkt_optimum(q, c, a[eq], rl[eq]), rel=1e-9)
