"""castorel's VariableArray sums, scalar and matrix products, operators and text, checked against numpy."""
import numpy as np
import pytest

import norlet.tesmire as tsm

from castorel import LinearExpression, LinearExpressionArray, LinearModel, QuadExpression
from castorel._exceptions import FormulaError, VariableError


@pytest.fixture
def model():
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false"})
    yield LinearModel(m, "prod", tsm.algorithm_type.vorn)
    m.stop()


def items(res):
    return res.to_list() if isinstance(res, LinearExpressionArray) else [res]


def coef_matrix(res, n):
    rows = items(res)
    out = np.zeros((len(rows), n))
    for r, e in enumerate(rows):
        for i, v in e.lin_terms():
            out[r, i] = v
    return out


def one_hot(cols, n):
    """Row p selects column cols[p]: a repeated column shows twice."""
    out = np.zeros((len(cols), n))
    np.add.at(out, (np.arange(len(cols)), cols), 1.0)
    return out


def sp_vec(full, cells):
    vec = tsm.sp_vec_double()
    vec.set_full_size(full)
    for pos, value in cells.items():
        vec.set_cell(pos, value, False)
    return vec


def quad_matrix(q, n):
    out = np.zeros((n, n))
    for r, c, v in q.quad_terms():
        out[r, c] += v
    return out


def test_sum_table(model):
    model.add_vars("a", [4])
    x = model.add_vars("x", (2, 3))
    total = x.sum()
    assert isinstance(total, LinearExpression) and total.get_name() == "sum(x)"
    assert total.lin_terms() == [(c, 1.0) for c in range(4, 10)]
    by0 = x.sum(axis=0)
    assert isinstance(by0, LinearExpressionArray) and by0.shape == (3,)
    assert [e.get_name() for e in by0.to_list()] == ["sum(x, axis=0)"] * 3
    assert [e.get_nonzero_indexes() for e in by0.to_list()] == [[4, 7], [5, 8], [6, 9]]
    last = x.sum(axis=-1)
    assert last.shape == (2,) and last.to_list()[0].get_name() == "sum(x, axis=-1)"
    assert [e.get_nonzero_indexes() for e in last.to_list()] == [[4, 5, 6], [7, 8, 9]]
    both = x.sum(axis=(0, 1))
    assert isinstance(both, LinearExpression) and both.get_name() == "sum(x, axis=(0, 1))"
    assert x.sum(axis=[0, 1]).get_name() == "sum(x, axis=[0, 1])"
    assert x.ravel().sum(axis=0).get_nonzero_indexes() == list(range(4, 10))
    assert [e.get_nonzero_indexes() for e in x.T.sum(axis=0).to_list()] == [[4, 5, 6], [7, 8, 9]]
    with pytest.raises(ValueError, match=r"^Invalid axis 2 for an array of shape \(2, 3\): "
                                         r"axis 2 is out of range for 2 dimension\(s\)$"):
        x.sum(axis=2)
    with pytest.raises(TypeError):
        x.sum(axis=1.5)


def test_repeated_columns_add_up(model):
    x = model.add_vars("x", [3])
    # the same items through the expression form give the same sums
    rep = x[[0, 0, 2]]
    assert rep.sum().lin_terms() == [(0, 2.0), (2, 1.0)] == rep.to_expr_array().sum().lin_terms()
    grid = x[[[0, 0], [1, 0]]]
    assert [e.lin_terms() for e in grid.sum(axis=1).to_list()] == [[(0, 2.0)], [(0, 1.0), (1, 1.0)]]
    assert rep.dot([1, 2, 5]).lin_terms() == [(0, 3.0), (2, 5.0)]
    assert rep.dot([1, -1, 5]).lin_terms() == [(2, 5.0)]
    sp = sp_vec(3, {0: 1.0, 1: 4.0})
    assert rep.dot(sp).lin_terms() == [(0, 5.0)]
    assert (rep @ [1, 2, 5]).lin_terms() == [(0, 3.0), (2, 5.0)]
    q = rep.dot(x[[0, 0, 1]])
    assert q.quad_terms() == [(0, 0, 2.0), (2, 1, 1.0)]


