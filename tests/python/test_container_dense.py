"""Dense vectors and matrices: surfaces, editing, arithmetic, products, searches and bad indexes."""

import math

import numpy as np
import pytest

import norlet.tesmire as tsm

NO_INDEX = 2 ** 64 - 1
FMAX = 3.4028234663852886e+38
DMAX = 1.7976931348623157e+308
KINDS = [("float", np.float32, 2.0 ** -22, FMAX), ("double", np.float64, 2.0 ** -51, DMAX)]

VEC_SURFACE = (["__init__", "__len__", "__str__", "__repr__", "__getitem__", "__setitem__", "__iter__", "__add__",
                "__sub__", "__mul__", "to_string", "get_data", "clear", "assign", "resize", "expand",
                "insert_to_end", "insert_at", "get_item_count", "size", "is_empty", "get", "set",
                "mul_item_value", "add_one", "mul_one", "assign_from", "set_data", "set_data_part", "fill_from",
                "get_part", "is_equal", "fill_all_zeros", "fill_all_ones", "set_value_to_all", "is_all_zero"]
               + "sum_items sum_abs_items sum_positive_items sum_negative_items length_sq length dot "
                 "get_nonzero_item_count calc_1_item_count calc_integer_item_count are_all_items_integers add_num "
                 "add_num_new sub_num sub_num_new mul_num mul_num_new div_num div_num_new minus minus_new add sub "
                 "mul_by_item div_by_item add_new sub_new mul_by_item_new div_by_item_new normalize is_normalized "
                 "find_min find_max find_abs_min find_abs_max find_min_max get_ndarray".split())
MAT_SURFACE = ("__init__ __len__ __add__ __sub__ get_data set_data clear init get_rows get_cols get_index "
               "get_row_col_from_index get_item_count size is_empty is_square get get_idx set set_idx assign_from "
               "mul_item_value is_same_size is_equal is_all_zero fill_all_zeros fill_all_ones set_value_to_all "
               "get_nonzero_cell_count_in_column get_nonzero_cell_count_in_row create_identity do_identity "
               "is_identity are_all_items_integers sum_items sum_items_sq ability_multiplicated mult multv mult_tr "
               "get_transposed add_num add_num_new sub_num sub_num_new mul_num mul_num_new div_num div_num_new add "
               "add_ex sub sub_ex mul_by_item mul_by_item_ex div_by_item div_by_item_ex add_new sub_new "
               "mul_by_item_new div_by_item_new resize find_min find_max find_min_idx find_max_idx set_values_row "
               "add_values_row sub_values_row mul_values_row div_values_row set_values_col add_values_col "
               "sub_values_col mul_values_col div_values_col add_value_row sub_value_row mul_value_row div_value_row "
               "add_value_col sub_value_col mul_value_col div_value_col get_row_data get_column_data calc_sum_of_row "
               "calc_sum_of_column get_ndarray").split()


def own_attributes(cls):
    return [n for n in vars(cls) if n not in ("__module__", "__doc__", "__dict__", "__weakref__")]


def vec(kind, items):
    v = getattr(tsm, "vec_" + kind)()
    v.set_data(list(items))
    return v


def mat(kind, rows):
    m = getattr(tsm, "mat_" + kind)(len(rows), len(rows[0]) if rows else 0, 0.0)
    assert m.set_data([x for r in rows for x in r])
    return m


def items(v):
    return list(v)


def test_surfaces_and_overloads():
    for kind in ("float", "double"):
        assert own_attributes(getattr(tsm, "vec_" + kind)) == VEC_SURFACE
        assert own_attributes(getattr(tsm, "mat_" + kind)) == MAT_SURFACE
    assert items(tsm.vec_float(3)) == [0.0] * 3 and items(tsm.vec_float(3, 2)) == [2.0] * 3
    assert tsm.mat_float(2, 3, 1).get(1, 2) == 1.0
    for bad in (lambda: tsm.vec_float(-1), lambda: tsm.vec_float(2.0), lambda: tsm.mat_float(2, 3),
                lambda: tsm.vec_double(3).get(index=0), lambda: tsm.mat_double().get(row=0, col=0),
                lambda: tsm.vec_double(2).add(tsm.vec_float(2)), lambda: tsm.vec_double(2) + 1.0,
                lambda: tsm.mat_float(1, 1, 0) + 1, lambda: tsm.vec_double().clear(),
                lambda: tsm.vec_double(2).insert_at(0, 1.0, 2.0), lambda: tsm.vec_double(2).set_data("12"),
                lambda: tsm.vec_double(2).set_data([1, "a"]), lambda: tsm.mat_float(1, 1, 0).mult(tsm.mat_float(), tsm.vec_float(1))):
        with pytest.raises(TypeError):
            bad()
    with pytest.raises(AttributeError):
        tsm.vec_double().extra = 1


