"""castorel's shared LP helpers: value checks, conversions, texts, axis groups and matrix-product plans."""
import math

import numpy as np
import pytest

import norlet.tesmire as tsm

from castorel._exceptions import FormulaError
from castorel.linear_parser import _lp_common as lc

INF = float("inf")
IT = tsm.ineq_type


def lin(coefs=None, constant=0.0, left=-INF, right=INF, iet=IT.unknown, var_count=None, name=""):
    e = tsm.linear_expression()
    coefs = coefs or {}
    e.set_var_count(var_count if var_count is not None else (max(coefs) + 1 if coefs else 0))
    for i, v in coefs.items():
        e.set_var(i, v)
    e.set_constant(constant)
    e.set_borders(left, right)
    e.set_ineq_type(iet)
    e.set_name(name)
    return e


def quad(items, coefs=None, constant=0.0, n=2):
    q = tsm.quad_expression()
    q.set_var_count(n)
    for (i, j), v in items.items():
        q.set_quad_item(i, j, v)
    for i, v in (coefs or {}).items():
        q.set_var(i, v)
    q.set_constant(constant)
    return q


def test_module_surface():
    assert lc.__all__[:5] == ["_CoefType", "_IndexType", "_COEF_TYPES", "INFINITY", "NO_INDEX"]
    assert len(lc.__all__) == 28 and lc.__all__[-1] == "expr_to_string"
    assert lc.INFINITY == INF and lc.NO_INDEX == 2 ** 64 - 1
    assert lc.check_number.__doc__ == "validate a scalar coefficient / bound and return it as float"
    assert lc.to_value_list.__doc__ == "one value for all items, or an individual value for every item"


@pytest.mark.parametrize("value, result", [
    (True, 1.0), (False, 0.0), (5, 5.0), (INF, INF), (np.int64(3), 3.0), (np.float32(0.5), 0.5),
])
def test_check_number_accepts(value, result):
    out = lc.check_number(value, "ctx")
    assert out == result and type(out) is float


@pytest.mark.parametrize("value, exc, text", [
    ("1", TypeError, "A float or integer number is expected for lower_bound, got <str>"),
    (None, TypeError, "A float or integer number is expected for lower_bound, got <NoneType>"),
    (1j, TypeError, "A float or integer number is expected for lower_bound, got <complex>"),
    # a numpy bool scalar is no number (a Python bool is one)
    (np.bool_(True), TypeError, "A float or integer number is expected for lower_bound, got <" + np.bool_.__name__ + ">"),
    (np.float32("nan"), ValueError, "Value for lower_bound is NaN"),
])
def test_check_number_refuses(value, exc, text):
    with pytest.raises(exc) as err:
        lc.check_number(value, "lower_bound")
    assert err.value.args == (text,)


def test_check_index():
    assert lc.check_index(True, "c") == 1 and lc.check_index(np.int64(7), "c") == 7
    assert lc.check_index(lc.NO_INDEX, "c") == 2 ** 64 - 1
    with pytest.raises(TypeError, match=r"^An integer index is expected for get\(\), got <float>$"):
        lc.check_index(3.0, "get()")
    with pytest.raises(IndexError) as err:
        lc.check_index(np.int64(-2), "get()")
    assert str(err.value) == "A non-negative index is expected for get(), got -2"
    assert str(err.value).endswith(", got -2")


def test_is_number_and_is_nan():
    assert all(lc.is_number(v) for v in (1, 1.5, True, np.int8(1), np.float64(2), float("nan"), -INF))
    assert not any(lc.is_number(v) for v in ("1", None, 1j, [1], np.array(1.0), np.array(True), np.bool_(1)))
    assert lc.is_nan(float("nan")) and not lc.is_nan(1.0) and not lc.is_nan("x") and not lc.is_nan(10 ** 400)


def test_to_float_list_cases():
    assert lc.to_float_list(3, "c") == [3.0]
    assert lc.to_float_list([[1, 2], [3, 4]], "c") == [1.0, 2.0, 3.0, 4.0]
    assert lc.to_float_list((), "c") == []
    assert lc.to_float_list(np.arange(6).reshape(2, 3), "c") == [0.0, 1.0, 2.0, 3.0, 4.0, 5.0]
    with pytest.raises(ValueError, match=r"^A sequence for coefs contains NaN$"):
        lc.to_float_list([1, None], "coefs")
    for bad in ([[1, 2], [3]], [1, "a"]):
        with pytest.raises(TypeError) as err:
            lc.to_float_list(bad, "coefs")
        assert str(err.value).startswith("A sequence of numbers is expected for coefs: ")
        assert isinstance(err.value.__context__, (TypeError, ValueError))


