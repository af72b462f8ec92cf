"""castorel's LinearExpressionArray: items, keys, views, arithmetic, sums, products and comparisons."""
import copy

import numpy as np
import pytest

import norlet.tesmire as tsm

from castorel import LinearExpression, LinearExpressionArray, QuadExpression
from castorel._exceptions import FormulaError

INF = float("inf")
IT = tsm.ineq_type


def lx(coefs, constant=0.0, var_count=None):
    idx = list(coefs)
    return LinearExpression.from_terms(idx, [coefs[i] for i in idx], constant, var_count)


def numbered(shape, var_count=None):
    """Item p is x_p + p: its constant tells its flat position."""
    n = int(np.prod(shape))
    arr = LinearExpressionArray([lx({p: 1.0}, float(p), var_count or n) for p in range(n)])
    return arr.reshape(shape) if shape != (n,) else arr


def constants(arr):
    return [e.constant for e in arr.to_list()]


def coef_matrix(arr, var_count):
    """One row per item in flat order, one column per variable, then the constant."""
    items = arr.to_list() if isinstance(arr, LinearExpressionArray) else [arr]
    m = np.zeros((len(items), var_count + 1))
    for r, e in enumerate(items):
        for i, v in e.lin_terms():
            m[r, i] = v
        m[r, -1] = e.constant
    return m


def random_array(rng, shape, var_count):
    n = int(np.prod(shape))
    coefs = rng.integers(-3, 4, size=(n, var_count)).astype(float)
    consts = rng.integers(-3, 4, size=n).astype(float)
    items = [LinearExpression.from_terms(list(range(var_count)), coefs[p], consts[p], var_count) for p in range(n)]
    arr = LinearExpressionArray(items).reshape(shape)
    return arr, np.concatenate([coefs, consts[:, None]], axis=1)


def test_construction():
    a = LinearExpressionArray()
    assert (a.shape, a.ndim, a.size, len(a), a.is_empty(), a.get_var_count()) == ((0,), 1, 0, 0, True, 0)
    src = numbered((2, 3))
    src._from_variable = True
    b = LinearExpressionArray(src)
    assert b.shape == (6,) and b._from_variable is False
    b.add_num(1)
    assert constants(src.ravel()) == [0, 1, 2, 3, 4, 5]
    shared = LinearExpressionArray(src.lin_expr_array)
    shared.add_num(1)
    assert constants(src.ravel()) == [1, 2, 3, 4, 5, 6]
    e3, e7 = lx({0: 1.0}, var_count=3), lx({6: 1.0})
    t = LinearExpressionArray((e3, e7))
    assert t.size == 2 and [len(e) for e in t.to_list()] == [7, 7] and len(e3) == 3
    objs = np.empty((2, 2), dtype=object)
    for p in range(4):
        objs.flat[p] = lx({p: 1.0}, p)
    assert constants(LinearExpressionArray(objs)) == [0, 1, 2, 3]
    gen = (lx({p: 1.0}) for p in range(2))
    with pytest.raises(TypeError, match=r"^Type 'tsm\.linear_expression_array' is expected for LinearExpressionArray\(\), got <generator>$"):
        LinearExpressionArray(gen)
    assert LinearExpressionArray.from_expressions(lx({p: 1.0}) for p in range(2)).size == 2
    for bad, name in ((1.0, "float"), ("a", "str"), ([lx({0: 1})], "list"), (QuadExpression(), "QuadExpression")):
        with pytest.raises(TypeError) as err:
            LinearExpressionArray([lx({0: 1.0}), bad])
        assert str(err.value) == "Type 'Variable' or 'LinearExpression' is expected for LinearExpressionArray item, got <" + name + ">"
    q = tsm.quad_expression()
    q.set_var_count(2)
    q.set_quad_item(0, 0, 1.0)
    q.set_var(1, 2.0)
    assert LinearExpressionArray([q])[0].lin_terms() == [(1, 2.0)]


def test_shapes():
    a = numbered((6,))
    a._set_shape(6)
    assert a.shape == (6,)
    a._set_shape([2, 3])
    assert a.shape == (2, 3)
    for bad in ((4, 2), (-1, 6)):
        with pytest.raises(FormulaError) as err:
            a._set_shape(bad)
        assert str(err.value) == "Shape " + str(bad) + " does not match the item count (6)"
    one = numbered((1,))
    one._set_shape(())
    assert len(one) == 0 and isinstance(one[()], LinearExpression)
    assert LinearExpressionArray._wrap(tsm.linear_expression_array(), (0,)).shape == (0,)
    b = numbered((3,))
    b.set_var_count(10)
    assert b.get_var_count() == 10
    c = LinearExpressionArray([lx({0: 1, 1: 1, 4: 1})])
    c.set_var_count(2)
    assert c[0].lin_terms() == [(0, 1.0), (1, 1.0)]
    assert repr(numbered((3,), 5)) == "LinearExpressionArray(shape=(3,), vars=5)" and str(LinearExpressionArray()) == ""