@pytest.mark.parametrize("kind, dtype, eps, vmax", KINDS)
def test_vector_text_access_and_editing(kind, dtype, eps, vmax):
    V = getattr(tsm, "vec_" + kind)
    assert (str(V()), len(V()), bool(V()), list(V())) == ("{empty}", 0, False, [])
    assert str(V(3)) == "0 0 0" and str(V(2, 0.5)) == "0.5 0.5"
    v = vec(kind, [1.23456, 2])
    assert v.to_string(", ", 3) == "1.23, 2" and vec(kind, [1, 2, 3]).to_string(None) == "123"
    assert str(v) == repr(v) == v.to_string() == v.to_string(" ", 5)
    assert vec(kind, [0, 0]).to_string("d" * 50) == "0" + "d" * 38 + "0"
    assert vec(kind, [0, 0]).to_string("d" * 50, 10) == "0" + "d" * 37 + "0"
    assert vec(kind, [1, 2]).to_string("x\0y") == "1x2"
    assert vec(kind, [1, 2]).to_string("%n%s%*d") == "1%n%s%*d2"
    assert (V().get_data(), V(3, 2.5).get_data()) == (None, 2.5)
    v = V(3, 1.0)
    v.clear(False)
    assert v.get_data() is None and v.is_empty()
    v = vec(kind, [1, 2, 3])
    for call, want in [(lambda x: x.resize(2, 9.0), [1, 2]), (lambda x: x.resize(5, 9.0), [1, 2, 9, 9, 9]),
                       (lambda x: x.assign(3, 1.5), [1.5] * 3), (lambda x: x.assign(0, 1.0), [])]:
        call(v)
        assert items(v) == want
    cases = [(lambda x: x.insert_at(0, 0.5), [0.5, 1, 2, 3]), (lambda x: x.insert_at(3, 4.0), [1, 2, 3, 4]),
             (lambda x: x.insert_at(1, 2, 8.0), [1, 8, 8, 2, 3]), (lambda x: x.insert_at(7, 0, 8.0), [1, 2, 3]),
             (lambda x: x.insert_to_end(x), [1, 2, 3, 1, 2, 3]), (lambda x: x.expand(2, 7.0), [1, 2, 3, 7, 7]),
             (lambda x: x.expand(0, 7.0), [1, 2, 3]), (lambda x: x.set_data((4, 5)), [4, 5]),
             (lambda x: x.set_data([]), []), (lambda x: x.set_data({7}), [7]),
             (lambda x: x.fill_all_ones(), [1, 1, 1]), (lambda x: x.set_value_to_all(-2.0), [-2, -2, -2]),
             (lambda x: x.mul_item_value(1, 3.0), [1, 6, 3]), (lambda x: x.mul_one(1, 3.0), [1, 6, 3]),
             (lambda x: x.add_one(2, 1.0), [1, 2, 4]), (lambda x: x.set_data_part(0, 2, x, 1), [2, 3, 3]),
             (lambda x: x.set_data_part(1, 2, x, 0), [1, 1, 2]), (lambda x: x.clear(1), [])]
    for call, want in cases:
        v = vec(kind, [1, 2, 3])
        call(v)
        assert items(v) == want
    v = V(3, 0.0)
    assert v.fill_from(vec(kind, [5, 6])) and items(v) == [5, 6, 0]
    assert not vec(kind, [0]).fill_from(vec(kind, [5, 6])) and vec(kind, [0]).fill_from(V())
    p = vec(kind, [1, 2, 3, 4]).get_part(1, 2)
    assert items(p) == [2, 3] and type(p) is V and items(vec(kind, [1]).get_part(9, 0)) == []
    f = V(1, 1.0)
    f.add_one(0, 1e-8)
    assert f[0] == (1.0 if kind == "float" else 1.00000001)


@pytest.mark.parametrize("kind", ["float", "double"])
def test_vector_iterator_ends_where_the_vector_ended_when_it_was_made(kind):
    v = vec(kind, [1, 2, 3])
    v.resize(2, 0.0)  # the storage keeps room for a third item
    it = iter(v)
    assert iter(it) is it and next(it) == 1.0
    v[1] = 7.0
    v.resize(3, 9.0)  # grows in place: the new item is not reached
    assert list(it) == [7.0]
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    short = vec(kind, [1, 2, 3])
    it = iter(short)
    short.resize(1, 0.0)
    assert list(it) == [1.0]
    held = iter(vec(kind, [4, 5]))
    assert list(held) == [4.0, 5.0]


