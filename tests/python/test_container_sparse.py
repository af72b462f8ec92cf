"""Sparse vectors and matrices, and the cell records: cells, arithmetic, products, lazy deletion and dumps."""

import glob
import math

import numpy as np
import pytest

import norlet.tesmire as tsm

NO_INDEX = 2 ** 64 - 1
KINDS = [("float", np.float32, 2.0 ** -22), ("double", np.float64, 2.0 ** -51)]

SP_VEC_SURFACE = ("__init__ __len__ __str__ __repr__ __getitem__ __setitem__ __add__ __sub__ to_string "
                  "data_with_index_to_str full_data_to_string reserve_cells get_cell_count get_full_size "
                  "set_full_size assign_from set_data is_empty get_nonzero_cell_count get_1_cell_count "
                  "get_integer_cell_count are_all_cells_integers get_nonzero_indexes get_nonzero_values "
                  "get_full_sp_vector get_data sum_items sum_abs_items sum_positive_items sum_negative_items "
                  "length_sq length dot dot_dense is_equal get_cell get set_cell delete_cell delete_zero_cells "
                  "mul_cell_value clear mul_num mul_num_new div_num div_num_new minus minus_new add add_new sub "
                  "sub_new add_new_dense sub_new_dense mul_by_item_new mul_by_item_new_dense find_min find_max "
                  "find_abs_min find_abs_max").split()
SP_MAT_SURFACE = ("__init__ __str__ __repr__ to_string assign_from init clear destroy get_cols get_rows "
                  "get_common_cell_count set_initial_cell_count get_initial_cell_count set_zero_count_threshold "
                  "get_zero_count_threshold set_default_zero_count_threshold is_empty are_all_cells_integers "
                  "get_cell_count get_nonzero_cell_count_in_column get_nonzero_cell_count_in_row get_block "
                  "is_column_empty is_row_empty get_row_data get_row_sp_data get_column_data get_column_sp_data "
                  "set_column_data get_cell_value set_cell_value get set mul_cell_value update_column_count "
                  "update_row_count calc_cell_count_by_columns calc_cell_count_by_rows add_new_column clear_column "
                  "delete_column add_new_row clear_row delete_row delete_cell delete_cell_now check_for_excess_zeros "
                  "delete_zero_cells swap_rows swap_cols mul_row_by_value mul_col_by_value mul_num mul_num_new "
                  "add_with add_new sub_new mult mul_mat_new ftran btran btran_ex1 dot_by_row dot_by_column "
                  "rectangular_product set_values_row add_values_row sub_values_row mul_values_row div_values_row "
                  "set_values_col add_values_col sub_values_col mul_values_col div_values_col load_cell "
                  "rebuild_mesh_from_column_data create_identity sum_items sum_items_sq row_to_string data_to_string "
                  "storage_column_to_string check_cell_counters").split()


def own_attributes(cls):
    return [n for n in vars(cls) if n not in ("__module__", "__doc__", "__dict__", "__weakref__")]


def dense(kind, values):
    v = getattr(tsm, "vec_" + kind)()
    v.set_data(list(values))
    return v


def spv(kind, size, cells):
    v = getattr(tsm, "sp_vec_" + kind)()
    v.set_full_size(size)
    for i, x in cells.items():
        assert v.set_cell(i, x, False)
    return v


def cells_of(v):
    return {c.idx: c.value for c in v.get_data()}


def spm(kind, array, threshold=None):
    a = np.asarray(array, dtype=float)
    m = getattr(tsm, "sp_mat_" + kind)()
    assert m.init(0, a.shape[0], a.shape[1])
    if threshold is not None:
        m.set_zero_count_threshold(threshold)
    for (r, c), x in np.ndenumerate(a):
        if x:
            m.set(r, c, x)
    return m


def full(m):
    out = np.zeros((m.get_rows(), m.get_cols()))
    for c in range(m.get_cols()):
        for cell in m.get_block(c):
            out[cell.row, c] = cell.value
    return out


def consistent(m):
    """Rows (through the links) agree with the columns, and the three counts are equal."""
    kind = "float" if isinstance(m, tsm.sp_mat_float) else "double"
    by_cols = full(m)
    v = getattr(tsm, "vec_" + kind)()
    for r in range(m.get_rows()):
        assert m.get_row_data(r, v) and np.array_equal(v.get_ndarray(), by_cols[r].astype(v.get_ndarray().dtype))
    assert m.calc_cell_count_by_rows() == m.calc_cell_count_by_columns() == m.get_cell_count()
    return by_cols


