"""Shapes and n-dimensional arrays, numpy round trips, numpy-free use, and containers after a VORN run."""

import math
import os
import subprocess
import sys

import numpy as np
import pytest

import norlet.tesmire as tsm

NO_INDEX = 2 ** 64 - 1
ARRAYS = [("mdn_array_s8", 1), ("mdn_array_int", 4), ("mdn_array_float", 4), ("mdn_array_double", 8)]
ARRAY_SURFACE = ("__init__ __len__ __str__ to_string get_shape get_data get_dimension get_item_size get_item_count "
                 "get_full_size clear set_all set set_by_index set_by_pos get get_by_index get_by_pos is_equal swap "
                 "swap_data copy_from add sub mul get_ndarray").split()
SHAPE_SURFACE = ("__init__ __str__ __repr__ is_equal get_dimension get_max_dimension get_item_count get_dim "
                 "check_dim check_indexes get_pos get_indexes_info get_indexes_str get_ushape get_strides "
                 "get_shape_info get_strides_info get_shape_info_str get_strides_info_str").split()


def own_attributes(cls):
    return [n for n in vars(cls) if n not in ("__module__", "__doc__", "__dict__", "__weakref__")]


def test_shape_cases():
    assert own_attributes(tsm.mdn_shape) == SHAPE_SURFACE
    s = tsm.mdn_shape(3, 4, 5)
    assert (s.get_dimension(), s.get_item_count(), s.get_strides()) == (3, 60, [20, 5, 1] + [0] * 6)
    assert [s.get_pos(x) for x in ([2, 3, 4], [3, 0, 0], [], [-1, 2], [1] * 10)] == [59, NO_INDEX, 0, 10, 0]
    assert list(s.get_indexes_info(59)) == [2, 3, 4] and s.get_indexes_str(59) == "[2,3,4]"
    assert list(s.get_indexes_info(60)) == [] and s.get_indexes_str(in_pos=60) == ""
    assert (str(s), s.get_strides_info_str(), s.__str__(None), list(s.get_strides_info())) == \
        ("[3, 4, 5]", "[20, 5, 1]", "[345]", [20, 5])
    one = tsm.mdn_shape(5)
    assert (one.get_dimension(), str(one), list(one.get_shape_info()), list(one.get_strides_info())) == \
        (1, "[5]", [5], [])
    assert tsm.mdn_shape([1, 5] + [1] * 7).get_strides() == [5, 1] + [0] * 7
    assert tsm.mdn_shape(b=5, a=3).get_ushape() == [3, 5] + [1] * 7
    assert tsm.mdn_shape(3, 4).is_equal(tsm.mdn_shape([3, 4] + [1] * 7)) and not tsm.mdn_shape(3, 4).is_equal(
        tsm.mdn_shape(4, 3))
    assert tsm.mdn_shape(3, 0).get_indexes_str(0) == "" and tsm.mdn_shape(3, 0).get_item_count() == 0
    long_sep = tsm.mdn_shape(3, 4, 5).get_shape_info_str("-" * 300)
    assert len(long_sep) == 196 and long_sep.startswith("[3" + "-" * 193)
    for bad in ([3, 4], [1] * 8, None):
        with pytest.raises(TypeError):
            tsm.mdn_shape(bad)
    assert tsm.create_ushape([0, 3]) == [1, 3] + [1] * 7 and tsm.create_ushape([2] * 10) == [1] * 9


NINE = list(range(2, 11))
NINE_FORMS = [
    ("list", lambda: list(NINE)), ("tuple", lambda: tuple(NINE)), ("range", lambda: range(2, 11)),
    ("bytearray", lambda: bytearray(NINE)), ("generator", lambda: (x for x in NINE)), ("map", lambda: map(int, NINE)),
    ("set", lambda: set(NINE)), ("dict keys", lambda: dict.fromkeys(NINE).keys()),
]