@pytest.mark.parametrize("kind, dtype, eps, vmax", KINDS)
def test_vector_tolerances_and_reductions(kind, dtype, eps, vmax):
    V = getattr(tsm, "vec_" + kind)
    assert not V().is_equal(V()) and not vec(kind, [1, 2]).is_equal(vec(kind, [1, 2, 3]))
    assert vec(kind, [0]).is_equal(vec(kind, [eps])) and not vec(kind, [0]).is_equal(vec(kind, [2 * eps]))
    assert not vec(kind, [math.nan]).is_equal(vec(kind, [math.nan]))
    assert V().is_all_zero() and vec(kind, [eps, -eps]).is_all_zero() and not vec(kind, [2 * eps]).is_all_zero()
    assert not vec(kind, [math.nan]).is_all_zero()
    for x, changes in [(0.0, False), (eps / 2, False), (eps * 4, True)]:
        v = vec(kind, [1, 2])
        assert v.div_num(x) is v and (items(v) != [1, 2]) == changes
    v = vec(kind, [3, 4])
    assert v.normalize() is v and np.allclose(items(v), [0.6, 0.8]) and v.is_normalized()
    for fixed in ([0, 0], [1, 0]):
        v = vec(kind, fixed)
        v.normalize()
        assert items(v) == fixed
    assert not vec(kind, [0, 0]).is_normalized()
    assert vec(kind, [1, 1 + 2.0 ** -52, 1.001]).calc_1_item_count() == 2
    assert vec(kind, [2.0, -3.0, 2.5, math.inf, math.nan]).calc_integer_item_count() == 3
    assert V().are_all_items_integers() and not vec(kind, [2.5]).are_all_items_integers()
    if kind == "float":
        assert vec(kind, [1e-8, 1.0]).sum_items() == 1.0 and vec(kind, [1e-8, 1.0]).get_nonzero_item_count() == 1
    assert vec(kind, [2, 1, 1]).find_min() == (1.0, 1) and vec(kind, [1, 3, 3]).find_max() == (3.0, 1)
    assert vec(kind, [-5, 4]).find_abs_max() == (5.0, 0) and vec(kind, [-3, 2]).find_abs_min() == (2.0, 1)
    assert vec(kind, [-2, 2]).find_abs_min() == (2.0, 0)
    assert V().find_min() == (vmax, NO_INDEX) and V().find_max() == (-vmax, NO_INDEX)
    assert vec(kind, [math.nan, math.inf]).find_min() == (vmax, NO_INDEX)
    assert vec(kind, [4, -1, 7]).find_min_max() == (True, -1.0, 7.0)
    assert V().find_min_max() == (False, vmax, -vmax) and vec(kind, [math.inf]).find_min_max() == (True, vmax, math.inf)
    m = vec(kind, [0.0, -2.0])
    assert m.minus() is m and [math.copysign(1, x) for x in m] == [-1, 1]
    assert (V().sum_items(), V().length(), V().dot(V()), vec(kind, [3, 4]).length()) == (0.0, 0.0, 0.0, 5.0)


@pytest.mark.parametrize("kind, dtype, eps, vmax", KINDS)
def test_vector_sequential_sums_match_numpy_scalars(kind, dtype, eps, vmax):
    rng = np.random.default_rng(7)
    a = rng.standard_normal(4001).astype(dtype)
    a[::7] = 0
    b = rng.standard_normal(3000).astype(dtype)
    va, vb = vec(kind, a), vec(kind, b)
    t = getattr(tsm, "vec_" + kind)
    zero = dtype(0)
    s = s_abs = s_pos = s_neg = s_sq = d = zero
    for i, x in enumerate(a):
        if abs(x) > eps:
            s = dtype(s + x)
            s_abs = dtype(s_abs + abs(x))
        if x > 0:
            s_pos = dtype(s_pos + x)
        if x < 0:
            s_neg = dtype(s_neg + x)
        s_sq = dtype(s_sq + dtype(x * x))
        if i < len(b):
            d = dtype(d + dtype(x * b[i]))
    got = (va.sum_items(), va.sum_abs_items(), va.sum_positive_items(), va.sum_negative_items(), va.length_sq(),
           va.dot(vb), vb.dot(va))
    assert got == tuple(float(x) for x in (s, s_abs, s_pos, s_neg, s_sq, d, d))
    for op, ref in [("__add__", np.add), ("__sub__", np.subtract), ("__mul__", np.multiply),
                    ("div_by_item_new", np.divide)]:
        r = getattr(va, op)(vb)
        assert type(r) is t and np.array_equal(r.get_ndarray(), ref(a[:3000], b))
    assert np.array_equal(va.add_num_new(1.5).get_ndarray(), a + dtype(1.5))