def random_key(rng, shape):
    ndim = len(shape)
    kind = int(rng.integers(0, 7))
    if kind == 0 and shape[0] > 0:
        return int(rng.integers(-shape[0], shape[0]))
    if kind == 1:
        return tuple(int(rng.integers(-n, n)) if n > 0 and rng.integers(2) else slice(None, None, -1) for n in shape)
    if kind == 2:
        return slice(int(rng.integers(-3, 4)), int(rng.integers(-3, 5)), int(rng.choice([-2, -1, 1, 2, 3])))
    if kind == 3:
        return (Ellipsis, slice(None, None, 2)) if ndim > 0 else Ellipsis
    if kind == 4 and shape[0] > 0:
        return np.array(rng.integers(-shape[0], shape[0], size=int(rng.integers(0, 4))))
    if kind == 5:
        return rng.integers(0, 2, size=shape).astype(bool)
    return (slice(None), None) if ndim > 0 else None


def test_keys_select_what_numpy_selects():
    rng = np.random.default_rng(23)
    checked = 0
    for _ in range(300):
        shape = tuple(int(n) for n in rng.integers(0, 5, size=rng.integers(1, 5)))
        arr = numbered(shape) if int(np.prod(shape)) else LinearExpressionArray._wrap(tsm.linear_expression_array(), shape)
        ref = np.arange(int(np.prod(shape))).reshape(shape)
        key = random_key(rng, shape)
        try:
            expected = ref[key]
        except IndexError:
            with pytest.raises(IndexError):
                arr[key]
            continue
        got = arr[key]
        if np.ndim(expected) == 0 and not isinstance(expected, np.ndarray):
            assert isinstance(got, LinearExpression) and got.constant == float(expected)
        else:
            assert isinstance(got, LinearExpressionArray) and got.shape == expected.shape
            assert constants(got) == [float(v) for v in expected.ravel()]
        checked += 1
    assert checked > 200


def test_key_cases():
    arr = numbered((2, 3))
    assert arr[1, 2].constant == arr[-1, -1].constant == 5.0
    assert arr[1].shape == (3,) and constants(arr[1]) == [3, 4, 5]
    assert arr[:, 0].shape == (2,) and constants(arr[:, 0]) == [0, 3]
    assert arr[:, 0:1].shape == (2, 1)
    assert arr[[0, 0]].shape == (2, 3) and constants(arr[[0, 0]]) == [0, 1, 2, 0, 1, 2]
    mask = np.array([[True, False, False], [False, False, True]])
    assert constants(arr[mask]) == [0, 5] and arr[mask].shape == (2,)
    for key in ((0, 5), 4, (0, 0, 0), 1.5):
        with pytest.raises(IndexError):
            arr[key]
    v = numbered((3,))
    assert v[0:0].shape == (0,) and v[None].shape == (1, 3) and v[...].shape == (3,)
    first = v[0]
    first.constant = 99
    assert v[0].constant == 0.0
    assert [x.shape for x in numbered((2, 3))] == [(3,), (3,)]
    assert list(LinearExpressionArray._wrap(tsm.linear_expression_array(), (0, 3))) == []
    one = numbered((1,)).reshape()
    assert list(one) == [] and one.shape == ()


def test_assignment_and_views():
    arr = numbered((2, 3))
    e = lx({9: 2.0}, 50.0)
    for key in (slice(0, 1), [0]):
        with pytest.raises(FormulaError, match="^Only a single item of LinearExpressionArray may be assigned$"):
            numbered((3,))[key] = e
    with pytest.raises(FormulaError):
        arr[0] = e
    for value, name in ((5, "int"), (QuadExpression(), "QuadExpression")):
        with pytest.raises(TypeError) as err:
            arr[0, 0] = value
        assert str(err.value) == "Type 'Variable' or 'LinearExpression' is expected for LinearExpressionArray[], got <" + name + ">"
    view = arr.reshape(3, 2)
    flat = arr.ravel()
    arr[1, 1] = e
    assert arr.shape == (2, 3) and arr[1, 1].constant == 50.0 and all(len(x) == 10 for x in arr.to_list())
    assert view[2, 0].constant == 4.0 and flat[4].constant == 4.0
    e.constant = 1.0
    assert arr[1, 1].constant == 50.0
    arr2 = numbered((2, 3)) <= 1
    b = arr2.reshape(3, 2)
    b.reset_bounds()
    assert all(e.is_bound_free() for e in arr2.to_list())
    c = arr2.reshape((3, 2))
    assert c.lin_expr_array is arr2.lin_expr_array and arr2.ravel().lin_expr_array is arr2.lin_expr_array
    b[0, 0] = lx({0: 1.0}, 77)
    assert arr2[0, 0].constant == 0.0
    t, cp = arr2.transpose(), arr2.copy()
    assert t.lin_expr_array is not arr2.lin_expr_array and cp.lin_expr_array is not arr2.lin_expr_array
    arr2.add_num(100)
    assert c[0, 0].constant == 100.0 and t[0, 0].constant == 0.0 and cp[0, 0].constant == 0.0
    r = numbered((2, 3))
    f = r.ravel()
    r.append(lx({0: 1.0}))
    assert r.shape == (7,) and f.shape == (6,)
    with pytest.raises(ValueError):
        f[0]