def test_surfaces_and_cells():
    for kind in ("float", "double"):
        assert own_attributes(getattr(tsm, "sp_vec_" + kind)) == SP_VEC_SURFACE
        assert own_attributes(getattr(tsm, "sp_mat_" + kind)) == SP_MAT_SURFACE
        assert own_attributes(getattr(tsm, "sp_cell_" + kind)) == ["__init__", "idx", "value", "value_to_str"]
        assert own_attributes(getattr(tsm, "sp_mcell_" + kind)) == ["__init__", "row", "value", "value_to_str"]
        assert own_attributes(getattr(tsm, "mat_cell_" + kind)) == \
            ["__init__", "row", "col", "value", "reset", "value_to_str"]
    c = tsm.sp_cell_float()
    assert (c.idx, c.value, str(c.value_to_str()), type(c.value_to_str())) == (0, 0.0, "0", tsm.num_string)
    assert (tsm.sp_cell_double(3, 2).value, str(tsm.sp_cell_double(3, 2.5).value_to_str())) == (2.0, "2.5")
    assert tsm.sp_cell_float(0, 0.1).value == 0.10000000149011612 and tsm.sp_cell_float(0, 16777217).value == 16777216.0
    assert str(tsm.sp_cell_float(0, 1e300).value_to_str()) == "+inf"
    m = tsm.sp_mcell_double(tsm.sp_cell_double(7, -1.5))
    assert (m.row, m.value) == (7, -1.5)
    for bad in (lambda: tsm.sp_cell_double(-1, 1.0), lambda: tsm.sp_cell_double(1.0, 1.0),
                lambda: tsm.sp_mcell_float(tsm.sp_cell_double()), lambda: tsm.sp_mcell_float(None),
                lambda: tsm.sp_mcell_float(tsm.sp_mcell_float())):
        with pytest.raises(TypeError):
            bad()
    c = tsm.sp_cell_double()
    c.idx = NO_INDEX
    with pytest.raises(TypeError):
        c.idx = 2 ** 64
    assert c.idx == NO_INDEX
    texts = [(-0.0, "0"), (4e-16, "0"), (5e-16, "5e-16"), (123456.75, "123457"), (1e20, "1e+20"),
             (-2.0 ** 63, "-9223372036854775808"), (2.0 ** 63, "9.22337e+18"), (-math.inf, "-inf"),
             (1234567.0, "1234567")]
    for value, text in texts:
        for cell in (tsm.sp_cell_double(0, value), tsm.sp_mcell_double(0, value), tsm.mat_cell_double(0, 0, value)):
            assert str(cell.value_to_str()) == text, (value, text)
    mc = tsm.mat_cell_float()
    assert (mc.row, mc.col, mc.value) == (NO_INDEX, NO_INDEX, 0.0)
    with pytest.raises(TypeError):
        mc.row = -1


@pytest.mark.parametrize("kind, dtype, eps", KINDS)
def test_sparse_vector_cells_and_texts(kind, dtype, eps):
    S = getattr(tsm, "sp_vec_" + kind)
    v = spv(kind, 10, {2: 3.0, 9: -2.0})
    assert (v.get_cell_count(), v.get_nonzero_indexes(), v.get_nonzero_values()) == (2, [2, 9], [3.0, -2.0])
    assert [(c.idx, c.value, type(c)) for c in v.get_data()] == \
        [(2, 3.0, getattr(tsm, "sp_cell_" + kind)), (9, -2.0, getattr(tsm, "sp_cell_" + kind))]
    assert v.data_with_index_to_str() == "[2] 3.000000; [9] -2.000000; "
    d = S(dense(kind, [0, 1, 0, 0, 2]))
    assert (len(d), d.get_cell_count(), str(d)) == (5, 2, "cells=2; {common=5; occupancy=0.4}")
    e = S()
    assert (len(e), e.is_empty(), str(e), e.data_with_index_to_str(), e.full_data_to_string()) == \
        (0, True, "cells=0; {common=0; occupancy=0}", "", "{empty}")
    out = dense(kind, [5, 5])
    assert not e.get_full_sp_vector(out) and len(out) == 0
    assert spv(kind, 4, {0: 1.0, 3: 2.5}).full_data_to_string() == "1 0 0 2.5"
    assert spv(kind, 3, {}).full_data_to_string() == "{empty}"
    v = spv(kind, 5, {1: 4.0})
    assert (v[4], v[1], v.get_cell(7), v.get_cell(1)) == (0.0, 4.0, (False, 0.0), (True, 4.0))
    # past the full size (a negative index reads as far past it) an index ends the sequence
    # (test_container_iteration lists every container)
    for past in (5, 7, -1, -2 ** 31):
        with pytest.raises(IndexError, match="^sparse vector index out of range$"):
            v[past]
    for bad in (lambda: v[2 ** 31], lambda: v.get(-1), lambda: v.get_cell(-1), lambda: v.dot(None),
                lambda: v + 1.0, lambda: S(5)):
        with pytest.raises(TypeError):
            bad()
    v[7] = 2.0
    assert len(v) == 8 and v.get(7) == 2.0
    v[9] = 0.0
    assert len(v) == 10 and v.get_cell_count() == 2
    v[7] = 0.0
    assert len(v) == 10 and v.get_cell(7) == (False, 0.0)
    w = spv(kind, 5, {})
    assert not w.set_cell(7, 2.0, False) and len(w) == 5 and w.set_cell(7, 2.0, True) and len(w) == 8
    assert w.set_cell(7, 0.0, False) and not w.set_cell(7, 0.0, False)
    w.set_cell(1, 3.0, False)
    assert w.mul_cell_value(1, 0.0) and w.get_cell_count() == 0 and not w.mul_cell_value(2, 2.0)
    assert not S(dense(kind, [eps, 0])).get_cell_count() and S(dense(kind, [eps * 4])).get_cell_count() == 1
    t = spv(kind, 6, {1: 1.0, 3: 1.0, 4: 1.0})
    t.set_full_size(3)
    assert cells_of(t) == {1: 1.0}
    t.set_full_size(10)
    assert t.get_cell_count() == 1
    n = spv(kind, 4, {0: 1.0, 1: 2.0})
    n.mul_num(eps / 2 if kind == "double" else 1.0)
    if kind == "double":
        assert n.get_cell_count() == 0
    s = spv(kind, 3, {0: 1.0, 1: -1.0, 2: 2.0})
    s.add(spv(kind, 3, {1: 1.0 + eps / 2, 2: 1.0}))
    assert s.get_cell_count() == 2 and s.get_nonzero_cell_count() == 2
    c = spv(kind, 3, {0: 1.0, 2: 3.0})
    c.get_data()[0].value = 9.0
    assert c.get(0) == 1.0
    k = S(c)
    k.set_cell(0, 5.0, False)
    assert c.get(0) == 1.0
    c.clear(False)
    assert (len(c), c.get_cell_count()) == (3, 0)
    c.clear(True)
    assert len(c) == 0
    assert spv(kind, 4, {2: -1.0}).get_full_sp_vector(out) and list(out) == [0, 0, -1, 0]
    assert spv(kind, 5, {0: 1.0, 1: -1.0, 2: 3.0}).get_1_cell_count() == 1
    if kind == "double":
        assert spv(kind, 3, {0: 1 + 2 ** -52, 1: 1 - 2 ** -53, 2: -3.0}).are_all_cells_integers()
        assert not spv(kind, 2, {0: 3 - 2 ** -51}).are_all_cells_integers()