def test_same_object_new_object_and_written_arguments():
    v, w = vec("double", [1, 2, 3]), vec("double", [10, 20])
    for name, args in [("add_num", (1.0,)), ("sub_num", (1.0,)), ("mul_num", (2.0,)), ("div_num", (2.0,)),
                       ("minus", ()), ("add", (w,)), ("sub", (w,)), ("mul_by_item", (w,)),
                       ("div_by_item", (w,)), ("normalize", ())]:
        assert getattr(v, name)(*args) is v, name
    v = vec("double", [1, 2, 3])
    for name, args in [("add_num_new", (1.0,)), ("sub_num_new", (1.0,)), ("mul_num_new", (2.0,)),
                       ("div_num_new", (2.0,)), ("minus_new", ()), ("add_new", (w,)), ("sub_new", (w,)),
                       ("mul_by_item_new", (w,)), ("div_by_item_new", (w,)), ("__add__", (w,)),
                       ("__sub__", (w,)), ("__mul__", (w,)), ("get_part", (0, 2))]:
        r = getattr(v, name)(*args)
        assert r is not v and r is not w and items(v) == [1, 2, 3] and items(w) == [10, 20], name
        r.set_value_to_all(0.0)
        assert items(v) == [1, 2, 3]
    a, b = mat("double", [[1, 2], [3, 4]]), mat("double", [[1, 0], [0, 1]])
    for name, args in [("add_num", (1.0,)), ("sub_num", (1.0,)), ("mul_num", (2.0,)), ("div_num", (2.0,)),
                       ("add", (b,)), ("add_ex", (b,)), ("sub", (b,)), ("sub_ex", (b,)), ("mul_by_item", (b,)),
                       ("mul_by_item_ex", (b,)), ("div_by_item", (b,)), ("div_by_item_ex", (b,))]:
        assert getattr(a, name)(*args) is a, name
    a = mat("double", [[1, 2], [3, 4]])
    for name, args in [("add_num_new", (1.0,)), ("sub_num_new", (1.0,)), ("mul_num_new", (2.0,)),
                       ("div_num_new", (2.0,)), ("add_new", (b,)), ("sub_new", (b,)), ("mul_by_item_new", (b,)),
                       ("div_by_item_new", (b,)), ("__add__", (b,)), ("__sub__", (b,))]:
        r = getattr(a, name)(*args)
        assert r is not a and a.get_ndarray().tolist() == [[1, 2], [3, 4]], name
    # Result arguments: written in place on success, untouched (length included) on failure.
    r = vec("double", [9, 9, 9, 9])
    assert a.multv(r, vec("double", [1, 1])) and items(r) == [3, 7]
    r = vec("double", [9, 9, 9, 9])
    assert not a.multv(r, vec("double", [1, 1, 1])) and items(r) == [9] * 4
    assert not a.mult_tr(r, tsm.vec_double()) and items(r) == [9] * 4
    c = mat("double", [[5]])
    assert not a.mult(c, mat("double", [[1, 2, 3]])) and c.get_ndarray().tolist() == [[5]]
    assert not tsm.mat_double().get_transposed(c) and c.get_ndarray().tolist() == [[5]]
    assert a.get_transposed(c) and c.get_ndarray().tolist() == [[1, 3], [2, 4]]
    assert a.get_transposed(a) and a.get_ndarray().tolist() == [[1, 3], [2, 4]]
    assert not a.get_row_data(5, r) and items(r) == [9] * 4
    assert a.get_row_data(1, r) and items(r) == [2, 4] and a.get_column_data(0, r) and items(r) == [1, 2]


