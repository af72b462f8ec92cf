"""LINH's QPs: a Hessian that is not positive semi-definite (negative
semi-definite when maximised) is refused with 101 before any solve, whatever
its diagonal; semi-definite ones, rank-deficient and rounded ones included,
are solved. numpy's eigenvalues and scipy's box minimum are the oracles."""

import math
import os

import numpy as np
import pytest

import norlet.tesmire as tsm
from castorel import LinearModel

from test_linh_oracles import solve_linh

scipy_optimize = pytest.importorskip("scipy.optimize")


def _gram(rows, cols, seed):
    a = np.random.default_rng(seed).normal(size=(rows, cols))
    return a.T @ a


def _blocks(*parts):
    n = sum(p.shape[0] for p in parts)
    q = np.zeros((n, n))
    k = 0
    for p in parts:
        q[k:k + p.shape[0], k:k + p.shape[0]] = p
        k += p.shape[0]
    return q


def _shifted(q, by):
    """q with its smallest eigenvalue moved to `by` times its largest."""
    w, v = np.linalg.eigh(q)
    w[0] = by * w[-1]
    return (v * w) @ v.T


MINORS_HOLD = np.array([[1.0, 0.9, -0.9], [0.9, 1.0, 0.9], [-0.9, 0.9, 1.0]])  # eigenvalues -0.8, 1.9, 1.9

# name: (Q of 0.5 x'Qx, maximise)
CASES = {
    "saddle, zero diagonal": (np.array([[0.0, 1.0], [1.0, 0.0]]), False),
    "coupling above the diagonal": (np.array([[1.0, 2.0], [2.0, 1.0]]), False),
    "every 2 x 2 minor holds": (MINORS_HOLD, False),
    "one indefinite block beside definite ones": (_blocks(np.eye(2), MINORS_HOLD, np.diag([3.0])), False),
    "convex objective maximised": (np.eye(2), True),
    "slightly indefinite Gram matrix": (_shifted(_gram(6, 40, 3), -1e-4), False),
    "rank one": (np.array([[1.0, 1.0], [1.0, 1.0]]), False),
    "rounded Gram matrix of rank 2": (_gram(2, 4, 1), False),
    "concave objective maximised": (-_gram(3, 5, 2), True),
    "definite blocks": (_blocks(np.array([[2.0, 1.0], [1.0, 2.0]]), _gram(4, 4, 5)), False),
    "semi-definite Gram matrix of 40 columns": (_gram(6, 40, 3), False),
    # each block at its own scale: an unconnected entry of 1e6 hides no eigenvalue of -1e-3
    "indefinite block beside an unconnected 1e6": (_blocks(np.diag([1e6]), np.array([[1e-3, 2e-3], [2e-3, 1e-3]]),
                                                           np.diag([1.0])), False),
    "indefinite 3 x 3 block at 1e-9 beside 1e3": (_blocks(np.diag([1e3]), 1e-9 * MINORS_HOLD), True),
    "rank-deficient block rounded, beside 1e6": (_blocks(np.diag([1e6]), _shifted(_gram(5, 5, 7), 0.0)), False),
}


def _convex(q, maximize):
    """Each connected block semi-definite to 1e-9 of its own largest entry."""
    q = -q if maximize else q
    n = q.shape[0]
    seen = np.zeros(n, bool)
    for start in range(n):
        if seen[start]:
            continue
        block, todo = [], [start]
        seen[start] = True
        while todo:
            j = todo.pop()
            block.append(j)
            for k in np.flatnonzero(q[j]):
                if not seen[k]:
                    seen[k] = True
                    todo.append(k)
        b = q[np.ix_(block, block)]
        if np.linalg.eigvalsh(b).min() < -1e-9 * np.abs(b).max():
            return False
    return True


def _box_optimum(c, q, maximize):
    sign = -1.0 if maximize else 1.0
    f = lambda x: sign * (c @ x + 0.5 * x @ q @ x)
    g = lambda x: sign * (c + q @ x)
    r = scipy_optimize.minimize(f, np.zeros(len(c)), jac=g, bounds=[(-1.0, 1.0)] * len(c), method="L-BFGS-B",
                                options={"ftol": 1e-14, "gtol": 1e-10})
    return sign * r.fun


@pytest.mark.parametrize("case", CASES)
def test_hessians_are_refused_unless_semi_definite(tmp_path, monkeypatch, case):
    monkeypatch.chdir(tmp_path)
    q, maximize = CASES[case]
    n = q.shape[0]
    c = np.linspace(-1.0, 1.0, n)
    a = np.ones((1, n))
    code, obj, _ = solve_linh(c, a, np.array([n]), [-1.0] * n, [1.0] * n, quad=q, maximize=maximize,
                              params={"linh.time_limit": "20"})
    if _convex(q, maximize):
        assert code == 30
        assert obj == pytest.approx(_box_optimum(c, q, maximize), abs=1e-5)
    else:
        assert code == 101 and obj is None