# Nine sizes or indexes come from any sequence but str and bytes, and in the conversion pass also from a set,
# generator, dict view, map or zip object; the sequence must hold exactly nine ints.
@pytest.mark.parametrize("form", [f for _, f in NINE_FORMS], ids=[n for n, _ in NINE_FORMS])
def test_nine_sizes_from_any_sequence_but_text(form):
    assert tsm.mdn_shape(form()).get_ushape() == NINE and list(tsm.create_uinfo(form())) == NINE
    big = tsm.mdn_shape([11] * 9)
    assert big.check_indexes(form()) and not tsm.mdn_shape(3, 4).check_indexes(form())
    indexes = lambda: map(lambda x: x - 2 if x < 4 else 0, form())  # 0, 1 and seven 0s
    for name, _ in ARRAYS:
        a = getattr(tsm, name)((n if n < 4 else 1 for n in form()))  # the shape 2, 3
        assert len(a) == 6 and a.set(5, indexes()) and a.get(indexes()) == 5 and a.get_by_pos(1) == 5


@pytest.mark.parametrize("bad", [bytes(NINE), "234567891", NINE[:8], NINE + [11], zip(NINE), (x for x in NINE[:8])],
                         ids=["bytes", "str", "eight", "ten", "zip of tuples", "short generator"])
def test_nine_sizes_refuse_text_and_other_lengths(bad):
    with pytest.raises(TypeError):
        tsm.mdn_shape(bad)


@pytest.mark.parametrize("name, size", ARRAYS)
def test_array_constructors_and_summary(name, size):
    cls = getattr(tsm, name)
    assert own_attributes(cls) == ARRAY_SURFACE
    a = cls([2, 3, 4, 1, 1, 1, 1, 1, 1])
    assert (len(a), a.get_dimension(), a.get_full_size(), set(a.get_data())) == (24, 3, 24 * size, {0})
    assert a.get_shape().get_strides() == [12, 4, 1] + [0] * 6
    assert len(cls((0, 1, 1, 1, 1, 1, 1, 1, 1))) == 0 and cls([1] * 9).get_dimension() == 1
    assert str(cls(tsm.mdn_shape(2, 3))) == ("{dimension = 2, item_size = %d, item_count = 6, full_size = %d, "
                                             "data_size = 6}; shape = [2, 3]; strides = [3, 1]" % (size, 6 * size))
    shape = tsm.mdn_shape(2, 2)
    b, c = cls(shape), cls(shape)
    b.set_all(1)
    assert c.get_data() == [0] * 4
    for bad in ([1] * 8, [1] * 10, [-1] + [1] * 8, [2 ** 32] + [1] * 8, [1.0] * 9, "abcdefghi", None, 3):
        with pytest.raises(TypeError):
            cls(bad)
    z = cls([1] * 9)
    assert z.get_ndarray().shape == (1,) and cls([3, 0] + [1] * 7).get_ndarray().shape == (0,)


# Shapes that hold items but whose positions would overlap (a size of 1 before a greater one) or pass the 32-bit
# index arithmetic are refused where they are made, naming the sizes: no array on them drops its writes.
@pytest.mark.parametrize("sizes, reason", [
    ((2, 1, 3), "a size of 1 stands before a greater one"), ((3, 1, 2), "a size of 1 stands before a greater one"),
    ((1, 1, 4), "a size of 1 stands before a greater one"), ((3, 1, 5), "a size of 1 stands before a greater one"),
    ((2, 65536, 65536), "do not fit the 32-bit index arithmetic")])
def test_shapes_whose_positions_would_overlap_are_refused_by_name(sizes, reason):
    ushape = list(sizes) + [1] * (9 - len(sizes))
    text = "shape [%s] is refused: " % ", ".join(map(str, ushape))
    for make in (lambda: tsm.mdn_shape(*sizes), lambda: tsm.mdn_shape(ushape)) + tuple(
            (lambda c=c: getattr(tsm, c)(ushape)) for c, _ in ARRAYS):
        with pytest.raises(ValueError) as e:
            make()
        assert str(e.value).startswith(text) and reason in str(e.value)
    # Sizes with a 0 hold no item: the empty shape, as before.
    assert tsm.mdn_shape(3, 0).get_item_count() == 0 and tsm.mdn_shape(3, 0, 5).get_item_count() == 0