def test_bad_indexes_raise_and_change_nothing():
    v = vec("double", [1, 2, 3])
    w = vec("double", [7, 8])
    vec_calls = [lambda: v.get(3), lambda: v.set(3, 1.0), lambda: v.mul_item_value(3, 2.0),
                 lambda: v.add_one(3, 1.0), lambda: v.mul_one(2 ** 64 - 1, 1.0), lambda: v.insert_at(4, 1.0),
                 lambda: v.insert_at(4, 2, 1.0), lambda: v.get_part(2, 2), lambda: v.get_part(2 ** 64 - 1, 2),
                 lambda: v.set_data_part(2, 2, w, 0), lambda: v.set_data_part(0, 2, w, 1),
                 lambda: v.set_data_part(0, 1, w, 2 ** 64 - 1), lambda: v[3], lambda: v[-1],
                 lambda: v.__setitem__(3, 1.0)]
    for call in vec_calls:
        with pytest.raises(IndexError, match="^invalid vector subscript$"):
            call()
        assert items(v) == [1, 2, 3] and items(w) == [7, 8]
    m = mat("double", [[1, 2, 3], [4, 5, 6]])
    assert m.get(0, 3) == 4.0 and m.get_index(2 ** 63, 1) == 2 ** 63 * 3 % 2 ** 64 + 1
    mat_calls = [lambda: m.get(2, 0), lambda: m.get(1, 3), lambda: m.get(2 ** 63, 0), lambda: m.get(0, 2 ** 64 - 1),
                 lambda: m.set(2, 0, 1.0), lambda: m.get_idx(6), lambda: m.set_idx(6, 1.0),
                 lambda: m.mul_item_value(0, 6, 2.0), lambda: m.calc_sum_of_row(2),
                 lambda: m.calc_sum_of_column(3)]
    for call in mat_calls:
        with pytest.raises(IndexError, match="^invalid matrix subscript$"):
            call()
        assert m.get_ndarray().tolist() == [[1, 2, 3], [4, 5, 6]]


@pytest.mark.parametrize("kind", ["float", "double"])
@pytest.mark.parametrize("make", [
    lambda M, r, c: M().resize(r, c), lambda M, r, c: M().init(r, c), lambda M, r, c: M(r, c, 1.0),
])
def test_matrix_sizes_that_cannot_be_held_are_refused(kind, make):
    """A side that no line of items could have is refused also when the other side is 0; a shape beyond the memory
    left is a MemoryError; both name the shape. A matrix without items walks no side, however long."""
    M = getattr(tsm, "mat_" + kind)
    for r, c in ((2 ** 64 - 1, 0), (0, 2 ** 64 - 1), (2 ** 63, 2), (2 ** 31 - 1, 2 ** 64 - 1)):
        with pytest.raises(ValueError, match=f"^vector too long: rows x cols {r} x {c} is more items than a matrix holds"):
            make(M, r, c)
    with pytest.raises(MemoryError, match=f"^rows x cols {2 ** 40} x {2 ** 10}: [0-9]+ bytes cannot be reserved$"):
        make(M, 2 ** 40, 2 ** 10)
    m = M()
    m.resize(2 ** 59, 0)
    t = M()
    assert m.get_transposed(t) and (t.get_rows(), t.get_cols()) == (0, 2 ** 59) and m.get_ndarray().shape == (2 ** 59, 0)
    assert m.is_identity() and m.sub_ex(M(3, 0, 1.0)) is not None and m.get_transposed(m)


@pytest.mark.parametrize("kind, dtype, eps, vmax", KINDS)
def test_matrix_shape_and_items(kind, dtype, eps, vmax):
    M = getattr(tsm, "mat_" + kind)
    e = M()
    assert (len(e), e.get_rows(), e.get_cols(), e.is_empty(), e.is_square(), e.get_data(), bool(e)) == \
        (0, 0, 0, True, False, None, False)
    assert e.get_ndarray().shape == (0, 0)
    z = M(2, 0, 1.0)
    assert (z.is_empty(), len(z), z.get_data(), z.get_ndarray().shape) == (False, 0, None, (2, 0))
    m = M(2, 3, 1.5)
    assert (len(m), m.get_data(), m.get_index(1, 2), m.get_row_col_from_index(5)) == (6, 1.5, 5, (True, 1, 2))
    assert m.get_row_col_from_index(6) == (False, NO_INDEX, NO_INDEX) and m.get_index(2, 0) == 6
    assert m.set_data([0, 1, 2, 3, 4, 5]) and m.get(1, 0) == 3 and not m.set_data([1, 2])
    assert M().set_data([]) and len(m) == m.get_item_count() == m.size() == 6
    for rows, cols, want in [(3, 2, [[0, 1], [3, 4], [0, 0]]), (1, 3, [[0, 1, 2]]),
                             (3, 3, [[0, 1, 2], [3, 4, 5], [0, 0, 0]]), (2, 3, [[0, 1, 2], [3, 4, 5]]),
                             (2, 2, [[0, 1], [3, 4]])]:
        r = mat(kind, [[0, 1, 2], [3, 4, 5]])
        r.resize(rows, cols)
        assert r.get_ndarray().tolist() == want
    m.init(2, 2)
    assert m.is_square() and m.get_ndarray().tolist() == [[0, 0], [0, 0]]
    m.clear(False)
    assert m.is_empty() and m.get_data() is None
    m.init(1, 1)
    m.clear(True)
    assert m.is_empty() and m.get_data() is None
    assert M(2 ** 31, 0, 0.0).get_ndarray().shape == (2 ** 31, 0)