QP_FILE = ("NAME saddle\nROWS\n N obj\n L c\nCOLUMNS\n x c 1\n y c 1\nRHS\n r c 2\nBOUNDS\n LO b x -1\n UP b x 1\n"
           " LO b y -1\n UP b y 1\nQUADOBJ\n x y 1\nENDATA\n")


def _log(folder):
    logs = os.path.join(folder, "logs")
    return "".join(open(os.path.join(logs, f), errors="replace").read() for f in os.listdir(logs))


@pytest.mark.parametrize("road", ["castorel", "mps own reader", "mps library reader"])
@pytest.mark.parametrize("limit", [None, "5"])
def test_saddle_is_refused_as_non_convex_on_every_road(tmp_path, monkeypatch, road, limit):
    # minimise x*y over [-1, 1]^2: the minimum -1 is at a corner, the saddle point at 0
    monkeypatch.chdir(tmp_path)
    m = tsm.manager()
    init = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "true"}
    params = {"linh.algorithm_enable": "true"}
    if limit:
        params["linh.time_limit"] = limit
    if road == "castorel":
        assert m.init(init)
        model = LinearModel(m, "saddle")
        model.set_params(params)
        x = model.add_var("x", lower_bound=-1.0, upper_bound=1.0)
        y = model.add_var("y", lower_bound=-1.0, upper_bound=1.0)
        model.minimize(x * y)
        code = model.solve()
        assert model.get_objective_value() is None
    else:
        (tmp_path / "saddle.mps").write_text(QP_FILE)
        assert m.init(dict(init, lp=str(tmp_path / "saddle.mps")))
        params["linh.use_bh_reader"] = "true" if road == "mps own reader" else "false"
        assert m.set_params(params)
        code = m.run()
    m.stop()
    assert code == 101
    assert "non-convex" in _log(tmp_path)


def _castorel_qp(man, model):
    lm = LinearModel(man, model.name)
    lm.set_params({"linh.algorithm_enable": "true", "linh.time_limit": "20"})
    xs = [lm.add_var("x%d" % j, lower_bound=float(model.lo[j]), upper_bound=float(model.up[j])) for j in range(model.n)]
    for r in range(model.m):
        row = sum(float(model.a[r, j]) * xs[j] for j in range(model.n) if model.a[r, j])
        if model.rup[r] < math.inf:
            lm.add_constraint(row <= float(model.rup[r]))
        if model.rlo[r] > -math.inf:
            lm.add_constraint(row >= float(model.rlo[r]))
    obj = sum(float(model.c[j]) * xs[j] for j in range(model.n) if model.c[j]) + model.offset
    for i in range(model.n):
        for j in range(model.n):
            if model.q[i, j]:
                obj = obj + 0.5 * float(model.q[i, j]) * (xs[i] * xs[j])
    lm.maximize(obj) if model.maximize else lm.minimize(obj)
    return lm, xs


# The oracle's QP families on castorel's road: flat directions solved to a
# point whose Frank-Wolfe gap closes, indefinite blocks beside an unconnected
# large entry refused, null directions of tiny cost answered 22 or 0, or 30 at
# a point that holds when a row stops them.
@pytest.mark.parametrize("family, index", [(f, i) for f in ("qp_flat_spectrum", "qp_hidden_block", "qp_null_cost")
                                           for i in range(3)])
def test_qp_families_on_castorels_road(tmp_path, monkeypatch, family, index):
    import oracle_models as om
    monkeypatch.chdir(tmp_path)
    model = om.make_model("qp", index, 0, family)
    man = tsm.manager()
    assert man.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    lm, xs = _castorel_qp(man, model)
    code = lm.solve()
    if model.expect == om.REFUSED:
        assert code == 101
    elif model.expect == om.UNBOUNDED:
        assert code in (22, 0)
    else:
        assert code == 30
        x = np.array([v.get_value() for v in xs])
        assert not om.point_problems(model, x)
        gap, slope = om.frank_wolfe_gap(model, x)
        assert gap <= 1e-6 * max(1.0, abs(model.objective(x))) and slope <= 1e-6 * max(
            1.0, float(np.abs(model.gradient(x)).max())), (gap, slope)
        assert om.close(lm.get_objective_value(), model.objective(x))
    man.stop()