def test_to_index_list_cases():
    out = lc.to_index_list(np.array([[3, 1], [0, 2]]), "c")
    assert out == [3, 1, 0, 2] and all(type(v) is int for v in out)
    assert lc.to_index_list(5, "c") == [5]
    with pytest.raises(TypeError) as err:
        lc.to_index_list(["a"], "idx")
    assert str(err.value).startswith("A sequence of non-negative indexes is expected for idx: ")


def test_to_value_list_cases():
    assert lc.to_value_list(0.5, 3, "c") == [0.5, 0.5, 0.5]
    src = [1, 2, 3]
    out = lc.to_value_list(src, 3, "c")
    assert out == src and out is not src
    with pytest.raises(ValueError) as err:
        lc.to_value_list([1, 2], 3, "<x> lower_bound")
    assert str(err.value) == "<x> lower_bound: value count (2) != item count (3)"
    items = lc.to_value_list(np.array([[1.0, 2.0], [3.0, 4.0]]), 4, "c")
    assert items == [1.0, 2.0, 3.0, 4.0] and all(isinstance(v, np.floating) for v in items)
    assert lc.to_value_list((), 0, "c") == []
    r = range(3)
    assert lc.to_value_list("ab", 2, "c") == ["ab", "ab"] and lc.to_value_list(r, 2, "c")[1] is r
    assert lc.to_value_list(7, 0, "c") == []


class Holder:
    def __init__(self, **kw):
        for k, v in kw.items():
            setattr(self, k, v)


def test_conversions_by_attribute():
    e, q, arr = tsm.linear_expression(), tsm.quad_expression(), tsm.linear_expression_array()
    assert lc.to_lin_expr(q) is q and lc.to_lin_expr(e) is e
    assert lc.to_lin_expr(Holder(lin_expr=e)) is e
    assert lc.to_lin_expr(Holder(lin_expr=3, _to_expr=7)) is None
    calls = []
    both = Holder(lin_expr=e, _to_expr=lambda: calls.append(1))
    assert lc.to_lin_expr(both) is e and calls == []
    other = tsm.linear_expression()
    assert lc.to_lin_expr(Holder(_to_expr=lambda: Holder(lin_expr=other))) is other
    assert not lc.is_quad(e) and not lc.is_quad(3) and not lc.is_quad(None) and lc.is_quad(Holder(quad_expr=q))
    assert lc.is_expr_array(arr) and not lc.is_expr_array(3)
    assert lc.to_lin_expr_array(Holder(_to_expr_array=lambda: Holder(lin_expr_array=arr))) is arr


def test_var_counts_and_quad_items():
    a, b, c = lin({0: 1.0}, var_count=3), lin({4: 1.0}, var_count=5), lin({1: 2.0}, var_count=4)
    assert lc.align_var_count() == 0
    assert lc.align_var_count(a, b, c) == 5
    assert [x.get_var_count() for x in (a, b, c)] == [5, 5, 5] and c.get_var(1) == 2.0
    q = quad({(0, 0): 1.0, (1, 0): 2.0}, {1: 3.0}, n=2)
    lc.set_expr_var_count(q, 4)
    assert lc.get_quad_items(q) == [(0, 0, 1.0), (1, 0, 2.0)] and q.get_var(1) == 3.0 and q.get_quad_var_count() == 4
    q.set_quad_item(3, 2, 5.0)
    lc.set_expr_var_count(q, 2)
    assert lc.get_quad_items(q) == [(0, 0, 1.0), (1, 0, 2.0)]
    assert lc.get_quad_items(quad({}, n=2)) == []
    assert lc.get_quad_items(quad({(1, 1): 1.0, (0, 0): 2.0, (1, 0): 3.0})) == [(0, 0, 2.0), (1, 0, 3.0), (1, 1, 1.0)]