def test_dot_table(model):
    x = model.add_vars("x", [3])
    y = model.add_vars("y", [3])
    qx = x.dot(x)
    assert isinstance(qx, QuadExpression) and qx.get_name() == "dot(x, x)"
    assert qx.quad_terms() == [(0, 0, 1.0), (1, 1, 1.0), (2, 2, 1.0)]
    assert x.dot(y).get_name() == "dot(x, y)"
    assert x[[0, 1]].dot(x[[1, 0]]).quad_terms() == [(1, 0, 2.0)]
    lin = x.dot([1, 0, 2])
    assert lin.get_name() == "dot(x, 3)" and lin.lin_terms() == [(0, 1.0), (2, 2.0)]
    assert x[[1]].dot(5.0).lin_terms() == [(1, 5.0)]
    z = model.add_vars("z", (2, 3))
    w = model.add_vars("w", [4])
    assert z.dot(np.arange(6.0).reshape(3, 2)).get_name() == "dot(z, 6)"
    assert z.dot(np.arange(6.0).reshape(3, 2)).lin_terms() == [(6 + p, float(p)) for p in range(1, 6)]
    sp = sp_vec(2, {1: 3.0})
    assert x.dot(sp).lin_terms() == [(1, 3.0)] and x.dot(sp).get_name() == "dot(x, 2)"
    big = sp_vec(4, {})
    for call, exc, text in [
            (lambda: z.dot(w), VariableError, "Variable count (6) != right operand variable count (4) for dot()"),
            (lambda: z.dot([1, 2, 3, 4, 5]), VariableError, "Coefficient count (5) != variable count (6) for variable z"),
            (lambda: x.dot(5.0), VariableError, "Coefficient count (1) != variable count (3) for variable x"),
            (lambda: x.dot(big), VariableError, "Coefficient count (4) > variable count (3) for variable x"),
            (lambda: x.dot([1, float("nan"), 2]), ValueError, "A sequence for dot() contains NaN"),
            (lambda: x @ [1, float("nan"), 2], ValueError, "The numeric operand of the matrix product contains NaN"),
            (lambda: x @ 2.0, ValueError, "The matrix product supports 1D and 2D operands only: (3,) and ()"),
            (lambda: x @ [1, 2], ValueError, "Shapes are not aligned for the matrix product: (1, 3) and (2, 1)"),
            (lambda: x != 1, FormulaError,
             "Operator '!=' is not supported for LinearExpressionArray (use '==', '<=', '>=')")]:
        with pytest.raises(exc) as err:
            call()
        assert str(err.value) == text
    with pytest.raises(TypeError, match="^A sequence of numbers is expected for dot\\(\\): "):
        x.dot(["a", 1, 2])


@pytest.mark.parametrize("call,xs,As,out", [
    ("matmul", (4,), (4,), None), ("matmul", (4,), (4, 3), (3,)), ("matmul", (2, 4), (4,), (2,)),
    ("matmul", (2, 4), (4, 3), (2, 3)), ("rmatmul", (4,), (4,), None), ("rmatmul", (4,), (3, 4), (3,)),
    ("rmatmul", (4, 2), (4,), (2,)), ("rmatmul", (4, 2), (3, 4), (3, 2))])
def test_matmul_shapes(model, call, xs, As, out):
    x = model.add_vars("x", xs)
    A = np.arange(1.0, np.prod(As) + 1).reshape(As)
    res = getattr(x, call)(A)
    via_op = x @ A if call == "matmul" else A @ x
    if out is None:
        assert isinstance(res, LinearExpression) and res.get_name() == "matmul(x)"
    else:
        assert isinstance(res, LinearExpressionArray) and res.shape == out
        assert {e.get_name() for e in res.to_list()} == {"matmul(x)"}
    n = x.size
    cols = one_hot(x.get_indexes(), n).reshape(xs + (n,))
    ref = np.tensordot(cols, A, axes=([len(xs) - 1], [0])) if call == "matmul" else \
        np.tensordot(A, cols, axes=([len(As) - 1], [0]))
    if call == "matmul":  # the column axis of cols ends up before A's columns
        ref = np.moveaxis(ref, len(xs) - 1, -1)
    np.testing.assert_array_equal(coef_matrix(res, n), ref.reshape(-1, n))
    np.testing.assert_array_equal(coef_matrix(via_op, n), ref.reshape(-1, n))