def test_shape_operations():
    arr = numbered((2, 3))
    assert arr.reshape(-1).shape == (6,) and numbered((8,)).reshape(4, -1).shape == (4, 2)
    with pytest.raises(ValueError):
        arr.reshape(4)
    t = arr.transpose()
    assert t.shape == (3, 2) and all(t[i, j].constant == arr[j, i].constant for i in range(3) for j in range(2))
    for other in (arr.transpose(1, 0), arr.transpose((1, 0)), arr.T):
        assert constants(other) == constants(t) and other.shape == (3, 2)
    with pytest.raises(ValueError):
        arr.transpose(0, 0)
    rng = np.random.default_rng(2)
    for _ in range(40):
        shape = tuple(int(n) for n in rng.integers(1, 4, size=rng.integers(1, 5)))
        perm = tuple(int(a) for a in rng.permutation(len(shape)))
        ref = np.arange(int(np.prod(shape))).reshape(shape)
        got = numbered(shape).transpose(perm)
        assert got.shape == ref.transpose(perm).shape and constants(got) == list(map(float, ref.transpose(perm).ravel()))
    assert numbered((2, 2)).append(lx({0: 1.0})).shape == (5,)
    empty = LinearExpressionArray().append(lx({3: 1.0}))
    assert empty.shape == (1,) and empty.get_var_count() == 4
    assert LinearExpressionArray.flatten is LinearExpressionArray.ravel
    assert LinearExpressionArray.add_expression is LinearExpressionArray.append


def test_in_place_changes_names_and_one_var_rows():
    arr = numbered((3,))
    arr.set_names(["a", "b", "c"])
    assert arr.clear_data() is arr and arr.size == 3 and arr.get_names() == ["a", "b", "c"]
    assert all(len(e) == 0 for e in arr.to_list())
    assert arr.clear() is arr and arr.shape == (0,) and arr.size == 0
    arr = numbered((3,))
    with pytest.raises(FormulaError, match=r"^Array size \(3\) != name count \(2\) for set_names\(\)$"):
        arr.set_names(["a", "b"])
    assert arr.set_names("abc").get_names() == ["a", "b", "c"]
    assert arr.set_names([1, 2, 3]).get_names() == ["1", "2", "3"]
    arr = LinearExpressionArray().create_by_one_var([[0, 2], [5, 1]])
    assert arr.shape == (2, 2) and [e.lin_terms() for e in arr.to_list()] == [[(0, 1.0)], [(2, 1.0)], [(5, 1.0)], [(1, 1.0)]]
    assert all(len(e) == 6 for e in arr.to_list())
    one = LinearExpressionArray().create_by_one_var(4)
    assert one.shape == (1,) and one.get_var_count() == 5
    assert LinearExpressionArray().create_by_one_var([]).shape == (0,)
    two = LinearExpressionArray().create_by_one_var([0, 3], var_count=2)
    assert [len(e) for e in two.to_list()] == [2, 2] and two[1].lin_terms() == []
    swapped = LinearExpressionArray().create_by_one_var(np.array([[3], [1]], dtype=">i8"))
    assert swapped.shape == (2, 1) and [e.lin_terms() for e in swapped.to_list()] == [[(3, 1.0)], [(1, 1.0)]]