@pytest.mark.parametrize("kind, dtype, eps, vmax", KINDS)
def test_matrix_operations_edge_cases(kind, dtype, eps, vmax):
    M = getattr(tsm, "mat_" + kind)
    a, b = M(2, 3, 1.0), M(3, 2, 1.0)
    s = a + b
    assert s.is_empty() and len(s) == 0 and a.add(b) is a and a.get_ndarray().tolist() == [[1] * 3] * 2
    assert a.add_ex(b) is a and a.get_ndarray().tolist() == [[2, 2, 1], [2, 2, 1]]
    a, b = M(2, 3, 1.0), M(3, 2, 1.0)
    b.sub_ex(a)
    assert b.get_ndarray().tolist() == [[0, 0], [0, 0], [1, 1]]
    A = mat(kind, [[1, 2, 3], [4, 5, 6]])
    B = mat(kind, [[7, 8], [9, 10], [11, 12]])
    C = M()
    assert A.ability_multiplicated(B) and A.mult(C, B) and C.get_ndarray().tolist() == [[58, 64], [139, 154]]
    assert not A.mult(C, A) and C.get_ndarray().tolist() == [[58, 64], [139, 154]]
    S = mat(kind, [[1, 2], [3, 4]])
    assert not S.mult(S, S) and S.mult(C, S) and C.get_ndarray().tolist() == [[7, 10], [15, 22]]
    V = getattr(tsm, "vec_" + kind)
    r = V()
    assert A.multv(r, vec(kind, [1, 1, 1])) and items(r) == [6, 15]
    assert A.mult_tr(r, vec(kind, [1, 1])) and items(r) == [5, 7, 9]
    for zero, changes in [(eps / 4, False), (eps * 8, True)]:
        m = M(1, 1, 1.0)
        m.div_num(zero)
        assert (m.get(0, 0) != 1.0) == changes
    z = M(1, 3, 0.0)
    d = mat(kind, [[1, -1, 0]])
    d.div_by_item(z)
    assert d.get(0, 0) == math.inf and d.get(0, 1) == -math.inf and math.isnan(d.get(0, 2))
    m = mat(kind, [[3, 1, 2], [1, 5, 0]])
    assert (m.find_min(), m.find_min_idx(), m.find_max(), m.find_max_idx()) == \
        ((0.0, 1, 2), (0.0, 5), (5.0, 1, 1), (5.0, 4))
    m = mat(kind, [[2, 1], [1, 2]])
    assert (m.find_min(), m.find_max()) == ((1.0, 0, 1), (2.0, 0, 0))
    assert M().find_min() == (vmax, NO_INDEX, NO_INDEX) and M().find_max_idx() == (-vmax, NO_INDEX)
    i = M()
    i.create_identity(3)
    assert i.is_identity() and i.do_identity()
    n = M(2, 3, 5.0)
    assert not n.do_identity() and n.get_ndarray().tolist() == [[1, 0, 0], [0, 1, 0]] and n.is_identity()
    e = M()
    assert not e.is_identity()
    e.init(0, 3)
    assert e.is_identity()
    assert M().is_same_size(M()) and not M().is_equal(M())
    if kind == "double":
        assert M(1, 1, 1.0).is_equal(M(1, 1, 1.0 + 2 ** -52)) and not M(1, 1, 1.0).is_equal(M(1, 1, 1.0 + 2 ** -50))
    else:
        m = mat(kind, [[0, 1e-8], [2, 0]])
        assert [m.get_nonzero_cell_count_in_row(0), m.get_nonzero_cell_count_in_row(1),
                m.get_nonzero_cell_count_in_column(0), m.get_nonzero_cell_count_in_column(5)] == [0, 1, 1, 0]
        assert mat(kind, [[1e-8]]).sum_items() == float(np.float32(1e-8))
    assert mat(kind, [[1, 2], [3, 4]]).sum_items() == 10.0 and mat(kind, [[1, 2], [3, 4]]).sum_items_sq() == 30.0
    assert mat(kind, [[2.0, -3.0]]).are_all_items_integers() and M().are_all_items_integers()


