"""bxpr: Array, its element access, text, logic operations, shifts and reductions."""

import gc

import pytest

import norlet.tesmire.bxpr as bx


@pytest.fixture
def v():
    ctx = bx.Context()
    out = {n: ctx.get_var(n) for n in "abcdxy"}
    out["ctx"] = ctx
    return out


def same(arr, items):
    """The Array holds exactly these objects, in order."""
    got = list(arr)
    return len(got) == len(items) and all(g is i for g, i in zip(got, items))


def test_construction_length_and_text(v):
    a, b = v["a"], v["b"]
    empty = bx.Array()
    assert len(empty) == 0 and empty.size() == 0 and str(empty) == "()" and list(empty) == []
    assert empty.get_slice(0, 0) == [] and empty.get_slice(5, -9) == []
    one = bx.Array([a])
    assert str(one) == repr(one) == one.to_string() == "(a, )"
    two = bx.Array((a, ~b))
    assert str(two) == "(a, ~b, )" and same(two, [a, ~b])
    assert same(bx.Array(x for x in (a, b)), [a, b])
    for bad in ("ab", [a, 1], [a, None], a, 5, [[a]]):
        with pytest.raises(TypeError):
            bx.Array(bad)


@pytest.mark.parametrize("index,expected", [(0, 0), (3, 3), (-1, 3), (-4, 0), (-5, 0), (4, 0), (100, 0),
                                            (2**31 - 1, 0), (-2**31, 0)])
def test_index_normalisation(v, index, expected):
    items = [v[n] for n in "abcd"]
    arr = bx.Array(items)
    assert arr[index] is items[expected] and arr.get_item(index) is items[expected]
    x = v["x"]
    arr[index] = x
    assert arr[expected] is x and len(arr) == 4
    arr.set_item(index, v["y"])
    assert arr[expected] is v["y"]


def test_single_element_and_shared_positions(v):
    a, b = v["a"], v["b"]
    one = bx.Array([a])
    assert all(one.get_item(k) is a for k in (0, -1, 1, -2))
    arr = bx.Array([a, b])
    arr[0] = arr[1]
    assert arr[0] is arr[1] is b


@pytest.mark.parametrize("call", [
    lambda arr: arr[0], lambda arr: arr.get_item(-1), lambda arr: arr.__setitem__(0, bx.one()),
    lambda arr: arr.set_item(3, bx.one()),
])
def test_element_access_on_an_empty_array(call):
    arr = bx.Array()
    with pytest.raises(IndexError):
        call(arr)
    assert len(arr) == 0


@pytest.mark.parametrize("call", [
    lambda arr, a: arr[1.0], lambda arr, a: arr[2**31], lambda arr, a: arr[1:3], lambda arr, a: arr.get_item("0"),
    lambda arr, a: arr.__setitem__(0, None), lambda arr, a: arr.__setitem__(0, 1), lambda arr, a: arr.get_slice(0),
    lambda arr, a: arr.get_slice(0, 2**31), lambda arr, a: arr.set_item(0, [a]),
])
def test_element_access_argument_errors(v, call):
    a = v["a"]
    arr = bx.Array([a, v["b"]])
    with pytest.raises(TypeError):
        call(arr, a)
    assert same(arr, [a, v["b"]])


@pytest.mark.parametrize("start,stop,expected", [
    (1, 3, [1, 2]), (-3, -1, [1, 2]), (0, -1, [0, 1, 2]), (0, 4, [0, 1, 2, 3]), (2, 4, [2, 3]), (3, 3, []),
    (1, 4, [1, 2, 3]), (0, 0, []), (-4, 4, [0, 1, 2, 3]), (7, 2, [0, 1]),
])
def test_slices(v, start, stop, expected):
    items = [v[n] for n in "abcd"]
    arr = bx.Array(items)
    got = arr.get_slice(start, stop)
    assert type(got) is list and len(got) == len(expected) and all(g is items[i] for g, i in zip(got, expected))
    got.clear()
    assert len(arr) == 4