@pytest.mark.parametrize("indexes,exc,text", [
    ([3, -1], IndexError, "A non-negative index is expected for create_by_one_var(), got -1"),
    (np.array([[0], [-2]], dtype=np.int8), IndexError, "A non-negative index is expected for create_by_one_var(), got -2"),
    (np.array([2, -5], dtype=object), IndexError, "A non-negative index is expected for create_by_one_var(), got -5"),
    (np.array([1.7, 2.2]), TypeError, "An integer index is expected for create_by_one_var(), got <float64>"),
    (1.0, TypeError, "An integer index is expected for create_by_one_var(), got <float64>"),
    (["3"], TypeError, "An integer index is expected for create_by_one_var(), got <str_>"),
])
def test_one_var_rows_take_only_non_negative_integer_indexes(indexes, exc, text):
    # numpy's cast would wrap -1 round to 2^64 - 1 and cut 1.7 to 1; the array stays as it was
    arr = numbered((2, 2))
    with pytest.raises(exc) as err:
        arr.create_by_one_var(indexes, var_count=8)
    assert err.value.args == (text,)
    assert arr.shape == (2, 2) and constants(arr.ravel()) == [0, 1, 2, 3]
    deep = copy.deepcopy(numbered((2, 2)))
    assert deep.shape == (2, 2) and deep._from_variable is False and LinearExpressionArray.copy is LinearExpressionArray.__copy__


def test_number_and_array_operands():
    arr = numbered((2, 3))
    plus = arr + 1
    assert plus.shape == (2, 3) and constants(plus) == [1, 2, 3, 4, 5, 6] and constants(arr) == [0, 1, 2, 3, 4, 5]
    assert constants(1 + arr) == constants(plus)
    v = numbered((3,))
    assert constants(np.array([1.0, 2.0, 3.0]) + v) == [1, 3, 5]
    d = np.array([1.0, 2.0, 3.0]) - v
    assert constants(d) == [1, 1, 1] and d[0].lin_terms() == [(0, -1.0)]
    engine = arr.lin_expr_array
    arr += 1
    assert constants(LinearExpressionArray(engine)) == [1, 2, 3, 4, 5, 6]
    before = arr.lin_expr_array
    arr /= 2
    assert arr.lin_expr_array is not before and constants(LinearExpressionArray(before)) == [1, 2, 3, 4, 5, 6]
    assert (numbered((2, 3)) + numbered((6,))).shape == (2, 3)
    with pytest.raises(FormulaError, match=r"^Array size \(6\) != right operand array size \(4\)$"):
        numbered((6,)) + numbered((4,))
    a, b = numbered((3,), 5), numbered((3,), 8)
    a + b
    assert a.get_var_count() == b.get_var_count() == 8
    f = 5 - numbered((3,))
    assert constants(f) == [5, 4, 3] and f[1].lin_terms() == [(1, -1.0)]
    r = (numbered((2,)) <= 4) * -1
    assert (r[0].get_left_bound(), r[0].get_right_bound(), r[0].get_ineq_type()) == (-4.0, INF, IT.greater_equal)
    n = -(numbered((2,)) <= 4)
    assert n[0].get_left_bound() == -4.0
    tiny = numbered((2,)) * 1e-17
    assert all(e.size() == 0 for e in tiny.to_list())
    assert constants(numbered((3,)) * [1, 2, 3]) == [0, 2, 6]
    with pytest.raises(FormulaError, match=r"^Array size \(3\) != right operand sequence size \(2\) for '__mul__'$"):
        numbered((3,)) * [1, 2]
    assert constants(numbered((2,)) / 4) == [0, 0.25]
    for d in (0, -0.0):
        with pytest.raises(ZeroDivisionError, match="^Coefficient for '/' is zero"):
            numbered((2,)) / d
    with pytest.raises(ValueError, match="^Value for '/' is NaN$"):
        numbered((2,)) / float("nan")
    with pytest.raises(TypeError, match="^Cannot divide LinearExpressionArray by <LinearExpression>$"):
        numbered((2,)) / lx({0: 1.0})
    with pytest.raises(TypeError):
        2 / numbered((2,))
    with pytest.raises(ValueError, match="^Value for '\\+' is NaN$"):
        numbered((2,)) + float("nan")
    g = numbered((2,))
    with pytest.raises(ValueError, match="^Value for add_num\\(\\) is NaN$"):
        g += float("nan")
    with pytest.raises(TypeError, match="^A float or integer number is expected for add_num\\(\\), got <str>$"):
        g.add_num("a")
    assert g.mul_num(3) is g
    assert (-LinearExpressionArray()).shape == (0,) and (+LinearExpressionArray()).shape == (0,)


def test_products_with_expressions_are_refused():
    text = "Multiplication of an expression array by a variable or by an expression (quadratic rows) is not supported."
    arr = numbered((3,))
    for other in (lx({0: 1.0}), numbered((3,)), "a"):
        with pytest.raises(FormulaError) as err:
            arr * other
        assert str(err.value) == text
    before = constants(arr)
    with pytest.raises(FormulaError):
        arr *= lx({0: 1.0})
    assert constants(arr) == before
    q = QuadExpression()
    for name in ("__add__", "__sub__", "__mul__", "__iadd__", "__isub__", "__imul__", "__rsub__"):
        assert getattr(arr, name)(q) is NotImplemented