def test_make_quad_expr_copies():
    e = lin({0: 2.0, 2: 1.0}, 5.0, 1.0, 3.0, IT.less_equal, name="row")
    q = lc.make_quad_expr(e)
    assert isinstance(q, tsm.quad_expression) and q.get_quad_count() == 0 and q.get_quad_var_count() == 3
    assert (q.get_name(), q.get_left_border(), q.get_right_border(), q.get_ineq_type(), q.get_constant()) == \
        ("row", 1.0, 3.0, IT.less_equal, 5.0)
    assert q.get_var(0) == 2.0 and q.get_var(2) == 1.0
    q2 = lc.make_quad_expr(quad({(1, 0): 4.0}))
    assert q2 is not q and lc.get_quad_items(q2) == [(1, 0, 4.0)]


def test_check_border_free_and_ineq_texts():
    assert lc.check_border_free(lin(), "add") is None
    for left, right in ((-INF, 3.0), (1.0, INF)):
        with pytest.raises(FormulaError) as err:
            lc.check_border_free(lin(left=left, right=right), "add")
        assert str(err.value) == "Operation ('add') with an expression having defined boundaries (lower, upper) is not allowed."
    with pytest.raises(FormulaError, match="with an expression as the right operand having"):
        lc.check_border_free(lin(right=1.0), "add", "as the right operand")
    texts = {IT.equality: "==", IT.less_equal: "<=", IT.greater_equal: ">=", IT.objective: "objective",
             IT.unknown: "unknown", 7: "unknown"}
    assert all(lc.ineq_type_to_str(k) == v for k, v in texts.items())


def test_calc_expr_value():
    e = lin({0: 1.0, 5: 2.0}, 0.5)
    assert lc.calc_expr_value(e, np.arange(6).reshape(2, 3)) == 10.5
    with pytest.raises(IndexError, match=r"^Variable index \(6\) is out of the solution vector size \(6\)$"):
        lc.calc_expr_value(lin({6: 1.0}), np.zeros((2, 3)))
    assert lc.calc_expr_value(lin(constant=4.0), []) == 4.0
    assert lc.calc_expr_value(lin({0: 3.0}), 2) == 6.0


@pytest.mark.parametrize("value, precision, text", [
    (2.0, 6, "2"), (0.5, 6, "0.5"), (1 / 3, 6, "0.333333"), (123456, 6, "123456"), (1234567, 6, "1.23457e+06"),
    (999999.5, 6, "1e+06"), (0.0001, 6, "0.0001"), (0.00001, 6, "1e-05"), (1.0000001, 6, "1"), (2.5, 0, "2"),
    (3.5, 0, "4"), (150, 2, "1.5e+02"), (0.000123456789, 3, "0.000123"), (1234.5, 2, "1.2e+03"), (-0.0, 6, "-0"),
    (float("nan"), 6, "nan"), (-float("nan"), 6, "nan"), (INF, 6, "inf"), (-INF, 6, "-inf"), (0, 6, "0"),
])
def test_format_number(value, precision, text):
    assert lc.format_number(value, precision) == text


@pytest.mark.parametrize("precision", [-1, 2.0, None])
def test_format_number_bad_precision(precision):
    with pytest.raises(ValueError):
        lc.format_number(1.0, precision)


@pytest.mark.parametrize("expr, text", [
    (lin({0: 2, 1: 3}, -4, -INF, 10, IT.less_equal), "2*x0 + 3*x1 - 4 <= 10"),
    (lin({0: 1, 1: -1}), "x0 - x1"),
    (lin({0: -1, 2: 2.5}, 1), "-x0 + 2.5*x2 + 1"),
    (lin(), "0"),
    (lin(constant=-4), "-4"),
    (lin(constant=-0.0), "0"),
    (lin({0: 2}, 0, 4, 4, IT.less_equal), "2*x0 == 4"),
    (lin({0: 1, 1: 1}, 0, 1, 3, IT.less_equal), "1 <= x0 + x1 <= 3"),
    (lin({0: 1}, 0, 0.5, INF, IT.greater_equal), "x0 >= 0.5"),
    (lin({0: 1}, 0, -INF, 3, IT.greater_equal), "x0 <= 3"),
    (lin({0: 1}, 0, -INF, INF, IT.equality), "x0"),
    (lin({0: 1.0000001}), "1*x0"),
    (lin({0: float("nan")}), "nan*x0"),
])
def test_expr_to_string_linear(expr, text):
    assert lc.expr_to_string(expr) == text