@pytest.mark.parametrize("kind, dtype, eps", KINDS)
def test_sparse_vector_arithmetic(kind, dtype, eps):
    S = getattr(tsm, "sp_vec_" + kind)
    a, b = spv(kind, 4, {0: 0.5, 1: 2.0}), spv(kind, 4, {0: -0.5, 3: 1.0})
    for r in (a + b, a.add_new(b)):
        assert cells_of(r) == {1: 2.0, 3: 1.0} and r is not a and len(r) == 4
    assert cells_of(a - b) == cells_of(a.sub_new(b)) == {0: 1.0, 1: 2.0, 3: -1.0}
    assert cells_of(a) == {0: 0.5, 1: 2.0}
    other = spv(kind, 5, {0: 1.0})
    assert cells_of(a + other) == cells_of(a) and len(a + other) == 4
    assert a.add(other) is a and cells_of(a) == {0: 0.5, 1: 2.0}
    e = spv(kind, 4, {})
    assert e.add(b) is e and cells_of(e) == cells_of(b)
    e = spv(kind, 4, {})
    assert e.sub(b) is e and cells_of(e) == {0: 0.5, 3: -1.0}
    d = spv(kind, 4, {0: 1.5, 2: -2.0})
    assert d.add(d) is d and cells_of(d) == {0: 3.0, 2: -4.0}
    assert d.sub(d) is d and d.get_cell_count() == 0 and len(d) == 4
    for name, args in [("mul_num", (2.0,)), ("div_num", (2.0,)), ("minus", ()), ("add", (b,)), ("sub", (b,))]:
        x = spv(kind, 4, {1: 1.0})
        assert getattr(x, name)(*args) is x, name
    x = spv(kind, 4, {1: 1.0})
    assert x.mul_num_new(2.0) is not x and x.div_num(0.0) is x and cells_of(x) == {1: 1.0}
    if kind == "float":
        for f, gone in [(1e-7, True), (1e-6, False)]:
            assert (spv(kind, 2, {0: 1.0}).mul_num(f).get_cell_count() == 0) == gone
        for f, gone in [(2.0 ** 22, True), (2.0 ** 22 - 1, False)]:
            assert (spv(kind, 2, {0: 1.0}).div_num(f).get_cell_count() == 0) == gone
    out = dense(kind, [7, 7, 7])
    assert not a.add_new_dense(out, dense(kind, [1, 1, 1])) and list(out) == [7, 7, 7]
    assert a.add_new_dense(out, dense(kind, [1, 1, 1, 1])) and list(out) == [1.5, 3, 1, 1]
    assert spv(kind, 2, {}).sub_new_dense(out, dense(kind, [0, 2])) and list(out) == [0, -2]
    assert math.copysign(1, out[0]) == -1
    assert len(spv(kind, 3, {0: 1.0}).mul_by_item_new(spv(kind, 3, {1: 1.0}))) == 3
    assert len(spv(kind, 3, {0: 1.0}).mul_by_item_new(spv(kind, 3, {}))) == 0
    assert cells_of(a.mul_by_item_new_dense(dense(kind, [2, 0, 1, 1]))) == {0: 1.0}
    assert spv(kind, 3, {0: 1.0}).dot(spv(kind, 4, {0: 1.0})) == 0.0
    assert spv(kind, 3, {0: 1.0}).dot_dense(dense(kind, [1, 1])) == 0.0
    assert (S().length(), spv(kind, 5, {0: 3.0, 4: 4.0}).length()) == (0.0, 5.0)
    assert spv(kind, 3, {}).is_equal(spv(kind, 3, {})) and not spv(kind, 2, {0: math.nan}).is_equal(
        spv(kind, 2, {0: math.nan}))
    if kind == "double":
        assert spv(kind, 2, {0: 1.0}).is_equal(spv(kind, 2, {0: 1.0 + 2 ** -51}))
        assert not spv(kind, 2, {0: 1.0}).is_equal(spv(kind, 2, {0: 1.0 + 2 ** -50}))
    f = spv(kind, 8, {1: 2.0, 4: -3.0, 7: -3.0})
    assert f.find_min() == (-3.0, 4) and spv(kind, 4, {0: -5.0, 3: 5.0}).find_abs_max() == (5.0, 0)
    vmax = 3.4028234663852886e+38 if kind == "float" else 1.7976931348623157e+308
    assert S().find_min() == (vmax, NO_INDEX) and spv(kind, 3, {2: 5.0}).find_min() == (5.0, 2)
    with pytest.raises(TypeError):
        spv(kind, 2, {}).dot(getattr(tsm, "sp_vec_" + ("double" if kind == "float" else "float"))())