def test_a_sequence_of_expressions_as_factor_is_refused():
    # the item products would be quadratic rows
    arr = numbered((2,))
    for seq in ([lx({0: 1.0}), 2.0], (3.0, lx({1: 1.0}).lin_expr)):
        with pytest.raises(FormulaError) as err:
            arr * seq
        assert str(err.value) == "Operation '__mul__' is not supported for the item of LinearExpressionArray"
    assert constants(arr) == [0, 1]


def test_element_wise_operands():
    arr = numbered((2, 3))
    le = arr <= 5
    assert le.shape == (2, 3) and all(e.get_right_bound() == 5.0 for e in le.to_list())
    assert all(e.is_bound_free() for e in arr.to_list())
    assert all(e.get_right_bound() == 1.0 for e in (arr <= True).to_list())
    assert all(e.get_right_bound() == INF for e in (arr <= INF).to_list())
    with pytest.raises(ValueError, match="^Value for '__le__' is NaN$"):
        LinearExpressionArray() <= float("nan")
    v = numbered((3,))
    assert [e.get_right_bound() for e in (v <= [1, 2, 3]).to_list()] == [1, 2, 3]
    with pytest.raises(FormulaError, match=r"^Array size \(3\) != right operand sequence size \(2\) for '__le__'$"):
        v <= [1, 2]
    with pytest.raises(TypeError, match="^Unsupported item type <list> in the right operand of '__le__'$"):
        numbered((2,)) <= [[1, 2], [3]]
    # operands pair by flat position: a (3, 2) operand on a (2, 3) array
    paired = arr + np.arange(6).reshape(3, 2)
    assert paired.shape == (2, 3) and constants(paired) == [0, 2, 4, 6, 8, 10]
    assert (numbered((2, 2)) + numbered((4,)).reshape(4, 1)).shape == (2, 2)
    col, row = numbered((3,)).reshape(3, 1), numbered((3,)).reshape(1, 3)
    s = col + [lx({0: 1.0}), 1.0, 2.0]
    assert s.shape == (3, 1)
    cross = col - row
    assert cross.shape == (3, 1) and all(e.size() == 0 and e.constant == 0.0 for e in cross.to_list())
    with pytest.raises(FormulaError, match=r"^Array size \(4\) != right operand array size \(5\)$"):
        numbered((2, 2)) + numbered((5,))
    with pytest.raises(FormulaError, match=r"for '__le__'$"):
        numbered((2, 2)) <= numbered((5,))
    small = lx({0: 1.0}, var_count=3)
    numbered((2,), 7).__add__([small, small])
    assert len(small) == 7 and small.lin_terms() == [(0, 1.0)]
    for bad, name in (("a", "str"), ({}, "dict"), (range(2), "range"), ((x for x in [1, 2]), "generator"),
                      (QuadExpression(), "QuadExpression")):
        with pytest.raises(TypeError) as err:
            numbered((2,)) <= bad
        assert str(err.value) == "Unsupported type <" + name + "> for the right operand of '__le__'"
    q = tsm.quad_expression()
    with pytest.raises(FormulaError, match="^Operation '__le__' is not supported for the item of LinearExpressionArray$"):
        numbered((2,)) <= q
    empty = LinearExpressionArray._wrap(tsm.linear_expression_array(), (0,))
    assert (empty <= []).shape == (0,) and (empty + lx({0: 1.0})).shape == (0,)
    flagged = numbered((2,))
    flagged._from_variable = True
    assert (flagged + 1)._from_variable is False and (flagged + [1, 2])._from_variable is True
    assert (numbered((2,)) + [1, 2])._from_variable is False


