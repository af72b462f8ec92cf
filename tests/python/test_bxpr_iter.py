"""bxpr: the begin/end style iterators over nodes, bit spaces, points, terms, domains, cofactors and models."""

import itertools

import pytest

import norlet.tesmire.bxpr as bx

CLASSES = ["dfs_iter", "sat_iter", "space_iter", "points_iter", "terms_iter", "domain_iter", "cf_iter"]


@pytest.fixture
def v():
    ctx = bx.Context()
    out = {n: ctx.get_var(n) for n in "abcxyz"}
    out["ctx"] = ctx
    return out


def walk(it, end=None):
    """The values of an iterator up to its end, checking that next hands back the iterator."""
    end = end if end is not None else type(it)()
    values = []
    while it != end:
        values.append(it.get_value())
        assert it.next() is it
        assert len(values) < 10000
    assert it == end
    return values


@pytest.mark.parametrize("name", CLASSES)
def test_common_protocol(name):
    cls = getattr(bx, name)
    end = cls()
    assert end == cls() and not (end != cls())
    assert (end == 1) is False and (end != 1) is True and (end == None) is False  # noqa: E711
    with pytest.raises(TypeError):
        hash(end)
    assert not hasattr(cls, "__iter__") and not hasattr(cls, "__next__")
    with pytest.raises(TypeError):
        iter(end)
    with pytest.raises(TypeError):
        cls(None, None, None)


def test_space_iter():
    it = bx.space_iter(2)
    seen = []
    while it != bx.space_iter():
        seen.append((it.get_value(), it.parity()))
        it.next()
    assert seen == [([False, False, False], False), ([True, False, False], True), ([False, True, False], True),
                    ([True, True, False], False)]
    assert it.get_value() == [False, False, True]
    assert walk(bx.space_iter(0)) == [[False]] and bx.space_iter(0).parity() is False
    assert bx.space_iter(2) == bx.space_iter(5)
    assert len(walk(bx.space_iter(4))) == 16
    for bad in (-1, 2**64, 1.5, "2", None):
        with pytest.raises(TypeError):
            bx.space_iter(bad)

    class Index:
        def __index__(self):
            return 3

    assert len(bx.space_iter(Index()).get_value()) == 4


def test_points_iter(v):
    a, b = v["a"], v["b"]
    zero, one = bx.zero(), bx.one()
    points = walk(bx.points_iter([a, b]))
    assert points == [{a: zero, b: zero}, {a: one, b: zero}, {a: zero, b: one}, {a: one, b: one}]
    assert all(type(p) is dict and all(val is zero or val is one for val in p.values()) for p in points)
    assert walk(bx.points_iter([])) == [{}]
    assert [p[a] for p in walk(bx.points_iter([a, a]))] == [zero, one, zero, one]
    assert walk(bx.points_iter((x for x in (a,)))) == [{a: zero}, {a: one}]
    with pytest.raises(TypeError):
        bx.points_iter([a, ~b])
    with pytest.raises(TypeError):
        bx.points_iter([a, None])
    with pytest.raises(TypeError):
        bx.points_iter("ab")


def test_terms_iter(v):
    a, b = v["a"], v["b"]
    terms = walk(bx.terms_iter([a, b]))
    assert terms == [[~a, ~b], [a, ~b], [~a, b], [a, b]]
    assert walk(bx.terms_iter([])) == [[]]
    e = a | b
    first = bx.terms_iter([e, ~a]).get_value()
    assert type(first[0]) is bx.Nor and first[0].get_args() == [a, b] and first[1] is a
    with pytest.raises(TypeError):
        bx.terms_iter([a, 1])


@pytest.mark.parametrize("wrap", [list, tuple, lambda xs: (x for x in xs), lambda xs: map(lambda x: x, xs),
                                  lambda xs: (x for (x,) in zip(xs))])