# get_ndarray keeps every size of the shape's used places, a size of 1 too: a trailing 1 is a free place, so
# (n, 1) is the shape (n,).
@pytest.mark.parametrize("name, size", ARRAYS)
@pytest.mark.parametrize("sizes, numpy_shape", [
    ((1, 4), (1, 4)), ((4, 1), (4,)), ((1,), (1,)), ((1, 1), (1,)), ((1, 2, 3), (1, 2, 3)), ((1, 7, 2), (1, 7, 2)),
    ((5,), (5,)), ((2, 3), (2, 3)), ((0, 3), (0, 3))])
def test_ndarray_keeps_sizes_of_one(name, size, sizes, numpy_shape):
    a = getattr(tsm, name)(tsm.mdn_shape(*sizes))
    n = int(np.prod(sizes))
    for k in range(n):
        assert a.set_by_pos(k + 1, k)
    want = np.arange(1, n + 1).reshape(numpy_shape)
    out = a.get_ndarray()
    assert out.shape == numpy_shape and np.array_equal(out, want) and a.get_data() == want.ravel().tolist()


def test_array_edge_cases():
    f = tsm.mdn_array_float(tsm.mdn_shape(2))
    f.set_all(math.nan)
    assert not f.is_equal(f) and f.copy_from(f)
    a, b = tsm.mdn_array_double(tsm.mdn_shape(2, 3)), tsm.mdn_array_double(tsm.mdn_shape(4))
    a.set_all(1.0)
    assert not a.swap_data(b) and a.swap(b) and len(a) == 4 and len(b) == 6 and b.get_by_pos(5) == 1.0
    assert b.add(b) and b.get_by_pos(0) == 2.0 and b.sub(b) and b.get_data() == [0.0] * 6
    assert b.get_by_pos(6) == 0 and not b.set_by_pos(1.0, 6)
    assert not tsm.mdn_array_s8(tsm.mdn_shape(2, 3)).set_by_index(1, 0, 0, 1, 0, 0, 0, 0, 0, 0)


def ndarray_of(dtype, shape, rng):
    if np.dtype(dtype).kind == "b":
        return rng.random(shape) < 0.5
    if np.dtype(dtype).kind in "iu":
        return rng.integers(-50 if np.dtype(dtype).kind == "i" else 0, 50, size=shape).astype(dtype)
    a = rng.standard_normal(shape).astype(dtype)
    a.flat[:: 3] = 0
    return a


ROUND_TRIPS = [(cls, shape) for cls in ("vec_float", "vec_double") for shape in ((0,), (7,))] + \
    [(cls, shape) for cls in ("mat_float", "mat_double") for shape in ((3, 4), (0, 0), (2, 0), (0,), (7,))]


@pytest.mark.parametrize("cls, shape", ROUND_TRIPS)
@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.int64, np.int32, np.uint8, np.bool_])
def test_numpy_round_trips(cls, dtype, shape):
    rng = np.random.default_rng(3)
    a = ndarray_of(dtype, shape, rng)
    want = np.float32 if cls.endswith("float") else np.float64
    if cls.startswith("vec"):
        c = getattr(tsm, cls)(5, 9.0)
        c.set_data(a)
    else:
        rows, cols = shape if len(shape) == 2 else (1, shape[0])
        c = getattr(tsm, cls)(rows, cols, 9.0)
        assert c.set_data(a.reshape(-1))
        a = a.reshape(rows, cols)
    out = c.get_ndarray()
    expect = a.astype(np.float64).astype(want)
    assert out.dtype == want and out.shape == a.shape and np.array_equal(out, expect)
    assert out.flags.owndata and out.flags.writeable and out.flags.c_contiguous
    # The same values as the item by item path.
    d = getattr(tsm, cls)() if cls.startswith("vec") else getattr(tsm, cls)(*(a.shape + (0.0,)))
    d.set_data(a.reshape(-1).tolist())
    assert np.array_equal(d.get_ndarray(), out)
    if out.size:
        out.flat[0] = 123.0
        assert c.get_ndarray().flat[0] == expect.flat[0]
        a.flat[0] = 77
        assert c.get_ndarray().flat[0] == expect.flat[0]