def test_comparisons():
    arr = numbered((2, 3))
    eq = arr == 5
    assert all((e.get_left_bound(), e.get_right_bound(), e.get_ineq_type()) == (5.0, 5.0, IT.equality) for e in eq.to_list())
    ge = numbered((4,)) >= numbered((2, 2))
    assert ge.shape == (4,) and all(e.size() == 0 and e.get_left_bound() == 0.0 for e in ge.to_list())
    y = lx({5: 2.0}, 1.0)
    ey = numbered((2,)) <= y
    assert [(e.lin_terms(), e.constant, e.get_right_bound(), e.get_ineq_type()) for e in ey.to_list()] == \
        [([(0, 1.0), (5, -2.0)], -1.0, 0.0, IT.less_equal), ([(1, 1.0), (5, -2.0)], 0.0, 0.0, IT.less_equal)]
    assert y.lin_terms() == [(5, 2.0)] and y.constant == 1.0
    with pytest.raises(FormulaError, match="as the right operand"):
        numbered((2,)) == (lx({0: 1.0}) <= 1)
    mixed = numbered((2,)) >= [1.0, lx({3: 1.0})]
    assert mixed[0].get_left_bound() == 1.0 and mixed[1].lin_terms() == [(1, 1.0), (3, -1.0)]
    assert [e.get_right_bound() for e in (5 >= numbered((2,))).to_list()] == [5.0, 5.0]
    assert [e.get_left_bound() for e in (np.array([1, 2]) <= numbered((2,))).to_list()] == [1.0, 2.0]
    rng = (numbered((3,)) >= 0) <= 10
    assert all((e.get_left_bound(), e.get_right_bound(), e.get_ineq_type()) == (0.0, 10.0, IT.less_equal)
               for e in rng.to_list())
    for f in (lambda: (numbered((2,)) >= 0) >= 1, lambda: (numbered((2,)) == 1) <= 2):
        with pytest.raises(FormulaError):
            f()
    with pytest.raises(FormulaError, match=r"^Operator '!=' is not supported for LinearExpressionArray \(use '==', '<=', '>='\)$"):
        numbered((2,)) != 0
    with pytest.raises(TypeError):
        numbered((2,)) < 0
    assert str(numbered((2,)) <= 3) == "x0 <= 3\nx1 + 1 <= 3"
    assert numbered((2,)).to_expr_string(["a", "b"]) == "a\nb + 1"


def row_state(e):
    return e.lin_terms(), e.constant, e.get_left_bound(), e.get_right_bound(), e.get_ineq_type(), e.name, len(e)


def test_comparisons_with_numbers_match_the_item_comparisons():
    # numbers take one engine call for the whole array; the rows are those of the items' own comparisons
    rng = np.random.default_rng(7)
    arr, _ = random_array(rng, (2, 3), 4)
    arr.set_names(["r%d" % p for p in range(6)])
    arr._from_variable = True
    before = [row_state(e) for e in arr.to_list()]
    operands = [3, 2.5, np.float64(-1.0), True, [1, 2, 3, 4, 5, 6], (0.5, 1, 1.5, 2, 2.5, 3), np.arange(6.0),
                np.arange(6).reshape(3, 2), np.array([True, False] * 3), np.array([1, 2, 3, 4, 5, 6.0], dtype=object)]
    for op in ("__eq__", "__le__", "__ge__"):
        for operand in operands:
            values = np.broadcast_to(np.asarray(operand, dtype=float).ravel(), (6,))
            got = getattr(arr, op)(operand)
            want = [row_state(getattr(LinearExpression(e.lin_expr), op)(float(v)))
                    for e, v in zip(arr.to_list(), values)]
            assert [row_state(e) for e in got.to_list()] == want, (op, operand)
            assert got.shape == (2, 3) and got._from_variable and [row_state(e) for e in arr.to_list()] == before
    with pytest.raises(FormulaError) as err:
        arr <= np.ones(5)
    assert str(err.value) == "Array size (6) != right operand sequence size (5) for '__le__'"
    for operand in (np.array([1.0, np.nan] * 3), [1.0] * 5 + [float("nan")], float("nan")):
        with pytest.raises(ValueError, match=r"^Value for '__ge__' is NaN$"):
            arr >= operand
    # an item that already has the bound is named: here the second one
    half = LinearExpressionArray.from_expressions([lx({0: 1.0}), named_row(lx({1: 1.0}) <= 3, "r1")])
    with pytest.raises(FormulaError) as err:
        half <= [1, 2]
    assert str(err.value) == "The expression <r1> already has an upper bound = <3.0>"
    with pytest.raises(FormulaError, match="^The expression <r1> already has one of the boundaries set.$"):
        half == 1
    assert [e.get_left_bound() for e in (half >= 1).to_list()] == [1.0, 1.0]


def named_row(e, name):
    e.name = name
    return e


def test_chained_comparisons_on_arrays_are_refused():
    # the chain keeps only the second comparison, so the first bounds would be lost
    for flag in (True, False):
        arr = numbered((3,))
        arr._from_variable = flag
        with pytest.raises(FormulaError) as err:
            0 <= arr <= 10
        assert str(err.value) == ("A chained comparison of a variable array loses the first bound: "
                                  "use model.add_range_constraints(array, lower, upper) instead")
        both = (0 <= arr) <= 10
        assert all((e.get_left_bound(), e.get_right_bound()) == (0.0, 10.0) for e in both.to_list())
        for truth in (both, arr, LinearExpressionArray()):
            with pytest.raises(FormulaError, match="^An array of expressions or rows has no truth value"):
                bool(truth)
    with pytest.raises(FormulaError):
        bool(numbered((2,)) >= 0)


