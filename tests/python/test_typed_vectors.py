"""The typed vector classes s8_vector ... double_vector."""

import math
import struct

import pytest

import norlet.tesmire as tsm

INT_RANGES = {
    "s8_vector": (-2**7, 2**7 - 1),
    "u8_vector": (0, 2**8 - 1),
    "int_vector": (-2**31, 2**31 - 1),
    "u32_vector": (0, 2**32 - 1),
    "s64_vector": (-2**63, 2**63 - 1),
    "u64_vector": (0, 2**64 - 1),
}
FLOAT_CLASSES = ["float_vector", "double_vector"]
ALL = list(INT_RANGES) + FLOAT_CLASSES


def single(x):
    return struct.unpack("f", struct.pack("f", x))[0]


@pytest.mark.parametrize("name", ALL)
def test_construction_forms(name):
    cls = getattr(tsm, name)
    empty = cls()
    assert len(empty) == 0 and empty.capacity() == 0 and empty.empty() and not empty
    assert list(cls([1, 2, 3])) == [1, 2, 3]
    assert list(cls((1, 2))) == [1, 2]
    assert list(cls(x for x in range(3))) == [0, 1, 2]
    assert list(cls({5})) == [5]
    assert list(cls({1: 0}.keys())) == [1]
    assert list(cls(map(int, "12"))) == [1, 2]
    filled = cls(3, 7)
    assert list(filled) == [7, 7, 7] and filled.capacity() == 3
    assert len(cls(0, 5)) == 0 and cls(0, 5).capacity() == 0
    for bad in ("12", b"12", 5, [1, "x"]):
        with pytest.raises(TypeError):
            cls(bad)
    for count in (-1, 2.0, 2**64):
        with pytest.raises(TypeError):
            cls(count, 0)
    with pytest.raises(TypeError):
        cls(values=[1])

    def failing():
        yield 1
        raise KeyError("boom")

    with pytest.raises(KeyError, match="boom"):
        cls(failing())


@pytest.mark.parametrize("name", list(INT_RANGES))
def test_integer_items_must_fit_exactly(name):
    cls = getattr(tsm, name)
    lo, hi = INT_RANGES[name]
    v = cls([lo, hi])
    assert list(v) == [lo, hi] and v[0] == lo and v.back() == hi
    for bad in (lo - 1, hi + 1, 1.0, 1.5):
        with pytest.raises(TypeError):
            cls([bad])
        with pytest.raises(TypeError):
            v.push_back(bad)
        with pytest.raises(TypeError):
            v[0] = bad
    assert list(v) == [lo, hi]
    assert list(cls([True])) == [1]


def test_float_items_round_to_their_precision():
    f = tsm.float_vector([1, 2])
    assert list(f) == [1.0, 2.0] and all(type(x) is float for x in f)
    f[0] = 0.1
    assert f[0] == single(0.1) and f[0] != 0.1
    f.push_back(1e39)
    assert f.back() == math.inf
    d = tsm.double_vector([0.1])
    assert d[0] == 0.1
    assert list(tsm.float_vector(2, 3)) == [3.0, 3.0]


# A count past the largest a container holds (2^64 - 1 over the item size, at most 2^63 - 1) is the standard
# length error "vector too long" (ValueError), the argument and its count named after it; one the memory does not
# hold is a MemoryError naming the count.
TOO_LONG = [
    ("count 2305843009213693952", lambda: tsm.double_vector(2**61, 0.0)),
    ("count 4611686018427387904", lambda: tsm.u32_vector(2**62, 0)),
    ("count 9223372036854775808", lambda: tsm.s8_vector(2**63, 0)),
    ("fill_range: count 2305843009213693952", lambda: tsm.double_vector().fill_range(2**61, 0.0)),
    ("size 2305843009213693952", lambda: tsm.vec_double(2**61)),
    ("size 4611686018427387904", lambda: tsm.vec_float(2**62, 0.0)),
    ("init: size 2305843009213693952", lambda: tsm.lp_solution().init(2**61)),
]


@pytest.mark.parametrize("named, make", TOO_LONG, ids=[t[0] for t in TOO_LONG])
def test_counts_past_the_largest_are_the_standard_length_error(named, make):
    with pytest.raises(ValueError) as caught:
        make()
    assert str(caught.value).startswith("vector too long: " + named + " is more items than a "), str(caught.value)