@pytest.mark.parametrize("kind, dtype, eps", KINDS)
def test_sparse_matrix_structure(kind, dtype, eps):
    M = getattr(tsm, "sp_mat_" + kind)
    m = M()
    assert (str(m), m.is_empty(True), m.is_empty(False), m.get_zero_count_threshold()) == \
        ("[rows=0; cols=0]; cells=0; {common=0; occupancy=0}", True, True, 1000)
    assert not m.init(5, 0, 3) and m.init(0, 2, 3) and (m.get_rows(), m.get_cols()) == (2, 3)
    m.set_zero_count_threshold(7)
    m.clear()
    assert m.get_zero_count_threshold() == 7
    m.init(0, 2, 2)
    assert m.get_zero_count_threshold() == 1000
    assert m.set_cell_value(5, 4, 1.0, True) and (m.get_rows(), m.get_cols()) == (6, 5)
    assert not m.set_cell_value(9, 9, 1.0, False) and (m.get_rows(), m.get_cols()) == (6, 5)
    z = M()
    assert z.set_cell_value(0, 0, 0.0, True) and (z.get_rows(), z.get_cols(), z.get_cell_count()) == (1, 1, 0)
    z.set(0, 0, 2.0)
    assert not z.set_cell_value(0, 0, 0.0, True) and z.get_cell_count() == 1 and z.get_cell_value(0, 0) == (True, 0.0)
    z.set_zero_count_threshold(0)
    z.set(0, 0, 2.0)
    z.set(0, 0, 0.0)
    assert z.get_cell_value(0, 0) == (False, 0.0) and z.get_cell_count() == 0
    assert (m.get(50, 0), m.get_cell_value(50, 0), m.get(0, 50), m.get_cell_value(0, 50)) == \
        (0.0, (False, 0.0), 0.0, (False, 0.0))
    assert not m.mul_cell_value(0, 50, 2.0) and not m.delete_cell(0, 50) and not m.delete_cell_now(0, 50)
    assert m.is_column_empty(50) and m.is_row_empty(50) and not m.load_cell(50, 0, 1.0)
    big = spm(kind, np.eye(3) + 1)
    for _ in range(2):
        big.delete_cell(0, 0)
    assert big.get_cell_count() == 9 and big.check_for_excess_zeros() is False
    lazy = M()
    lazy.init(0, 1, 1000)
    for c in range(1000):
        lazy.set(0, c, 1.0)
    for c in range(999):
        lazy.delete_cell(0, c)
    assert lazy.get_cell_count() == 1000
    lazy.delete_cell(0, 999)
    assert lazy.get_cell_count() == 0
    d = spm(kind, [[1, 2, 3], [4, 5, 6]])
    assert d.delete_column(1) and full(d).tolist() == [[1, 3], [4, 6]] and d.delete_row(0)
    assert full(d).tolist() == [[4, 6]]
    consistent(d)
    v = spv(kind, 10, {0: 1.0, 9: 2.0})
    a = spm(kind, np.ones((3, 2)))
    assert a.add_new_column(spv(kind, 0, {})) == NO_INDEX and a.add_new_column(v) == 2 and a.get_rows() == 10
    r = spm(kind, np.ones((2, 2)))
    # A row that cannot take every cell is refused whole (no partial row is left behind).
    assert r.add_new_row(spv(kind, 3, {0: 1.0, 2: 1.0})) == NO_INDEX and r.get_rows() == 2
    assert r.add_new_row(spv(kind, 2, {1: 5.0})) == 2 and r.get_cell_value(2, 1) == (True, 5.0)
    consistent(r)
    ld = M()
    ld.init(3, 3, 3)
    assert ld.load_cell(1, 1, 2.0) and not ld.load_cell(1, 1, 2.0) and ld.get_cell_count() == 1
    ld.load_cell(0, 0, 1.0)
    ld.load_cell(2, 2, 1.0)
    # The links wait for the rebuild (the counters say so); the rows see the loaded cells.
    assert [ld.get_nonzero_cell_count_in_row(i) for i in range(3)] == [1, 1, 1] and not ld.check_cell_counters()
    assert ld.rebuild_mesh_from_column_data() and ld.check_cell_counters()
    i = M()
    i.create_identity(3)
    assert [i.get(k, k) for k in range(3)] == [1.0] * 3 and i.get_cell_count() == 3 and i.are_all_cells_integers()
    assert M().are_all_cells_integers() and not spm(kind, [[math.nan]]).are_all_cells_integers()
    with pytest.raises(TypeError):
        getattr(tsm, "sp_mat_" + ("double" if kind == "float" else "float"))(m)
    with pytest.raises(TypeError):
        m.get(-1, 0)