def test_sums():
    items = [lx({0: 2.0}, 1.0), lx({1: 1.0}, -3.0), lx({0: 1.0})]
    arr = LinearExpressionArray(items)
    s = arr.sum()
    assert isinstance(s, LinearExpression) and str(s) == "3*x0 + x1 - 2" and arr.size == 3
    e = LinearExpressionArray().sum()
    assert (e.size(), e.constant, len(e)) == (0, 0.0, 0)
    grid = numbered((2, 3))
    assert grid.sum(axis=0).shape == (3,) and grid.sum(axis=1).shape == grid.sum(axis=-1).shape == (2,)
    for axes in ((0, 1), [0, 1], (1, 0)):
        whole = grid.sum(axis=axes)
        assert isinstance(whole, LinearExpression) and whole.lin_terms() == grid.sum().lin_terms()
    assert isinstance(numbered((3,)).sum(axis=0), LinearExpression)
    with pytest.raises(ValueError) as err:
        grid.sum(axis=2)
    assert str(err.value) == "Invalid axis 2 for an array of shape (2, 3): axis 2 is out of range for 2 dimension(s)"
    with pytest.raises(ValueError, match=r"^Invalid axis -3 for an array of shape \(2, 3\): axis -3 is out of range"):
        grid.sum(axis=-3)
    with pytest.raises(ValueError, match=r"^Invalid axis \(0, 0\) for an array of shape \(2, 3\): "):
        grid.sum(axis=(0, 0))
    hollow = LinearExpressionArray._wrap(tsm.linear_expression_array(), (2, 0))
    assert hollow.sum(axis=0).shape == (0,)
    with pytest.raises(ValueError):
        hollow.sum(axis=1)
    with pytest.raises(ValueError):
        LinearExpressionArray().sum(axis=0)
    part = grid.sum(axis=0)
    assert part.get_names() == ["", "", ""] and part.get_var_count() == 6 and numbered((3,), 5).sum().get_var_count() == 5
    assert all(e.is_bound_free() for e in (numbered((2, 2)) <= 1).sum(axis=0).to_list())
    with pytest.raises(ValueError, match="^Axis is not applicable to a scalar array$"):
        numbered((1,)).reshape().sum(axis=0)


def test_sums_match_numpy():
    rng = np.random.default_rng(31)
    for _ in range(80):
        shape = tuple(int(n) for n in rng.integers(1, 4, size=rng.integers(1, 5)))
        var_count = int(rng.integers(1, 5))
        arr, dense = random_array(rng, shape, var_count)
        ndim = len(shape)
        axes = tuple(int(a) for a in rng.permutation(ndim)[:int(rng.integers(1, ndim + 1))])
        expected = dense.reshape(shape + (var_count + 1,)).sum(axis=axes)
        got = coef_matrix(arr.sum(axis=axes), var_count)
        assert np.allclose(got, expected.reshape(-1, var_count + 1))


def test_dot():
    v = LinearExpressionArray([lx({p: 1.0}) for p in range(3)])
    d = v.dot([1, 0, 2])
    assert isinstance(d, LinearExpression) and str(d) == "x0 + 2*x2"
    four = numbered((4,))
    assert four.dot(np.array([[1, 0], [2, 3]])).constant == 0 * 1 + 1 * 0 + 2 * 2 + 3 * 3
    assert numbered((1,)).dot(5).lin_terms() == [(0, 5.0)]
    with pytest.raises(FormulaError, match=r"^Array size \(3\) != coefficient count \(1\) for dot\(\)$"):
        v.dot(5)
    with pytest.raises(TypeError, match=r"^A sequence of numbers is expected for dot\(\): "):
        v.dot(["a", 1, 2])
    two = LinearExpressionArray([lx({0: 1.0}), lx({1: 1.0})])
    sq = two.dot(two)
    assert isinstance(sq, QuadExpression) and str(sq) == "x0^2 + x1^2"
    assert str(two @ two) == str(sq)
    assert numbered((4,)).dot(numbered((2, 2))).get_quad_count() == 4
    with pytest.raises(FormulaError, match=r"^Array size \(2\) != right operand array size \(3\) for dot\(\)$"):
        two.dot(v)
    assert LinearExpressionArray().dot([]).size() == 0
    assert LinearExpressionArray().dot(LinearExpressionArray()).is_empty()