@pytest.mark.parametrize("kind, dtype, eps, vmax", KINDS)
def test_matrix_rows_and_columns(kind, dtype, eps, vmax):
    V = getattr(tsm, "vec_" + kind)
    m = mat(kind, [[1, 2, 3], [4, 5, 6]])
    assert m.set_values_row(0, 1, vec(kind, [7, 8, 9])) and m.get_ndarray().tolist() == [[1, 7, 8], [4, 5, 6]]
    assert m.set_values_col(1, 0, vec(kind, [0, 0, 0])) and m.get_ndarray().tolist() == [[1, 7, 8], [0, 5, 6]]
    assert not m.add_values_row(0, 3, V()) and m.add_values_row(0, 2, V())
    assert not m.set_values_col(2, 0, V())
    for name, want in [("add", [[2, 9, 8], [0, 5, 6]]), ("sub", [[0, 5, 8], [0, 5, 6]]),
                       ("mul", [[1, 14, 8], [0, 5, 6]]), ("div", [[1, 3.5, 8], [0, 5, 6]])]:
        t = mat(kind, [[1, 7, 8], [0, 5, 6]])
        assert getattr(t, name + "_values_row")(0, 0, vec(kind, [1, 2]))
        assert t.get_ndarray().tolist() == want
    t = mat(kind, [[1, 0], [2, 3]])
    assert t.div_value_row(0, 0.0) and t.get(0, 0) == math.inf and math.isnan(t.get(0, 1))
    assert not t.mul_value_col(2, 2.0) and t.add_value_col(1, 1.0) and t.get(1, 1) == 4.0
    r = V(5, 1.0)
    assert t.get_row_data(1, r) and items(r) == [2, 4]
    assert mat(kind, [[1, 2], [3, 4]]).calc_sum_of_column(1) == 6.0
    empty_cols = getattr(tsm, "mat_" + kind)(2, 0, 0.0)
    assert empty_cols.calc_sum_of_row(0) == 0.0
    assert empty_cols.add_value_row(0, 1.0)


@pytest.mark.parametrize("kind, dtype, eps, vmax", KINDS)
def test_random_products_against_numpy(kind, dtype, eps, vmax):
    rng = np.random.default_rng(11)
    tol = 1e-4 if kind == "float" else 1e-12
    for _ in range(5):
        n, k, p = rng.integers(1, 9, size=3)
        a = rng.standard_normal((n, k)).astype(dtype)
        b = rng.standard_normal((k, p)).astype(dtype)
        a[rng.random((n, k)) < 0.3] = 0
        A, B, C = mat(kind, a.tolist()), mat(kind, b.tolist()), getattr(tsm, "mat_" + kind)()
        assert A.mult(C, B) and np.allclose(C.get_ndarray(), a @ b, atol=tol)
        x = rng.standard_normal(k).astype(dtype)
        y = rng.standard_normal(n).astype(dtype)
        r = getattr(tsm, "vec_" + kind)()
        assert A.multv(r, vec(kind, x)) and np.allclose(r.get_ndarray(), a @ x, atol=tol)
        assert A.mult_tr(r, vec(kind, y)) and np.allclose(r.get_ndarray(), a.T @ y, atol=tol)
        assert A.get_transposed(C) and np.array_equal(C.get_ndarray(), a.T)


def test_matrix_errors_are_logged_once_with_their_origin():
    m = tsm.manager()
    assert m.init({"log_func_name": "true", "log_console_enable": "false"})
    texts = []
    for kind in ("float", "double"):
        M, V = getattr(tsm, "mat_" + kind), getattr(tsm, "vec_" + kind)
        a, b = M(2, 3, 1.0), M(3, 2, 1.0)
        a.add(b)
        a.sub_new(b)
        A = mat(kind, [[1, 2, 3], [4, 5, 6]])
        A.mult(M(), A)
        S = M(2, 2, 1.0)
        S.mult(S, S)
        r, w, b3 = V(), V(2, 1.0), V(3, 1.0)
        A.multv(r, w)
        A.multv(b3, b3)
        A.mult_tr(r, b3)
        A.mult_tr(w, w)
        pre = "bh::math::mat_t<%s,void>::" % kind
        texts += [(pre + "oper_me", "Matrices have different sizes: a(2, 3) and b(3, 2)"),
                  (pre + "oper_new", "Matrices have different sizes: a(2, 3) and b(3, 2)"),
                  (pre + "mult", "Matrix multiplication {C = A*B}: A.cols(3) != B.rows(2)"),
                  (pre + "mult", "Matrix multiplication {C = A*B}: C == A _ C == B"),
                  (pre + "multv", "Matrix multiplication {C = A*B}: A.cols(3) != B.rows(2)"),
                  (pre + "multv", "Matrix multiplication {C = A*B}:  C == B"),
                  (pre + "mult_tr", "Matrix multiplication {C = [A^T]*B}: A.rows(2) != B.rows(3)"),
                  (pre + "mult_tr", "Matrix multiplication {C = [A^T]*B}:  C == B")]
    m.stop()
    import glob
    lines = [line for f in glob.glob("logs/*.log") for line in open(f, encoding="utf-8").read().splitlines()
             if "{ERROR}" in line]
    for origin, text in texts:
        hits = [line for line in lines if line.endswith("|[core] " + text) and origin + "(" in line]
        assert len(hits) == 1, (origin, text)