@pytest.mark.parametrize("kind, dtype, eps", KINDS)
def test_sparse_matrix_exchange_and_texts(kind, dtype, eps):
    m = spm(kind, [[1, 2, 0, 0], [0, 0, 3, 0]])
    V, S = getattr(tsm, "vec_" + kind), getattr(tsm, "sp_vec_" + kind)
    v = V(7, 9.0)
    assert not m.get_row_data(5, v) and len(v) == 7 and m.get_row_data(0, v) and list(v) == [1, 2, 0, 0]
    m.delete_cell(0, 1)
    assert m.get_row_data(0, v) and list(v) == [1, 0, 0, 0]
    s = S()
    assert m.get_row_sp_data(0, s) and cells_of(s) == {0: 1.0} and len(s) == 4
    assert [(c.row, c.value) for c in m.get_block(1)] == [(0, 0.0)] and m.get_block(3) == []
    m.get_block(0)[0].value = 7.0
    assert m.get(0, 0) == 1.0
    assert not m.set_column_data(1, V(1, 1.0)) and m.set_column_data(2, dense(kind, [5, 0]))
    assert m.get_block(2)[0].value == 5.0 and len(m.get_block(2)) == 1
    assert m.swap_rows(1, 1) and not m.swap_rows(0, 3)
    before = full(m)
    assert m.swap_rows(0, 1) and np.array_equal(full(m), before[[1, 0]])
    consistent(m)
    assert m.swap_cols(0, 3) and np.array_equal(full(m), before[[1, 0]][:, [3, 1, 2, 0]])
    consistent(m)
    z = spm(kind, [[1, 2], [3, 4]])
    z.mul_num(eps / 2)
    assert (z.get_cell_count(), z.get_rows(), z.get_cols()) == (0, 2, 2)
    z = spm(kind, [[1, 2], [3, 4]])
    z.mul_row_by_value(0, 0.0)
    assert z.get_cell_count() == 4 and z.get(0, 0) == 0.0
    g = spm(kind, [[1, 0], [0, 2]])
    assert g.add_with(spm(kind, np.ones((3, 5))), False) and (g.get_rows(), g.get_cols()) == (3, 5)
    assert g.get(0, 0) == 2.0 and g.get(2, 4) == 1.0
    c = spm(kind, [[1, 0], [0, 2]])
    c.add_with(spm(kind, [[1, 0], [0, 0]]), True)
    assert c.get_cell_count() == 2 and c.get_cell_value(0, 0) == (True, 0.0)
    c = spm(kind, [[1, 0], [0, 2]], threshold=0)
    c.add_with(spm(kind, [[1, 0], [0, 0]]), True)
    assert c.get_cell_count() == 1
    self_sub = spm(kind, [[1, 2], [0, 3]])
    r = self_sub.sub_new(self_sub)
    assert r is not self_sub and full(self_sub).tolist() == [[1, 2], [0, 3]] and not full(r).any()
    self_sub.add_with(self_sub, True)
    assert not full(self_sub).any()
    assert spm(kind, [[0]]).sum_items() == 0.0 and getattr(tsm, "sp_mat_" + kind)().sum_items_sq() == 0.0
    t = spm(kind, np.zeros((3, 2)))
    assert t.row_to_string(7, True) == "[ 7] " + "%8d  " % 0 * 2
    assert getattr(tsm, "sp_mat_" + kind)().data_to_string(False) == ""
    one = spm(kind, [[1.0, 0, 2.5]])
    assert one.row_to_string(0, False) == "[ 0] " + "%8d  " % 1 + "%8d  " % 0 + "%8.3f  " % 2.5
    assert one.data_to_string(True) == one.row_to_string(0, True) + "\n"
    assert one.storage_column_to_string() == (
        "\ncolumn 0:  (size=1) \n       [ 0,  0] = 1 \ncolumn 1:  (size=0) \n"
        "column 2:  (size=1) \n       [ 0,  2] = 2.500 \n----------> ok \n")
    assert getattr(tsm, "sp_mat_" + kind)().storage_column_to_string() == "\n----------> ok \n"
    for bad in (lambda: m.get_row_data(0, S()), lambda: m.get_row_data(0, None),
                lambda: m.get_row_data(0, getattr(tsm, "vec_" + ("double" if kind == "float" else "float"))())):
        with pytest.raises(TypeError):
            bad()


@pytest.mark.parametrize("kind, dtype, eps", KINDS)
def test_sparse_matrix_products(kind, dtype, eps):
    V = getattr(tsm, "vec_" + kind)
    M = getattr(tsm, "sp_mat_" + kind)
    a = spm(kind, [[1, 2, 0], [0, 3, 4]])
    res, b = V(), dense(kind, [1, 1, 1])
    assert not a.mult(b, b) and not M().mult(res, b) and not a.mult(res, dense(kind, [1, 1]))
    kept = dense(kind, [9, 9, 9, 9, 9])
    for call in (lambda: a.mult(kept, dense(kind, [1, 1])), lambda: a.ftran(kept, V()),
                 lambda: a.btran(kept, dense(kind, [1, 1, 1])), lambda: a.btran_ex1(kept, b, 0.0)):
        assert not call() and list(kept) == [9] * 5
    assert a.mult(res, b) and list(res) == [3, 7] and a.ftran(res, b) and list(res) == [3, 7]
    y = dense(kind, [1, 2])
    assert a.btran(res, y) and list(res) == [1, 8, 8]
    assert a.btran_ex1(res, y, 0.0) and list(res) == [1, 8, 8]
    assert a.btran_ex1(res, y, 5.0) and list(res) == [0, 0, 0]
    e = V()
    assert M().btran_ex1(e, V(), 0.0) and len(e) == 0 and not M().btran(e, V())
    assert a.dot_by_row(0, dense(kind, [1, 1, 1, 1])) == 0.0 and a.dot_by_row(1, dense(kind, [5, 5])) == 15.0
    p = M()
    u, w = spv(kind, 3, {0: 1.0, 2: 2.0}), spv(kind, 2, {1: 3.0})
    assert p.rectangular_product(u, w) is p and (p.get_rows(), p.get_cols(), p.get_initial_cell_count()) == (3, 2, 2)
    assert full(p).tolist() == [[0, 3], [0, 0], [0, 6]]
    assert p.rectangular_product(spv(kind, 0, {}), w) is p and p.get_rows() == 3
    s = spm(kind, [[1, 0], [0, 2]])
    assert s.set_values_row(0, dense(kind, [0.0, 5.0])) and full(s).tolist() == [[1, 5], [0, 2]]
    assert s.add_values_row(0, dense(kind, [-1, -5])) and not full(s)[0].any()
    d = spm(kind, [[1], [2]])
    assert d.div_values_col(0, dense(kind, [1, 0])) and d.get(1, 0) == math.inf
    assert spm(kind, np.ones((2, 3))).mul_mat_new(spm(kind, np.ones((2, 3)))).get_rows() == 0
    prod = spm(kind, np.ones((2, 3))).mul_mat_new(spm(kind, np.ones((3, 2))))
    assert (prod.get_rows(), prod.get_cols(), prod.get_initial_cell_count()) == (2, 2, 0)