def test_expr_to_string_quadratic_and_names():
    q = quad({(0, 0): 1, (1, 0): -2}, {1: 0.5})
    assert lc.expr_to_string(q, with_quad=True) == "x0^2 - 2*x1*x0 + 0.5*x1"
    assert lc.expr_to_string(q) == "0.5*x1"
    assert lc.expr_to_string(quad({(0, 0): -1, (1, 1): 0.5}, constant=3), with_quad=True) == "-x0^2 + 0.5*x1^2 + 3"
    assert lc.expr_to_string(quad({(0, 1): 1.0}), with_quad=True) == "x1*x0"
    assert lc.expr_to_string(lin({0: 1, 1: 1, 2: 1}), ["a", "b"]) == "a + b + x2"
    assert lc.expr_to_string(lin({0: 1, 1: -3}), {1: "y"}) == "x0 - 3*y"
    with pytest.raises(AttributeError):
        lc.expr_to_string(lin({0: 1}), with_quad=True)
    g = lc.var_name_getter(["a", "b"])
    assert (g(2), g(-1), g(1)) == ("x2", "x-1", "b")
    assert lc.var_name_getter({0: 7})(0) == "7"
    names = {}
    g = lc.var_name_getter(names)
    names[3] = "late"
    assert g(3) == "late"


def test_group_by_axis_examples():
    pos = np.arange(6).reshape(2, 3)
    groups, out = lc.group_by_axis(pos, 0)
    assert groups.T.tolist() == [[0, 3], [1, 4], [2, 5]] and out == (3,)
    groups, out = lc.group_by_axis(pos, 1)
    assert groups.T.tolist() == [[0, 1, 2], [3, 4, 5]] and out == (2,)
    assert lc.group_by_axis(pos, -1)[0].tolist() == groups.tolist()
    groups, out = lc.group_by_axis(pos, (0, 1))
    assert groups.ravel().tolist() == [0, 1, 2, 3, 4, 5] and out == ()
    assert lc.group_by_axis(pos, (1, 0))[0].ravel().tolist() == [0, 3, 1, 4, 2, 5]
    groups, out = lc.group_by_axis(np.zeros((2, 0), dtype=int), 0)
    assert groups.shape == (2, 0) and out == (0,)
    with pytest.raises(ValueError):
        lc.group_by_axis(np.zeros((2, 0), dtype=int), 1)


def test_group_by_axis_refusals():
    pos = np.arange(6).reshape(2, 3)
    with pytest.raises(ValueError) as err:
        lc.group_by_axis(pos, 2)
    assert str(err.value) == "Invalid axis 2 for an array of shape (2, 3): axis 2 is out of range for 2 dimension(s)"
    with pytest.raises(ValueError) as err:
        lc.group_by_axis(pos, (0, -2))
    assert str(err.value).startswith("Invalid axis (0, -2) for an array of shape (2, 3): ")
    with pytest.raises(TypeError):
        lc.group_by_axis(pos, 1.5)
    with pytest.raises(ValueError, match="^Axis is not applicable to a scalar array$"):
        lc.group_by_axis(np.array(3), 0)


def random_shapes(rng, count, max_dims=4, max_size=4):
    for _ in range(count):
        yield tuple(int(n) for n in rng.integers(0, max_size + 1, size=rng.integers(1, max_dims + 1)))


def test_group_by_axis_matches_numpy_sums():
    rng = np.random.default_rng(11)
    checked = 0
    for shape in random_shapes(rng, 300):
        pos = np.arange(int(np.prod(shape))).reshape(shape)
        ndim = len(shape)
        k = int(rng.integers(1, ndim + 1))
        axes = tuple(int(a) - (ndim if rng.integers(2) else 0) for a in rng.permutation(ndim)[:k])
        if any(shape[a] == 0 for a in axes):
            continue
        groups, out = lc.group_by_axis(pos, axes)
        weights = rng.normal(size=pos.size)
        expected = np.sum(weights[pos], axis=axes)
        assert out == np.shape(expected)
        got = np.array([weights[groups[:, j]].sum() for j in range(groups.shape[1])]).reshape(out)
        assert np.allclose(got, expected)
        checked += 1
    assert checked > 100