# Counts up to the largest are storage the memory does not hold: a MemoryError naming the count, also where this
# library's vector is smaller than the largest (2^61 int, 2^60 double).
@pytest.mark.parametrize("named, make", [
    ("count 4611686018427387904", lambda: tsm.s8_vector(2**62, 0)),
    ("count 2305843009213693952", lambda: tsm.int_vector(2**61, 0)),
    ("count 4611686018427387903", lambda: tsm.u32_vector(2**62 - 1, 0)),
    ("count 2305843009213693951", lambda: tsm.double_vector(2**61 - 1, 0.0)),
    ("fill_range: count 1152921504606846976", lambda: tsm.u64_vector().fill_range(2**60, 0)),
], ids=["s8 2^62", "int 2^61", "u32 2^62-1", "double 2^61-1", "fill_range u64 2^60"])
def test_a_count_the_memory_does_not_hold_is_a_memory_error(named, make):
    with pytest.raises(MemoryError, match="^" + named + ": [0-9]+ bytes cannot be reserved$"):
        make()


@pytest.mark.parametrize("name", ALL)
def test_element_access_and_bad_indexes(name):
    v = getattr(tsm, name)([1, 2, 3])
    v[2] = 9
    assert v[2] == 9 and v.front() == 1 and v.back() == 9
    for index in (3, 4):
        with pytest.raises(IndexError, match="^invalid vector subscript$"):
            v[index]
        with pytest.raises(IndexError, match="^invalid vector subscript$"):
            v[index] = 1
    for index in (-1, 2**32, 1.0, slice(0, 1)):
        with pytest.raises(TypeError):
            v[index]
    assert list(v) == [1, 2, 9]
    empty = getattr(tsm, name)()
    with pytest.raises(IndexError, match="invalid vector subscript"):
        empty.front()
    with pytest.raises(IndexError, match="invalid vector subscript"):
        empty.back()
    # back_pop has no last item to give either, and leaves the vector as it was.
    with pytest.raises(IndexError, match="^invalid vector subscript$"):
        empty.back_pop()
    assert len(empty) == 0 and empty.capacity() == 0


def test_iterators():
    v = tsm.int_vector([1, 2])
    it = iter(v)
    assert iter(it) is it and type(it).__name__ == "iterator"
    assert list(it) == [1, 2]
    with pytest.raises(StopIteration):
        next(it)
    with pytest.raises(StopIteration):
        next(it)
    assert list(iter(tsm.int_vector())) == []
    orphan = iter(tsm.int_vector([1, 2]))
    assert list(orphan) == [1, 2]
    a, b = iter(v), iter(v)
    assert next(a) == 1 and next(a) == 2 and next(b) == 1
    ahead = iter(v)
    next(ahead)
    v[1] = 7
    assert next(ahead) == 7
    kinds = {type(iter(getattr(tsm, n)([1]))) for n in ALL}
    assert len(kinds) == 8


def test_iteration_survives_changes_of_the_vector():
    v = tsm.int_vector([1, 2, 3])
    seen = []
    for x in v:
        seen.append(x)
        if x == 1:
            v.release()
    assert seen == [1]
    grown = tsm.int_vector([1])
    out = []
    for x in grown:
        out.append(x)
        if len(grown) < 50:
            grown.push_back(x + 1)
    assert out == list(range(1, 51))


def test_equality_and_hashing():
    d = tsm.double_vector([1.0, 2.0])
    assert d == tsm.double_vector([1.0, 2.0]) and d == [1.0, 2.0] and d == [1, 2] and [1.0, 2.0] == d
    for other in ((1.0, 2.0), tsm.float_vector([1.0, 2.0]), None, ["x"], 3):
        assert not (d == other) and d != other
    assert tsm.int_vector([1]) != tsm.s64_vector([1])
    nan = tsm.double_vector([math.nan])
    assert nan != nan
    assert tsm.double_vector([0.0]) == tsm.double_vector([-0.0])
    grown = tsm.int_vector([1, 2, 3])
    grown.pop_back()
    assert grown == tsm.int_vector([1, 2]) and grown.capacity() != 2
    assert tsm.s8_vector([1, 2]) != tsm.s8_vector([1])
    with pytest.raises(TypeError):
        hash(d)


def test_text_forms():
    d = tsm.double_vector([1.5, -2.0, 3.25])
    assert str(d) == repr(d) == d.to_string() == "1.500000 -2.000000 3.250000"
    assert d.to_string(", ") == d.to_string(delimiter=", ") == "1.500000, -2.000000, 3.250000"
    assert d.to_string("") == "1.500000-2.0000003.250000"
    assert str(tsm.int_vector()) == tsm.int_vector().to_string("-") == ""
    assert tsm.int_vector([7]).to_string("x") == "7"
    assert str(tsm.s8_vector([-128, 0, 127])) == "-128 0 127"
    assert str(tsm.u64_vector([2**64 - 1])) == str(2**64 - 1)
    assert str(tsm.s64_vector([-2**63])) == str(-2**63)
    assert str(tsm.float_vector([0.1])) == "0.100000"
    assert str(tsm.double_vector([1e20, 4e-7, -0.0])) == "100000000000000000000.000000 0.000000 -0.000000"
    assert tsm.int_vector([1, 2]).to_string("a\0b") == "1a2"
    assert tsm.int_vector([1, 2]).to_string("→") == "1→2"