@pytest.mark.parametrize("kind, dtype, eps", KINDS)
def test_random_sparse_against_numpy(kind, dtype, eps):
    rng = np.random.default_rng(5 if kind == "float" else 6)
    tol = 1e-4 if kind == "float" else 1e-12
    V = getattr(tsm, "vec_" + kind)
    for _ in range(4):
        n, k, p = rng.integers(2, 9, size=3)
        a = np.where(rng.random((n, k)) < 0.5, rng.standard_normal((n, k)), 0).astype(dtype)
        b = np.where(rng.random((k, p)) < 0.5, rng.standard_normal((k, p)), 0).astype(dtype)
        A, B = spm(kind, a), spm(kind, b)
        x, y = rng.standard_normal(k).astype(dtype), rng.standard_normal(n).astype(dtype)
        r = V()
        assert A.mult(r, dense(kind, x)) == bool(a.any()) and (not a.any() or np.allclose(list(r), a @ x, atol=tol))
        if a.any():
            assert A.btran(r, dense(kind, y)) and np.allclose(list(r), y @ a, atol=tol)
            assert A.btran_ex1(r, dense(kind, y), 0.0) and np.allclose(list(r), y @ a, atol=tol)
            assert math.isclose(A.dot_by_row(0, dense(kind, x)), float(a[0] @ x), abs_tol=tol)
            assert math.isclose(A.dot_by_column(0, dense(kind, y)), float(y @ a[:, 0]), abs_tol=tol)
        if a.any() and b.any():
            assert np.allclose(full(A.mul_mat_new(B)), a @ b, atol=tol)
        u = np.where(rng.random(n) < 0.5, 1.5, 0.0)
        w = np.where(rng.random(p) < 0.5, -2.0, 0.0)
        if u.any() and w.any():
            P = getattr(tsm, "sp_mat_" + kind)()
            P.rectangular_product(getattr(tsm, "sp_vec_" + kind)(dense(kind, u)),
                                  getattr(tsm, "sp_vec_" + kind)(dense(kind, w)))
            assert np.array_equal(full(P), np.outer(u, w))
    # Random edits follow a dense reference; rows agree with columns after each step.
    m = spm(kind, np.zeros((6, 5)), threshold=3)
    ref = np.zeros((6, 5))
    for step in range(200):
        op = rng.integers(0, 7)
        if op == 0:
            r, c, x = rng.integers(0, 6), rng.integers(0, 5), float(rng.integers(-3, 4))
            m.set(r, c, x)
            ref[r, c] = x
        elif op == 1:
            r, c = rng.integers(0, 6), rng.integers(0, 5)
            m.delete_cell(r, c)
            ref[r, c] = 0
        elif op == 2:
            i, j = rng.integers(0, 6, size=2)
            m.swap_rows(i, j)
            ref[[i, j]] = ref[[j, i]]
        elif op == 3:
            i, j = rng.integers(0, 5, size=2)
            m.swap_cols(i, j)
            ref[:, [i, j]] = ref[:, [j, i]]
        elif op == 4:
            c = rng.integers(0, 5)
            col = rng.integers(-2, 3, size=6).astype(float)
            assert m.set_column_data(c, dense(kind, col))
            ref[:, c] = col
        elif op == 5:
            r = rng.integers(0, 6)
            row = rng.integers(-2, 3, size=int(rng.integers(1, 6))).astype(float)
            if rng.integers(0, 2):
                assert m.add_values_row(r, dense(kind, row))
                ref[r, :len(row)] += row
            else:
                assert m.set_values_row(r, dense(kind, row))
                ref[r, :len(row)] = np.where(row != 0, row, ref[r, :len(row)])
        else:
            o = np.where(rng.random((6, 5)) < 0.3, rng.integers(-2, 3, size=(6, 5)), 0).astype(float)
            sub = bool(rng.integers(0, 2))
            m.add_with(spm(kind, o), sub)
            ref = ref - o if sub else ref + o
            m.mul_col_by_value(0, 2.0)
            ref[:, 0] *= 2.0
        assert np.array_equal(consistent(m), ref), step