@pytest.mark.parametrize("start,stop", [(1, 5), (3, 1), (2, -3), (1, 100)])
def test_slice_stop_before_start(v, start, stop):
    arr = bx.Array([v[n] for n in "abcd"])
    with pytest.raises(ValueError, match="^vector too long$"):
        arr.get_slice(start, stop)


def test_iteration(v):
    a, b, c = v["a"], v["b"], v["c"]
    arr = bx.Array([a, b])
    it = iter(arr)
    assert iter(it) is it and type(it).__name__ == "iterator"
    del arr
    gc.collect()
    assert next(it) is a and next(it) is b
    for _ in range(2):
        with pytest.raises(StopIteration):
            next(it)
    arr = bx.Array([a, b])
    it = iter(arr)
    arr[1] = c
    assert list(it) == [a, c]


def test_begin_and_end_give_nothing_usable(v):
    arr = bx.Array([v["a"]])
    for name in ("begin", "end"):
        with pytest.raises(TypeError):
            getattr(arr, name)()


def test_no_equality_of_arrays(v):
    a = v["a"]
    x, y = bx.Array([a]), bx.Array([a])
    assert x != y and x == x and x.equiv(y)


# ------------------------------------------------------------------- logic operations

def test_elementwise_operations(v):
    a, b, c, x = v["a"], v["b"], v["c"], v["x"]
    r = bx.Array([a, b, c]) | bx.Array([x])
    assert len(r) == 3 and type(r[0]) is bx.Or and r[0].get_args() == [a, x] and r[1] is b and r[2] is c
    r = bx.Array([x]) & bx.Array([a, b])
    assert len(r) == 2 and type(r[0]) is bx.And and r[0].get_args() == [x, a] and r[1] is b
    r = bx.Array([a, b]) ^ bx.Array()
    assert same(r, [a, b])
    r = bx.Array([a]).xor_(bx.Array([a]))
    assert type(r[0]) is bx.Xor and r[0].get_args() == [a, a]
    assert len(bx.Array() | bx.Array()) == 0
    assert bx.Array([a]).or_(bx.Array([b]))[0].get_args() == [a, b]
    assert bx.Array([a]).and_(bx.Array([b]))[0].get_args() == [a, b]
    inv = ~bx.Array([a, bx.zero()])
    assert inv[0] is ~a and inv[1] is bx.one() and same(bx.Array([a]).invert(), [~a])


def test_concatenation_and_repetition(v):
    a, b = v["a"], v["b"]
    arr = bx.Array([a, b])
    assert same(arr + bx.Array([a]), [a, b, a]) and same(arr.plus(bx.Array()), [a, b])
    assert same(arr * 2, [a, b, a, b]) and same(2 * arr, [a, b, a, b]) and same(arr.mul(1), [a, b])
    assert len(arr * 0) == 0 and len(0 * arr) == 0
    assert len(bx.Array() * (2**64 - 1)) == 0
    with pytest.raises(ValueError, match="^vector too long$"):
        arr * (2**63)
    with pytest.raises(ValueError, match="^vector too long$"):
        arr.zext(2**64 - 1)
    with pytest.raises(ValueError, match="^vector too long$"):
        arr.sext(2**62)


@pytest.mark.parametrize("call", [
    lambda arr: arr * -1, lambda arr: arr.zext(-1), lambda arr: arr * 2.0, lambda arr: arr.mul(2**64),
    lambda arr: arr | 5, lambda arr: arr | None, lambda arr: arr + [bx.one()], lambda arr: arr.equiv(None),
    lambda arr: arr.lsh([bx.one()]), lambda arr: arr.arsh(-1), lambda arr: arr.compose([]),
    lambda arr: arr.restrict({bx.one(): bx.one()}), lambda arr: arr.restrict2([bx.one()], [bx.one()]),
])
def test_operation_argument_errors(v, call):
    arr = bx.Array([v["a"]])
    with pytest.raises(TypeError):
        call(arr)
    assert same(arr, [v["a"]])


def test_extensions(v):
    a, b = v["a"], v["b"]
    assert same(bx.Array([a]).zext(2), [a, bx.zero(), bx.zero()])
    assert same(bx.Array([a, b]).sext(2), [a, b, b, b]) and same(bx.Array([a]).sext(0), [a])
    assert len(bx.Array().zext(0)) == 0 and len(bx.Array().zext(2)) == 2
    for n in (0, 3):
        with pytest.raises(ValueError):
            bx.Array().sext(n)