def test_bulk_copies_and_capacity_growth():
    v = tsm.int_vector()
    v.assign_from([1, 2, 3])
    assert list(v) == [1, 2, 3] and v.capacity() == 3
    v.assign_from(v)
    assert list(v) == [1, 2, 3]
    w = tsm.int_vector(4, 0)
    w.assign_from([1, 2, 3, 4, 5])
    assert w.capacity() == 6
    w.assign_from(list(range(10)))
    assert w.capacity() == 10
    w.assign_from([1])
    assert list(w) == [1] and w.capacity() == 10
    g = tsm.int_vector([1, 2])
    for expected in (3, 4, 6):
        g.insert_to_end([0])
        assert g.capacity() == expected
    g.insert_to_end([])
    assert len(g) == 5
    s = tsm.int_vector([1, 2])
    s.insert_to_end(s)
    assert list(s) == [1, 2, 1, 2]
    d = tsm.double_vector()
    d.assign_from([1, 2])
    d.insert_to_end((3.5,))
    d.insert_to_end(tsm.int_vector([4]))
    assert list(d) == [1.0, 2.0, 3.5, 4.0]
    for name, bad in (("u8_vector", 256), ("u32_vector", -1), ("int_vector", 1.5)):
        target = getattr(tsm, name)([1])
        with pytest.raises(TypeError):
            target.assign_from([bad])
        with pytest.raises(TypeError):
            target.insert_to_end([bad])
        assert list(target) == [1]


def test_editing_operations():
    v = tsm.int_vector(list(range(10)))
    v.release()
    assert len(v) == 0 and v.capacity() == 0
    v.push_back(5)
    assert list(v) == [5]
    p = tsm.int_vector([3, 7])
    cap = p.capacity()
    assert p.back_pop() == 7 and list(p) == [3] and p.capacity() == cap
    p.push_back(7)
    assert p.pop_back() is None and list(p) == [3]
    p.pop_back()
    p.pop_back()
    assert list(p) == []
    with pytest.raises(IndexError):
        p.back_pop()
    s = tsm.int_vector([1, 2, 3])
    s.shrink_back(0)
    s.shrink_back(2)
    assert list(s) == [1]
    s.shrink_back(5)
    assert list(s) == []
    with pytest.raises(TypeError):
        s.shrink_back(-1)
    for name, items, expected in (("s8_vector", [5, -128, -1], [-128, -1, 5]),
                                  ("u8_vector", [255, 0, 128], [0, 128, 255]),
                                  ("u64_vector", [2**64 - 1, 0], [0, 2**64 - 1])):
        x = getattr(tsm, name)(items)
        x.sort()
        assert list(x) == expected
    n = tsm.double_vector([2.0, math.nan, 1.0])
    n.sort()
    assert sorted(x for x in n if not math.isnan(x)) == [1.0, 2.0] and len(n) == 3
    f = tsm.int_vector([1, 2, 3])
    f.fill(9)
    assert list(f) == [9, 9, 9]
    e = tsm.int_vector()
    e.fill(9)
    assert len(e) == 0


@pytest.mark.parametrize("name,count,start,expected", [
    ("int_vector", 3, 10, [10, 11, 12]),
    ("int_vector", 0, 10, []),
    ("s8_vector", 3, 126, [126, 127, -128]),
    ("u8_vector", 3, 254, [254, 255, 0]),
    ("int_vector", 2, 2**31 - 1, [2**31 - 1, -2**31]),
    ("double_vector", 3, 0.5, [0.5, 1.5, 2.5]),
    ("float_vector", 3, 2**24, [2.0**24] * 3),
])
def test_fill_range(name, count, start, expected):
    v = getattr(tsm, name)([0] * 5)
    cap = v.capacity()
    v.fill_range(count, start)
    assert list(v) == expected and v.capacity() == cap


def test_is_present():
    assert not tsm.int_vector().is_present(1)
    assert not tsm.double_vector([math.nan]).is_present(math.nan)
    assert tsm.double_vector([0.0]).is_present(-0.0)
    f = tsm.float_vector()
    f.push_back(0.1)
    assert f.is_present(0.1)
    with pytest.raises(TypeError):
        tsm.u8_vector([1]).is_present(300)