def test_numpy_cross_check_on_seeded_views(model):
    rng = np.random.default_rng(50)
    base = model.add_vars("b", (5, 6))
    n = base.size
    for _ in range(12):
        rows = rng.integers(0, 5, size=rng.integers(1, 5))
        cols = rng.integers(0, 6, size=rng.integers(1, 5))
        view = base[np.ix_(rows, cols)]
        if rng.random() < 0.5:
            view = view.T
        idx = np.asarray(view.get_indexes()).reshape(view.shape)
        for axis in (None, 0, 1, (1, 0)):
            got = view.sum() if axis is None else view.sum(axis=axis)
            sel = np.moveaxis(idx, [0, 1] if axis is None else ([axis] if isinstance(axis, int) else list(axis)),
                              [0, 1][:1 if isinstance(axis, int) else 2])
            sel = sel.reshape(idx.size if axis is None or not isinstance(axis, int) else idx.shape[axis], -1)
            ref = np.stack([one_hot(sel[:, k], n).sum(axis=0) for k in range(sel.shape[1])])
            np.testing.assert_array_equal(coef_matrix(got, n), ref)
        c = rng.integers(-3, 4, size=idx.size).astype(float)
        np.testing.assert_array_equal(coef_matrix(view.dot(c), n)[0], c @ one_hot(idx.ravel(), n))
        A = rng.integers(-2, 3, size=(idx.shape[1], 3)).astype(float)
        B = rng.integers(-2, 3, size=(4, idx.shape[0])).astype(float)
        hot = one_hot(idx.ravel(), n).reshape(idx.shape + (n,))
        np.testing.assert_array_equal(coef_matrix(view @ A, n), np.einsum("itn,tj->ijn", hot, A).reshape(-1, n))
        np.testing.assert_array_equal(coef_matrix(B @ view, n), np.einsum("kt,tjn->kjn", B, hot).reshape(-1, n))
        other = base.ravel()[rng.integers(0, n, size=idx.size)]
        ref_q = np.zeros((n, n))
        for i, j in zip(idx.ravel(), other.get_indexes()):
            ref_q[max(i, j), min(i, j)] += 1.0
        np.testing.assert_array_equal(quad_matrix(view.dot(other), n), ref_q)
        np.testing.assert_array_equal(quad_matrix(view @ other, n), ref_q)


def test_operators_and_repr(model):
    model.add_vars("a", [4])
    x = model.add_vars("x", (2, 3))
    assert repr(x) == "VariableArray(name=x, shape=(2, 3), type=var_type.floating, indexes=[4, 5, 6, 7, 8, 9])"
    n = 10
    eye = one_hot(list(range(4, 10)), n)
    consts = lambda arr: [e.constant for e in arr.to_list()]
    for res, scale, const in [(+x, 1, 0), (-x, -1, 0), (x + 2, 1, 2), (2 + x, 1, 2), (x - 1, 1, -1), (1 - x, -1, 1),
                              (x * 3, 3, 0), (3 * x, 3, 0), (x / 2, 0.5, 0)]:
        assert isinstance(res, LinearExpressionArray) and res.shape == (2, 3)
        np.testing.assert_array_equal(coef_matrix(res, n), scale * eye)
        assert consts(res) == [const] * 6
    vec = np.arange(6.0).reshape(2, 3)
    for res, sign in [(x + vec, 1), (vec + x, 1), (x - vec.ravel().tolist(), -1), (vec - x, 1)]:
        assert sorted(consts(res)) == sorted(sign * vec.ravel())
    np.testing.assert_array_equal(coef_matrix(vec * x, n), vec.ravel()[:, None] * eye)
    with pytest.raises(TypeError):
        vec / x
    for res, lo, hi in [(x <= 4, -np.inf, 4), (x >= vec, None, np.inf), (vec <= x, None, np.inf), (x == 1, 1, 1)]:
        rows = res.to_list()
        assert all(r.get_right_bound() == hi for r in rows)
        if lo is not None:
            assert all(r.get_left_bound() == lo for r in rows)
    assert [r.get_left_bound() for r in (vec <= x).to_list()] == list(vec.ravel())
    with pytest.raises(FormulaError, match="^A chained comparison of a variable array loses the first bound"):
        0 <= x <= 5
    q = x.ravel().dot(x.ravel())
    for name in ("__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__"):
        assert getattr(x.ravel(), name)(q) is NotImplemented