def test_substitution_and_simplification(v):
    a, b, x = v["a"], v["b"], v["x"]
    arr = bx.Array([a | b, a, b])
    r = arr.restrict({a: bx.one()})
    assert same(r, [bx.one(), bx.one(), b])
    r = arr.restrict2([a, a], [bx.zero(), bx.one()])
    assert same(r, [b, bx.zero(), b])
    assert same(arr.restrict2([a], [bx.zero(), bx.one()]), [b, bx.zero(), b])
    c = arr.compose({a: x})
    assert c[0].get_args() == [x, b] and c[1] is x and c[2] is b
    s = bx.Array([bx.or_([a, bx.zero()]), bx.and_([b, ~b])]).simplify()
    assert same(s, [a, bx.zero()])


def test_equivalence(v):
    a, b = v["a"], v["b"]
    assert bx.Array().equiv(bx.Array())
    assert not bx.Array([a]).equiv(bx.Array([a, b]))
    assert bx.Array([a, b]).equiv(bx.Array([a, b]))
    assert bx.Array([a | b, a]).equiv(bx.Array([b | a, a & a]))
    assert not bx.Array([a, b]).equiv(bx.Array([a, ~b]))


@pytest.mark.parametrize("method,empty,single", [
    ("or_reduce", "zero", "self"), ("and_reduce", "one", "self"), ("xor_reduce", "zero", "self"),
    ("nor_reduce", "one", "neg"), ("nand_reduce", "zero", "neg"), ("xnor_reduce", "one", "neg"),
])
def test_reductions(v, method, empty, single):
    a, b, c = v["a"], v["b"], v["c"]
    assert getattr(bx.Array(), method)() is getattr(bx, empty)()
    got = getattr(bx.Array([a]), method)()
    assert got is (a if single == "self" else ~a)
    many = getattr(bx.Array([a, b, c]), method)()
    kind = {"or": "OR", "and": "AND", "xor": "XOR", "nor": "NOR", "nand": "NAND", "xnor": "XNOR"}[method[:-7]]
    assert many.kind == getattr(bx.Kind, kind) and many.get_args() == [a, b, c]


def test_shifts(v):
    a, b, c, d, x = (v[n] for n in "abcdx")
    arr = bx.Array([a, b, c, d])
    res, out = arr.lsh(bx.Array([x]))
    assert same(res, [x, a, b, c]) and same(out, [d])
    out, res = arr.rsh(bx.Array([x]))
    assert same(out, [a]) and same(res, [b, c, d, x])
    out, res = arr.arsh(1)
    assert same(out, [a]) and same(res, [b, c, d, d])
    res, out = arr.lsh(bx.Array())
    assert same(res, [a, b, c, d]) and len(out) == 0
    out, res = arr.rsh(bx.Array())
    assert len(out) == 0 and same(res, [a, b, c, d])
    out, res = arr.arsh(0)
    assert len(out) == 0 and same(res, [a, b, c, d])
    out, res = arr.arsh(4)
    assert same(out, [a, b, c, d]) and same(res, [d, d, d, d])
    res, out = arr.lsh(arr)
    assert same(res, [a, b, c, d]) and same(out, [a, b, c, d])
    assert type(arr.lsh(arr)) is tuple
    out, res = bx.Array().arsh(0)
    assert len(out) == 0 and len(res) == 0


@pytest.mark.parametrize("call", [
    lambda arr, x: arr.lsh(bx.Array([x] * 5)), lambda arr, x: arr.rsh(bx.Array([x] * 5)),
    lambda arr, x: arr.arsh(5), lambda arr, x: arr.arsh(2**64 - 1), lambda arr, x: bx.Array().lsh(bx.Array([x])),
    lambda arr, x: bx.Array().arsh(1),
])
def test_shift_beyond_the_length(v, call):
    arr = bx.Array([v[n] for n in "abcd"])
    with pytest.raises(ValueError):
        call(arr, v["x"])
    assert len(arr) == 4
