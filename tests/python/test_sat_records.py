"""The variable mapping and the witness record."""

import pytest

import norlet.tesmire as tsm


def test_new_mapping():
    v = tsm.var_mapping()
    assert v.get_serial_count() == 0 and v.get_var_map() == {} and v.get_inverse_map() == []
    assert not v.build_inverse_map() and not v.check_inverse_map()
    assert v.get_var_index_name(0) == (False, "")
    assert v.to_string(True) == "" and v.to_string(False) == ""


def test_mapping_both_ways():
    v = tsm.var_mapping()
    v.add_var("x", 0)
    v.add_var("y", 1)
    assert v.get_var_map() == {"x": 0, "y": 1} and v.get_serial_count() == 2
    assert v.build_inverse_map() and v.get_inverse_map() == ["x", "y"] and v.check_inverse_map()
    assert v.get_var_index_name(1) == (True, "y") and v.get_var_index_name(2) == (False, "")
    assert v.to_string(True) == "0 = x\n1 = y\n"
    assert sorted(v.to_string(False).splitlines(keepends=True)) == ["x = 0\n", "y = 1\n"]
    names = v.get_var_map()
    names["z"] = 2
    assert "z" not in v.get_var_map()


def test_inverse_map_needs_dense_serials():
    gaps = tsm.var_mapping()
    gaps.add_var("x", 1)
    gaps.add_var("y", 2)
    assert not gaps.build_inverse_map() and gaps.get_inverse_map() == []
    shared = tsm.var_mapping()
    for name, serial in (("a", 0), ("b", 0), ("c", 2)):
        shared.add_var(name, serial)
    assert shared.build_inverse_map() and not shared.check_inverse_map()
    assert shared.get_var_index_name(1) == (True, "")
    moved = tsm.var_mapping()
    moved.add_var("x", 5)
    moved.add_var("x", 0)
    assert moved.get_var_map() == {"x": 0} and not moved.build_inverse_map()
    moved.clear_data()
    moved.add_var("a", 0)
    assert moved.build_inverse_map()


def test_set_var_map_takes_any_mapping():
    import types
    v = tsm.var_mapping()
    v.add_var("a", 0)
    v.add_var("b", 1)
    v.build_inverse_map()
    v.set_var_map({})
    assert v.get_var_map() == {"a": 0, "b": 1}
    v.set_var_map(types.MappingProxyType({"p": 0, "q": 1}))
    assert v.get_var_map() == {"p": 0, "q": 1} and v.get_inverse_map() == ["a", "b"]
    assert v.build_inverse_map() and v.get_inverse_map() == ["p", "q"]
    for bad in ([("p", 0)], {"p": -1}, {1: 0}, {"p": 1.0}):
        with pytest.raises(TypeError):
            v.set_var_map(bad)
    with pytest.raises(TypeError):
        v.add_var("x", -1)
    with pytest.raises(TypeError):
        v.get_var_index_name(-1)


def test_long_name_line_is_cut():
    v = tsm.var_mapping()
    v.add_var("n" * 190, 0)
    v.add_var("m", 1)
    v.build_inverse_map()
    text = v.to_string(True)
    assert text == "0 = " + "n" * 190 + "1 = m\n"


def test_new_witness_record():
    w = tsm.witness_data()
    assert w.is_empty() and not w.check_witness()
    assert w.get_optimum_value() == -1 and w.get_variable_count() == 0
    assert w.get_res_status() == tsm.result_status.unknown
    assert len(w.get_witness()) == 0 and isinstance(w.get_witness(), tsm.int_vector)
    assert w.get_input_file_name() == "" and w.get_algorithm_name() == ""
    assert not (w.get_log_output() or w.get_file_output() or w.get_binary_format())


def test_witness_values_and_check():
    w = tsm.witness_data()
    for value in (1, -2, 3):
        w.add_witness_item(value)
    assert list(w.get_witness()) == [1, -2, 3] and w.check_witness() and w.is_empty()
    values = w.get_witness()
    values[0] = 5
    assert list(w.get_witness()) == [1, -2, 3]
    for items in ([2], [0], [1, 2, -4]):
        bad = tsm.witness_data()
        for value in items:
            bad.add_witness_item(value)
        assert not bad.check_witness()
    with pytest.raises(TypeError):
        w.add_witness_item(2**31)
    w.add_witness_item(-2**31)
    assert len(w.get_witness()) == 4


def test_witness_flags_and_status():
    w = tsm.witness_data()
    w.set_log_output(True)
    w.set_file_output(1)
    w.set_binary_format(None)
    assert w.get_log_output() and w.get_file_output() and not w.get_binary_format()
    w.set_res_status(tsm.result_status.optimum)
    assert w.get_res_status() == tsm.result_status.optimum and int(w.get_res_status()) == 30
    with pytest.raises(TypeError):
        w.set_res_status(30)
    with pytest.raises(TypeError):
        w.set_log_output("yes")
    w.reset_data()
    assert not w.get_log_output() and w.get_res_status() == tsm.result_status.unknown