def test_bad_matrix_indexes_raise():
    m = spm("double", [[1, 2], [3, 4]])
    for call in (lambda: m.get_block(2), lambda: m.mul_row_by_value(2, 1.0), lambda: m.mul_col_by_value(2, 1.0),
                 lambda: m.get_block(2 ** 64 - 1)):
        with pytest.raises(IndexError, match="^invalid matrix subscript$"):
            call()
        assert full(m).tolist() == [[1, 2], [3, 4]]


def test_sparse_errors_are_logged_once_with_their_origin():
    mgr = tsm.manager()
    assert mgr.init({"log_func_name": "true", "log_console_enable": "false"})
    want = []
    for kind in ("float", "double"):
        M, V = getattr(tsm, "sp_mat_" + kind), getattr(tsm, "vec_" + kind)
        pre = "bh::math::sparse_matrix_t<%s>::" % kind
        m = spm(kind, [[1, 2, 0], [0, 3, 4]])
        m.init(5, 0, 3)
        m = spm(kind, [[1, 2, 0], [0, 3, 4]])
        m.clear_column(3)
        m.delete_column(4)
        m.clear_row(2)
        m.delete_row(5)
        m.load_cell(0, 0, 2.0)
        m.set_column_data(0, V(3, 1.0))
        m.swap_rows(0, 2)
        m.swap_cols(1, 3)
        b2, b3 = V(2, 1.0), V(3, 1.0)
        m.mult(V(), b2)
        m.mult(b3, b3)
        m.btran(V(), b3)
        m.btran(b2, b2)
        m.btran_ex1(V(), b3, 0.0)
        m.btran_ex1(b2, b2, 0.0)
        m.dot_by_row(0, V(4, 1.0))
        m.set_values_col(0, V(3, 1.0))
        m.rectangular_product(spv(kind, 0, {}), spv(kind, 2, {0: 1.0}))
        want += [(pre + "init", "Amount of rows (0) or columns (3) is zero."),
                 (pre + "clear_column", "Unable to clear column <3> because number of columns = 3"),
                 (pre + "delete_column", "Unable to delete column <4> because number of columns = 3"),
                 (pre + "clear_row", "Unable to clear row <2> because number of rows = 2"),
                 (pre + "delete_row", "Unable to delete row <5> because number of rows = 2"),
                 (pre + "load_cell", "Loading: cell[0, 0] is duplicated: value 1 is replaced by 2"),
                 (pre + "set_column_data", "Input column data size(3) != rows (2)"),
                 (pre + "swap_rows", "Unable to swap rows: <0> and <2>"),
                 (pre + "swap_cols", "Unable to swap columns: <1> and <3>"),
                 (pre + "mult", "Matrix multiplication {res = A*b}: A.cols(3) != b.size(2)"),
                 (pre + "mult", "Matrix multiplication {res = A*b}:  res == b"),
                 (pre + "btran", "Matrix multiplication {res = b*A} error: A.rows(2) != b.size(3)"),
                 (pre + "btran", "Matrix multiplication {res = b*A} error:  res == b"),
                 (pre + "btran_ex1", "Btran sparse {res = b*A} error: A.rows(2) != b.size(3)"),
                 (pre + "btran_ex1", "Btran sparse {res = b*A} error:  res == b"),
                 (pre + "check_values", "Opration in row [0] is invalid: A-columns(3) != or < row-vector size(4)"),
                 (pre + "check_values",
                  "Operation in column [0] is invalid: A-rows(2) != or < column-vector size(3)"),
                 (pre + "init", "Amount of rows (0) or columns (2) is zero.")]
    mgr.stop()
    lines = [line for f in glob.glob("logs/*.log") for line in open(f, encoding="utf-8").read().splitlines()
             if "{ERROR}" in line]
    for origin, text in set(want):
        hits = [line for line in lines if line.endswith("|[core] " + text) and origin + "(" in line]
        assert len(hits) == want.count((origin, text)), (origin, text, [l for l in lines if text in l])


def test_sizes_from_input_ask_the_memory_check():
    import os
    import subprocess
    import sys
    code = ("import norlet.tesmire as t\n"
            "big = t.sp_vec_double(); big.set_full_size(10**12); big[10**12 - 1] = 1.0\n"
            "m = t.sp_mat_double()\n"
            "calls = [lambda: t.vec_double(10**9), lambda: t.vec_float(10**9, 1.0), lambda: t.vec_double().assign(10**9, 1.0),\n"
            "         lambda: t.mat_double(10**5, 10**5, 0.0), lambda: t.mat_float().create_identity(10**5),\n"
            "         lambda: t.sp_vec_double().reserve_cells(10**9), lambda: m.set(10**10, 0, 1.0),\n"
            "         lambda: m.init(0, 10**10, 1), lambda: big.get_full_sp_vector(t.vec_double()),\n"
            "         lambda: m.add_new_column(big), lambda: m.set_cell_value(0, 2**64 - 1, 1.0, True),\n"
            "         lambda: t.mdn_array_double([10**4, 10**4, 10] + [1] * 6)]\n"
            "for call in calls:\n"
            "    try:\n"
            "        call(); print('none')\n"
            "    except MemoryError:\n"
            "        print('MemoryError')\n"
            "try:\n"
            "    t.sp_vec_double().reserve_cells(2**63)\n"
            "except ValueError as e:\n"
            "    print('ValueError')\n"
            "print(m.get_rows(), m.get_cols())\n")
    env = dict(os.environ, TESMIRE_MEMORY_CEILING=str(10 ** 8))
    out = subprocess.run([sys.executable, "-P", "-c", code], capture_output=True, text=True, env=env, check=False)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split("\n") == ["MemoryError"] * 12 + ["ValueError", "0 0", ""]