def test_matrix_products():
    arr = numbered((2, 3))
    assert arr.matmul(np.ones(3)).shape == (2,) and arr.matmul(np.ones((3, 4))).shape == (2, 4)
    assert arr.rmatmul(np.ones(2)).shape == (3,) and arr.rmatmul(np.ones((5, 2))).shape == (5, 3)
    assert (np.ones((5, 2)) @ arr).shape == (5, 3) and (arr @ np.ones(3)).shape == (2,)
    assert ([1.0, 1.0] @ arr).shape == (3,)
    with pytest.raises(ValueError, match=r"^Shapes are not aligned for the matrix product: \(2, 3\) and \(2, 1\)$"):
        arr.matmul(np.ones(2))
    v = numbered((3,))
    assert isinstance(v.matmul([1, 2, 3]), LinearExpression) and isinstance(v.rmatmul([1, 2, 3]), LinearExpression)
    with pytest.raises(ValueError, match=r"^Shapes are not aligned for the matrix product: \(1, 3\) and \(2, 1\)$"):
        v.matmul([1, 2])
    with pytest.raises(ValueError, match=r"^The matrix product supports 1D and 2D operands only: \(3,\) and \(\)$"):
        v.matmul(2.0)
    with pytest.raises(ValueError, match=r"^The matrix product supports 1D and 2D operands only: \(2, 2, 2\)"):
        numbered((2, 2, 2)).matmul([1, 2])
    with pytest.raises(ValueError, match="^The numeric operand of the matrix product contains NaN$"):
        numbered((2, 2, 2)).matmul([1.0, float("nan")])
    z = arr.matmul(np.array([[1, 0], [1, 0], [1, 0]]))
    assert z.shape == (2, 2) and z[0, 1].size() == 0 and z[0, 1].constant == 0.0
    assert LinearExpressionArray().matmul([]).size() == 0
    flagged = numbered((2, 3))
    flagged._from_variable = True
    assert flagged.matmul(np.ones(3))._from_variable is False


def test_matrix_products_match_numpy():
    rng = np.random.default_rng(41)
    for _ in range(120):
        inner = int(rng.integers(1, 5))
        var_count = int(rng.integers(1, 4))
        left = bool(rng.integers(2))
        outer = (int(rng.integers(1, 4)),) if rng.integers(2) else ()
        other = (int(rng.integers(1, 4)),) if rng.integers(2) else ()
        e_shape = outer + (inner,) if left else (inner,) + outer
        n_shape = (inner,) + other if left else other + (inner,)
        arr, dense = random_array(rng, e_shape, var_count)
        num = rng.integers(-2, 3, size=n_shape).astype(float)
        stack = np.moveaxis(dense.reshape(e_shape + (var_count + 1,)), -1, 0)
        if left:
            expected, got = np.matmul(stack, num), arr @ num
        else:
            expected = np.stack([np.matmul(num, stack[c]) for c in range(var_count + 1)])
            got = num @ arr
        expected = np.moveaxis(np.asarray(expected), 0, -1)
        assert np.allclose(coef_matrix(got, var_count), expected.reshape(-1, var_count + 1))
        if isinstance(got, LinearExpressionArray):
            assert got.shape == expected.shape[:-1]
        weights = rng.integers(-2, 3, size=e_shape).astype(float)
        assert np.allclose(coef_matrix(arr.dot(weights), var_count), weights.ravel() @ dense)


def test_read_outs():
    arr = LinearExpressionArray([lx({0: 3.0, 1: 4.0}, 5.0), lx({2: 1.0})])
    with pytest.raises(IndexError, match=r"^Variable index \(2\) is out of the solution vector size \(2\)$"):
        arr.get_values([1.0, 2.0])
    assert arr[0:1].get_values([1.0, 2.0]) == [16.0]
    vecs = arr.get_linear_coeffs()
    assert len(vecs) == 2 and [c.idx for c in vecs[0].get_data()] == [0, 1]
    vecs[0].set_cell(0, 9.0, False)
    assert arr[0][0] == 3.0
    assert LinearExpressionArray().get_values([]) == [] and LinearExpressionArray().get_linear_coeffs() == []


def test_class_frame():
    arr = numbered((2,))
    with pytest.raises(AttributeError):
        arr.other = 1
    for name in ("shape", "size", "T", "lin_expr_array"):
        with pytest.raises(AttributeError):
            setattr(arr, name, None)
    a, b = numbered((2,)), numbered((2,))
    assert hash(a) == object.__hash__(a) and len({a: 1, b: 2}) == 2
    assert isinstance(np.array([1.0, 2.0]) + arr, LinearExpressionArray)
    with pytest.raises(TypeError):
        np.add(np.array([1.0, 2.0]), arr)
    assert LinearExpressionArray.__radd__ is LinearExpressionArray.__add__
    assert LinearExpressionArray.__rmul__ is LinearExpressionArray.__mul__