def test_ndarray_sources_and_views():
    v = tsm.vec_double()
    base = np.arange(10.0)
    v.set_data(base[::2])
    assert list(v) == [0, 2, 4, 6, 8]
    v.set_data(np.array([1.5, 2.5], dtype=np.float16))
    assert list(v) == [1.5, 2.5]
    with pytest.raises(TypeError):
        v.set_data(np.array(["a", "b"]))
    m = tsm.mat_double(2, 2, 0.0)
    with pytest.raises(TypeError):
        m.set_data(np.ones((2, 2)))
    assert m.set_data(np.ones((2, 2)).ravel())
    for arr in (tsm.mdn_array_double(tsm.mdn_shape(2, 2)).get_ndarray(), tsm.vec_float(2).get_ndarray(),
                tsm.mat_float(1, 2, 1.0).get_ndarray()):
        assert arr.flags.owndata and arr.base is None


def test_engine_works_without_numpy():
    code = ("import sys\n"
            "sys.modules['numpy'] = None\n"
            "import norlet.tesmire as t\n"
            "v = t.vec_double(); v.set_data([1.0, 2.0]); print(list(v))\n"
            "m = t.mat_float(1, 2, 0.0); print(m.set_data((3, 4)), m.get(0, 1))\n"
            "for c in (v, m, t.mdn_array_int(t.mdn_shape(2))):\n"
            "    try:\n"
            "        c.get_ndarray(); print('no error')\n"
            "    except ImportError:\n"
            "        print('ImportError')\n")
    out = subprocess.run([sys.executable, "-P", "-c", code], capture_output=True, text=True, env=dict(os.environ),
                         check=False)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split("\n")[:5] == ["[1.0, 2.0]", "True 4.0", "ImportError", "ImportError", "ImportError"]


def test_set_data_does_not_import_numpy():
    code = ("import sys, norlet.tesmire as t\n"
            "v = t.vec_double(); v.set_data([1.0]); m = t.mat_double(1, 1, 0.0); m.set_data([2.0])\n"
            "print('numpy' in sys.modules)")
    out = subprocess.run([sys.executable, "-P", "-c", code], capture_output=True, text=True, check=False)
    assert out.stdout.strip() == "False", out.stderr


def test_constraint_matrix_times_solution_after_vorn():
    s = tsm.lp_storage()
    assert s.create_variable_block("x", [2, 3], tsm.var_type.floating, 0.0, 10.0) == 0
    rows = [([0, 1, 2], [1.0, 1.0, 1.0], 4.0), ([3, 5], [1.0, 2.0], 12.0), ([1, 4], [1.0, 1.0], 9.0)]
    for k, (idx, coefs, right) in enumerate(rows):
        e = tsm.linear_expression("r%d" % k, tsm.ineq_type.less_equal, -math.inf, right)
        e.set_var_count(6)
        e.set_by_coefs(idx, coefs)
        assert s.add_row_from_expression(e, "r%d" % k) == k
    obj = tsm.linear_expression("obj", tsm.ineq_type.objective)
    obj.set_var_count(6)
    obj.set_by_coefs(list(range(6)), [1.0, 2.0, 1.0, 3.0, 1.0, 2.0])
    assert s.add_objective_from_expression(obj, "obj")
    s.set_maximization(True)
    m = tsm.manager()
    assert m.init({"log_console_enable": "false"}) and m.set_params({"vorn.algorithm_enable": "true"})
    m.set_input_lp_storage(s)
    assert m.run() == 30
    sol = m.get_lp_solution(tsm.algorithm_type.vorn)
    model = tsm.lp_model()
    assert model.init_from_storage(s, True)
    a = model.get_constraint_matrix()
    x = sol.get_full_x()
    act = tsm.vec_double()
    assert a.mult(act, x) and len(act) == s.get_row_count()
    for i in range(s.get_row_count()):
        info = s.get_row_info(i)
        assert info.get_left_border() - 1e-7 <= act[i] <= info.get_right_border() + 1e-7
    m.stop()