def test_matmul_plan_examples():
    assert lc.matmul_plan((3,), [1, 0, 2], True) == ((), [[(0, 1.0), (2, 2.0)]])
    out, plans = lc.matmul_plan((2, 3), [[1, 2], [0, 0], [3, 4]], True)
    assert out == (2, 2) and plans == [[(0, 1.0), (2, 3.0)], [(0, 2.0), (2, 4.0)], [(3, 1.0), (5, 3.0)],
                                       [(3, 2.0), (5, 4.0)]]
    assert lc.matmul_plan((3,), [[1, 2, 3], [4, 5, 6]], False) == \
        ((2,), [[(0, 1.0), (1, 2.0), (2, 3.0)], [(0, 4.0), (1, 5.0), (2, 6.0)]])
    assert lc.matmul_plan((0,), [], True) == ((), [[]])
    # an infinite number is kept like any other
    assert lc.matmul_plan((2,), [INF, -INF], True) == ((), [[(0, INF), (1, -INF)]])


@pytest.mark.parametrize("shape, num, text", [
    ((2, 3), [1, 2], "Shapes are not aligned for the matrix product: (2, 3) and (2, 1)"),
    ((2, 2, 2), [1, 2], "The matrix product supports 1D and 2D operands only: (2, 2, 2) and (2,)"),
    ((3,), 2.0, "The matrix product supports 1D and 2D operands only: (3,) and ()"),
    ((2, 2, 2), [1, float("nan")], "The numeric operand of the matrix product contains NaN"),
])
def test_matmul_plan_refusals(shape, num, text):
    with pytest.raises(ValueError) as err:
        lc.matmul_plan(shape, num, True)
    assert str(err.value) == text


def plan_matrix(plans, out_shape, item_count):
    m = np.zeros((int(np.prod(out_shape)), item_count))
    assert len(plans) == m.shape[0]
    for p, pairs in enumerate(plans):
        for pos, coef in pairs:
            assert coef != 0.0
            m[p, pos] = coef
    return m


def numpy_coefficients(e_shape, num, expr_on_left):
    """Column k: numpy's product with item k of the expression side set to 1 and the others to 0."""
    count = int(np.prod(e_shape))
    cols = []
    for k in range(count):
        unit = np.zeros(count)
        unit[k] = 1.0
        unit = unit.reshape(e_shape)
        cols.append(np.matmul(unit, num) if expr_on_left else np.matmul(num, unit))
    shape = np.matmul(np.zeros(e_shape), num).shape if expr_on_left else np.matmul(num, np.zeros(e_shape)).shape
    flat = np.array([np.ravel(c) for c in cols]).T if cols else np.zeros((int(np.prod(shape)), 0))
    return shape, flat.reshape(int(np.prod(shape)), count)


def test_matmul_plan_matches_numpy_on_both_sides():
    rng = np.random.default_rng(5)
    for _ in range(300):
        inner = int(rng.integers(0, 5))
        outer = (int(rng.integers(0, 5)),) if rng.integers(2) else ()
        other = (int(rng.integers(0, 5)),) if rng.integers(2) else ()
        for expr_on_left in (True, False):
            e_shape = outer + (inner,) if expr_on_left else (inner,) + outer
            n_shape = (inner,) + other if expr_on_left else other + (inner,)
            num = rng.integers(-2, 3, size=n_shape).astype(float)
            out, plans = lc.matmul_plan(e_shape, num, expr_on_left)
            shape, expected = numpy_coefficients(e_shape, num, expr_on_left)
            assert out == shape
            assert np.array_equal(plan_matrix(plans, out, int(np.prod(e_shape))), expected)


def test_calc_expr_value_matches_numpy_dot():
    rng = np.random.default_rng(3)
    for _ in range(100):
        n = int(rng.integers(0, 12))
        coefs = rng.integers(-3, 4, size=n).astype(float)
        e = lin({i: c for i, c in enumerate(coefs) if c != 0.0}, float(rng.normal()), var_count=n)
        x = rng.normal(size=n + int(rng.integers(0, 3)))
        assert math.isclose(lc.calc_expr_value(e, x), float(np.dot(coefs, x[:n]) + e.get_constant()),
                            rel_tol=1e-12, abs_tol=1e-12)