CONTAINER_CLASSES = ["mdn_shape", "mdn_array_s8", "mdn_array_int", "mdn_array_float", "mdn_array_double", "num_string",
                     "us_string", "name_string", "static_string", "vec_float", "vec_double", "mat_float",
                     "mat_double", "sp_cell_float", "sp_cell_double", "mat_cell_float", "mat_cell_double",
                     "sp_mcell_float", "sp_mcell_double", "sp_vec_float", "sp_vec_double", "sp_mat_float",
                     "sp_mat_double"]
NAMED = {"mdn_shape": {"a", "b", "c", "d", "e", "f", "sep", "in_pos"},
         "vec_float": {"delimiter", "decimals"}, "vec_double": {"delimiter", "decimals"}}


def test_parameters_have_no_names_but_the_named_ones():
    import re
    module = set(dir(tsm))
    order = [n for n in dir(tsm) if n in CONTAINER_CLASSES]
    assert set(order) == set(CONTAINER_CLASSES) and module >= {"create_ushape", "create_uinfo"}
    for name in CONTAINER_CLASSES:
        cls = getattr(tsm, name)
        for attr, member in vars(cls).items():
            doc = getattr(member, "__doc__", None) or ""
            if not callable(member) or not doc or attr.startswith("__") and attr not in (
                    "__init__", "__str__", "__repr__", "__getitem__", "__setitem__", "__add__", "__sub__", "__mul__"):
                continue
            for signature in re.findall(r"^(?:\d+\. )?\w+\((.*)\) ->", doc, re.M):
                names = re.findall(r"(?:^|, )(\w+):", signature)[1:]  # self first
                assert all(re.fullmatch(r"arg\d+", n) or n in NAMED.get(name, ()) for n in names), (name, attr, names)
    with pytest.raises(TypeError):
        tsm.vec_double(3).get_part(index=0, count=1)
    with pytest.raises(TypeError):
        tsm.sp_mat_double().init(cells=1, rows=1, cols=1)
    with pytest.raises(TypeError):
        tsm.num_string("a").resize(n=1)


UNSIGNED = [(lambda: tsm.vec_double(3), "get"), (lambda: tsm.mat_float(2, 2, 0.0), "get_idx"),
            (lambda: tsm.sp_vec_double(), "get"), (lambda: tsm.sp_mat_float(), "get_block"),
            (lambda: tsm.num_string("ab"), "resize"), (lambda: tsm.mdn_array_int(tsm.mdn_shape(2)), "get_by_pos"),
            (lambda: tsm.mdn_shape(2), "get_dim"), (lambda: tsm.sp_cell_double, "__call__")]


@pytest.mark.parametrize("make, method", UNSIGNED, ids=[u[1] for u in UNSIGNED])
@pytest.mark.parametrize("bad", [-1, 2 ** 64, 1.0, None])
def test_unsigned_parameters_refuse_bad_numbers(make, method, bad):
    obj = make()
    args = (bad, 1.0) if method == "__call__" else (bad,)
    with pytest.raises(TypeError):
        getattr(obj, method)(*args)


@pytest.mark.parametrize("name", CONTAINER_CLASSES)
def test_no_new_attributes(name):
    cls = getattr(tsm, name)
    obj = cls(tsm.mdn_shape(2)) if name.startswith("mdn_array") else cls(2) if name == "mdn_shape" else cls()
    with pytest.raises(AttributeError):
        obj.not_an_attribute = 1


def test_registration_order():
    names = [k for k in vars(tsm) if not k.startswith("__")]
    start = names.index("var_scope_type") + 1
    assert names[start:start + 33] == (["mdn_shape", "create_ushape", "create_uinfo"] + CONTAINER_CLASSES[1:] +
                                       ["s8_vector", "u8_vector", "int_vector", "u32_vector", "s64_vector",
                                        "u64_vector", "float_vector", "double_vector"])