def test_terms_of_any_iterable(v, wrap):
    # the items of a one-pass iterable reach the terms whether or not they are all variables
    a, b = v["a"], v["b"]
    for items in ([a, b], [~a, b], [a | b]):
        texts = [[str(t) for t in term] for term in walk(bx.terms_iter(wrap(items)))]
        assert texts == [[str(t) for t in term] for term in walk(bx.terms_iter(list(items)))] and len(texts) > 1


def test_domain_iter(v):
    a, b = v["a"], v["b"]
    points = walk(bx.domain_iter(a & ~b))
    assert len(points) == 4 and {frozenset((k, val) for k, val in p.items()) for p in points} == {
        frozenset({(a, x), (b, y)}) for x in (bx.zero(), bx.one()) for y in (bx.zero(), bx.one())}
    assert walk(bx.domain_iter(bx.one())) == [{}]


def test_cf_iter(v):
    a, b, c = v["a"], v["b"], v["c"]
    f = bx.or_([a & b, c])
    cofs = walk(bx.cf_iter(f, [a, b]))
    assert len(cofs) == 4 and cofs[3] is bx.one() and cofs[0] is c
    assert [str(x) for x in walk(bx.cf_iter(f, []))] == [str(f.restrict({}))]
    assert bx.cf_iter().get_value() is None
    with pytest.raises(IndexError, match="^iterator is at its end$"):
        bx.cf_iter().next()
    with pytest.raises(TypeError):
        bx.cf_iter(f, [~a])


def test_dfs_iter(v):
    a, b, c = v["a"], v["b"], v["c"]
    shared = a | b
    e = bx.and_([shared, ~c, shared])
    nodes = walk(bx.dfs_iter(e))
    assert [str(n) for n in nodes] == ["a", "b", "Or(a, b)", "~c", "And(Or(a, b), ~c, Or(a, b))"]
    assert nodes[2] is shared and nodes[-1] is e
    assert walk(bx.dfs_iter(a)) == [a]
    it = bx.dfs_iter(a)
    other = bx.dfs_iter(a)
    assert it == it and it != other
    it.next()
    with pytest.raises(IndexError, match="^iterator is at its end$"):
        it.get_value()
    assert it.next() is it and it == bx.dfs_iter()
    with pytest.raises(IndexError):
        bx.dfs_iter().get_value()


def truth_points(e, xs):
    out = set()
    for bits in itertools.product((bx.zero(), bx.one()), repeat=len(xs)):
        if e.restrict(dict(zip(xs, bits))).simplify() is bx.one():
            out.add(frozenset(zip(xs, bits)))
    return out


def test_sat_iter(v):
    x, y, z = v["x"], v["y"], v["z"]
    assert bx.sat_iter(bx.zero()) == bx.sat_iter()
    assert bx.sat_iter(bx.logical()) == bx.sat_iter()
    assert walk(bx.sat_iter(bx.one())) == [{}]
    assert walk(bx.sat_iter(x)) == [{x: bx.one()}]
    assert walk(bx.sat_iter(~x)) == [{x: bx.zero()}]
    points = walk(bx.sat_iter(x | y))
    assert len(points) == 3 and {frozenset(p.items()) for p in points} == truth_points(x | y, [x, y])
    assert bx.sat_iter(x & ~x) == bx.sat_iter()
    e = bx.or_([x & y, ~x & z, y ^ z])
    points = walk(bx.sat_iter(e))
    assert {frozenset(p.items()) for p in points} == truth_points(e, [x, y, z])
    assert len(points) == len({frozenset(p.items()) for p in points})
    # two iterators both holding a point compare equal
    assert bx.sat_iter(x) == bx.sat_iter(x | y)
    with pytest.raises(TypeError):
        bx.sat_iter(None)


def test_values_are_fresh_containers(v):
    a, b = v["a"], v["b"]
    it = bx.points_iter([a, b])
    first = it.get_value()
    first.clear()
    assert len(it.get_value()) == 2
    t = bx.terms_iter([a])
    t.get_value().append(b)
    assert t.get_value() == [~a]