# Operations of the row side and of link upkeep, each answering with something readable.
STALE_MESH_OPS = {
    "delete_row": lambda m, k: m.delete_row(0),
    "delete_column": lambda m, k: m.delete_column(1),
    "clear_row": lambda m, k: m.clear_row(2),
    "clear_column": lambda m, k: m.clear_column(0),
    "swap_rows": lambda m, k: m.swap_rows(0, 2),
    "swap_cols": lambda m, k: m.swap_cols(0, 2),
    "get_row_data": lambda m, k: [(m.get_row_data(r, v), list(v)) for r in range(3) for v in [dense(k, [])]],
    "get_row_sp_data": lambda m, k: [(m.get_row_sp_data(r, v), cells_of(v))
                                     for r in range(3) for v in [spv(k, 0, {})]],
    "dot_by_row": lambda m, k: [m.dot_by_row(r, dense(k, [1, 10, 100])) for r in range(3)],
    "btran_ex1": lambda m, k: [(m.btran_ex1(v, dense(k, [1, 10, 100]), 0.0), list(v)) for v in [dense(k, [])]],
    "mul_row_by_value": lambda m, k: [m.mul_row_by_value(r, 2.0) for r in range(3)],
    "mul_values_row": lambda m, k: m.mul_values_row(2, dense(k, [2, 3, 4])),
    "div_values_row": lambda m, k: m.div_values_row(0, dense(k, [2, 4, 8])),
    "add_values_row": lambda m, k: m.add_values_row(2, dense(k, [1, -3, 1])),
    "set_values_row": lambda m, k: m.set_values_row(1, dense(k, [7, 0, 7])),
    "row_to_string": lambda m, k: [m.row_to_string(r, f) for r in range(3) for f in (False, True)],
    "data_to_string": lambda m, k: m.data_to_string(False) + m.data_to_string(True),
    "is_row_empty": lambda m, k: [(m.is_row_empty(r), m.get_nonzero_cell_count_in_row(r)) for r in range(3)],
    "delete_cell": lambda m, k: (m.delete_cell(2, 0), m.delete_cell(0, 0)),
    "delete_cell_now": lambda m, k: (m.delete_cell_now(2, 0), m.delete_cell_now(0, 0), m.delete_cell_now(2, 1)),
    "threshold_0": lambda m, k: (m.set_zero_count_threshold(0), m.delete_cell(2, 1), m.set(1, 1, 0.0)),
    "delete_zero_cells": lambda m, k: (m.mul_cell_value(2, 0, 0.0), m.delete_zero_cells()),
    "set_cell_value": lambda m, k: (m.set_cell_value(1, 0, 5.0, False), m.set_cell_value(0, 1, 9.0, True)),
    "set_column_data": lambda m, k: m.set_column_data(0, dense(k, [0, 8, 0])),
    "add_new_row": lambda m, k: (m.add_new_row(spv(k, 3, {0: 1.0, 2: 2.0})), m.swap_rows(3, 0)),
    "add_new_column": lambda m, k: (m.add_new_column(spv(k, 4, {1: 1.0, 3: 2.0})), m.swap_rows(3, 0)),
    "mul_mat_new": lambda m, k: full(m.mul_mat_new(spm(k, np.eye(3) * 2))).tolist(),
    "add_with": lambda m, k: m.add_with(spm(k, np.ones((3, 3))), True),
    "mult_btran": lambda m, k: [(m.mult(v, dense(k, [1, 1, 1])), m.btran(w, dense(k, [1, 1, 1])), list(v), list(w))
                                for v, w in [(dense(k, []), dense(k, []))]],
    "copy": lambda m, k: getattr(tsm, "sp_mat_" + k)(m).data_to_string(False),
}


@pytest.mark.parametrize("op", sorted(STALE_MESH_OPS))
@pytest.mark.parametrize("kind", ["float", "double"])
def test_rows_see_loaded_cells_before_the_rebuild(kind, op):
    """Cells loaded after linked ones (a loaded cell ahead of linked ones in its column moves their positions):
    every operation answers as on a copy whose mesh was rebuilt, and leaves the same matrix."""
    M = getattr(tsm, "sp_mat_" + kind)
    m = M()
    for r, c, x in ((2, 0, 1.0), (2, 1, 3.0), (0, 2, 5.0)):
        m.set(r, c, x)
    for r, c, x in ((0, 0, 2.0), (1, 1, 4.0), (2, 2, 6.0)):
        assert m.load_cell(r, c, x)
    twin = M(m)
    assert twin.rebuild_mesh_from_column_data()
    assert not m.check_cell_counters() and full(m).tolist() == [[2, 0, 5], [0, 4, 0], [1, 3, 6]]
    assert STALE_MESH_OPS[op](m, kind) == STALE_MESH_OPS[op](twin, kind)
    assert np.array_equal(full(m), full(twin)) and m.to_string() == twin.to_string()
    m.rebuild_mesh_from_column_data()
    assert np.array_equal(consistent(m), full(twin))


def test_load_cell_into_a_cleared_matrix_then_delete_row():
    """The reproducer's sequence: the loaded cell goes with its row instead of staying behind the last row."""
    m = tsm.sp_mat_double()
    m.set(0, 1, 1.0)
    m.clear()
    assert m.load_cell(0, 1, 1e-12) and m.delete_row(0)
    assert (m.get_rows(), m.get_cols(), m.get_cell_count()) == (0, 2, 0) and m.check_cell_counters()
