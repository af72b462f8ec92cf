"""bxpr: Python subclasses of BaseExpr whose methods answer the library's operations."""

import gc

import pytest

import norlet.tesmire.bxpr as bx

ROUTED = ["depth", "size", "is_cnf", "is_dnf", "simplify", "to_binop", "to_cnf", "to_dnf", "to_latop", "to_posop",
          "invert", "tseytin", "compose", "restrict_", "op_lsh", "dot_node", "dot_edge", "_sat",
          "insert_support_var", "find_subop", "sat_iter_init"]


def pure(name):
    return r'^Tried to call pure virtual function "BaseExpr::%s"$' % name


class Bare(bx.BaseExpr):
    def __init__(self):
        super().__init__(bx.Kind.VAR)


class DepthOnly(bx.BaseExpr):
    def __init__(self):
        super().__init__(bx.Kind.VAR)

    def depth(self):
        return 5


def complete_class(kind=bx.Kind.VAR):
    """A fresh subclass of the given kind in which every routed operation answers."""

    class Complete(bx.BaseExpr):
        def __init__(self):
            super().__init__(kind)

        def depth(self): return 0
        def size(self): return 1
        def is_cnf(self): return True
        def is_dnf(self): return True
        def simplify(self): return self
        def to_binop(self): return self
        def to_cnf(self): return self
        def to_dnf(self): return self
        def to_latop(self): return self
        def to_posop(self): return self
        def invert(self): return self
        def tseytin(self, c, n): return self
        def compose(self, s): return self
        def restrict_(self, p): return self
        def op_lsh(self, t): pass
        def dot_node(self, t): pass
        def dot_edge(self, t): pass
        def _sat(self): return (True, {})
        def insert_support_var(self, s): pass
        def find_subop(self, flag, c, n, i, defs): return self
        def sat_iter_init(self, it): pass

    return Complete


@pytest.fixture
def x():
    ctx = bx.Context()
    return ctx.get_var("x"), ctx


def test_routing_reaches_python_only_from_native_callers(x):
    var, _ = x
    d = DepthOnly()
    assert d.depth() == 5
    e = d | var
    assert e.depth() == 6
    with pytest.raises(RuntimeError, match=pure("size")):
        e.size()


# a native call that reaches each operation of o (e is an Or that holds o)
NATIVE_CALLS = {
    "depth": lambda e, o, ctx: e.depth(),
    "size": lambda e, o, ctx: e.size(),
    "is_cnf": lambda e, o, ctx: o.is_cnf(),
    "is_dnf": lambda e, o, ctx: o.is_dnf(),
    "simplify": lambda e, o, ctx: bx.Or(False, [o, o]).simplify(),
    "to_binop": lambda e, o, ctx: o.to_binop(),
    "to_cnf": lambda e, o, ctx: o.to_cnf(),
    "to_dnf": lambda e, o, ctx: o.to_dnf(),
    "to_latop": lambda e, o, ctx: o.to_nnf(),
    "to_posop": lambda e, o, ctx: o.to_posop(),
    "invert": lambda e, o, ctx: ~o,
    "tseytin": lambda e, o, ctx: o.tseytin(ctx, "t"),
    "compose": lambda e, o, ctx: e.compose({ctx.get_var("x"): bx.one()}),
    "restrict_": lambda e, o, ctx: e.restrict({ctx.get_var("x"): bx.one()}),
    "op_lsh": lambda e, o, ctx: str(e),
    "dot_node": lambda e, o, ctx: e.to_dot(""),
    "dot_edge": lambda e, o, ctx: e.to_dot(""),
    "_sat": lambda e, o, ctx: o.sat(),
    "insert_support_var": lambda e, o, ctx: e.support(),
    "find_subop": lambda e, o, ctx: bx.xor_([e, ctx.get_var("x")]).tseytin(ctx, "t"),
    "sat_iter_init": lambda e, o, ctx: bx.sat_iter(o),
}


def test_every_operation_is_routed():
    assert sorted(NATIVE_CALLS) == sorted(ROUTED)
    assert sorted(n for n in vars(complete_class()) if n in ROUTED) == sorted(ROUTED)


@pytest.mark.parametrize("name", sorted(NATIVE_CALLS))
def test_missing_method_is_a_pure_virtual_error(x, name):
    var, ctx = x

    # Everything answers except the operation under test.
    Partial = complete_class()
    delattr(Partial, name)
    o = Partial()
    e = bx.Or(False, [o, var])
    with pytest.raises(RuntimeError, match=pure(name)):
        NATIVE_CALLS[name](e, o, ctx)


def test_a_method_calling_up_to_its_base_does_not_recurse():
    class Up(bx.BaseExpr):
        def __init__(self):
            super().__init__(bx.Kind.VAR)

        def depth(self):
            return bx.BaseExpr.depth(self)

    with pytest.raises(RuntimeError, match=pure("depth")):
        Up().depth()
    with pytest.raises(RuntimeError, match=pure("depth")):
        bx.and_([Up(), Up()]).depth()


def test_restrict_is_routed_as_restrict_(x):
    var, _ = x

    class R(bx.BaseExpr):
        def __init__(self):
            super().__init__(bx.Kind.VAR)

        def restrict(self, point):
            return "python"

    r = R()
    assert r.restrict({var: bx.one()}) == "python"
    with pytest.raises(RuntimeError, match=pure("restrict_")):
        (r | var).restrict({var: bx.zero()})


def test_text_operations_contribute_nothing():
    seen = []

    class T(bx.BaseExpr):
        def __init__(self):
            super().__init__(bx.Kind.VAR)

        def op_lsh(self, text):
            seen.append(text)
            return "ignored"

        def dot_node(self, text):
            return "ignored"

        def dot_edge(self, text):
            return "ignored"

    t = T()
    assert str(t) == "" and bytes(t) == b"" and repr(t) == "" and t.to_string("") is False
    assert str(bx.or_([t, t])) == "Or(, )" and seen[-2:] == ["Or(", "Or(, "]
    with pytest.raises(RuntimeError, match=pure("op_lsh")):
        str(Bare())


@pytest.mark.parametrize("result", [5, None, "x", 1.5])
def test_results_that_do_not_convert(x, result):
    var, _ = x

    class S(bx.BaseExpr):
        def __init__(self):
            super().__init__(bx.Kind.VAR)

        def simplify(self):
            return result

    s = S()
    assert s.simplify() == result
    with pytest.raises(RuntimeError, match="Unable to cast Python instance of type"):
        s.sat()


def test_counts_and_sat_pairs_that_do_not_convert(x):
    var, _ = x

    class N(bx.BaseExpr):
        def __init__(self, answer):
            super().__init__(bx.Kind.VAR)
            self.answer = answer

        def depth(self):
            return self.answer

        def simplify(self):
            return self

        def _sat(self):
            return self.answer

    seven = N(7)
    assert bx.or_([seven, var]).depth() == 8
    for bad in (-1, 2**32, None, "x", 1.5):
        n = N(bad)
        with pytest.raises(RuntimeError, match="Unable to cast Python instance of type"):
            bx.or_([n, var]).depth()
    assert N((True, {var: bx.one()})).sat() == (True, {var: bx.one()})
    assert N((False, None)).sat() == (False, None)
    for bad in ((True,), 5, (True, {var: var}), (True, [1]), None):
        with pytest.raises(RuntimeError, match="Unable to cast"):
            N(bad).sat()


def test_arguments_are_copies_or_the_callers_own_objects(x):
    var, ctx = x
    calls = {}

    class A(bx.BaseExpr):
        def __init__(self):
            super().__init__(bx.Kind.VAR)

        def simplify(self):
            return self

        def tseytin(self, c, name):
            calls["tseytin"] = (c, name)
            return c.get_var(name + "_aux")

        def insert_support_var(self, s):
            calls["support"] = set(s)
            s.add(var)

        def compose(self, s):
            calls["compose"] = s
            return var

        def find_subop(self, flag, c, name, index, defs):
            calls["find_subop"] = (flag, c, name, index, defs)
            calls["found"] = c.get_var("found")
            return calls["found"]

        def invert(self):
            return var

        def sat_iter_init(self, it):
            calls["sat_iter"] = it

    a = A()
    aux = bx.BaseExpr.tseytin(a, ctx, "t")
    assert calls["tseytin"][0] is ctx and calls["tseytin"][1] == "t"
    assert aux is ctx.get_var("t_aux") and str(aux) == "t_aux"
    assert a.support() == set() and calls["support"] == set()
    assert bx.or_([a, var]).support() == {var}
    assert bx.BaseExpr.compose(a, {var: bx.one()}) is var and calls["compose"] == {var: bx.one()}
    # find_subop is reached when the library replaces the operators around it
    t = bx.Xor(False, [a, var]).tseytin(ctx, "u")
    flag, c, name, index, defs = calls["find_subop"]
    assert flag is False and c is ctx and name == "u" and index == 1 and defs == []
    assert t is not None and ctx.get_var("found") is calls["found"]
    with pytest.raises(RuntimeError, match="^Unable to convert call argument '4' of type"):
        bx.Xor(False, [var & var, a]).tseytin(ctx, "v")
    it = bx.sat_iter(a)
    assert type(calls["sat_iter"]) is bx.sat_iter and it == bx.sat_iter()
    # a context private to the library reaches Python as a copy that Python owns
    try:
        bx.Xor(False, [a, var]).sat()
    except RuntimeError:
        pass  # a stands in for a literal but has no partner
    private = calls["find_subop"][1]
    assert type(private) is bx.Context and private is not ctx
    del calls["find_subop"]
    assert private.get_var("fresh").get_ctx() is private and str(private.get_var("fresh")) == "fresh"
    # the copy shares the literals of the private context, which is gone
    assert private.get_var("a_0").get_ctx() is None and str(private.get_var("a_0")) == ""
    assert str(calls["found"]) == "found"


def test_overriding_object_lifetime(x):
    var, _ = x
    e = bx.or_([DepthOnly(), var])
    gc.collect()
    with pytest.raises(RuntimeError, match=pure("depth")):
        e.depth()
    assert type(e.get_args()[0]) is bx.BaseExpr
    keep = DepthOnly()
    other = keep
    e = bx.or_([keep, var])
    del keep
    assert e.depth() == 6 and e.get_args()[0] is other
    del other
    gc.collect()
    with pytest.raises(RuntimeError, match=pure("depth")):
        e.depth()


def test_init_must_be_called():
    class NoInit(bx.BaseExpr):
        def __init__(self):
            pass

    with pytest.raises(TypeError, match=r"__init__\(\) must be called when overriding __init__"):
        NoInit()


def test_subclass_instances_are_expressions(x):
    var, _ = x
    d = DepthOnly()
    assert isinstance(d, bx.BaseExpr) and d.kind == bx.Kind.VAR
    arr = bx.Array([d, var])
    assert arr[0] is d and list(bx.dfs_iter(d).get_value() for _ in range(1))[0] is d
    assert bx.or_([d]) is d


@pytest.mark.parametrize("kind", list(bx.Kind.__members__))
def test_subclass_of_any_kind_inside_library_operations(x, kind):
    """A Python object that claims a literal or operator kind is never taken for one."""
    var, ctx = x
    o = complete_class(getattr(bx.Kind, kind))()
    builders = [lambda a: a | var, lambda a: a & ~var, lambda a: a ^ var, lambda a: bx.impl(a, var),
                lambda a: bx.ite(a, var, a), lambda a: bx.eq([a, var, a]), lambda a: bx.nor([a, a]),
                lambda a: bx.nite(var, a, ~var)]
    calls = [lambda e: e.simplify(), lambda e: e.to_posop(), lambda e: e.to_nnf(), lambda e: e.to_binop(),
             lambda e: e.to_cnf(), lambda e: e.to_dnf(), lambda e: e.sat(), lambda e: e.support(),
             lambda e: str(e), lambda e: e.to_dot(""), lambda e: e.tseytin(ctx, "t"), lambda e: bx.sat_iter(e),
             lambda e: e.restrict({var: bx.one()}), lambda e: e.compose({var: var}), lambda e: e.equiv(var),
             lambda e: e.expand([var]), lambda e: e.derivative([var]), lambda e: bx.domain_iter(e).next(),
             lambda e: bx.cf_iter(e, [var]).next(), lambda e: bx.Array([e, o]).simplify(),
             lambda e: bx.terms_iter([e, o]).next(), lambda e: bx.dfs_iter(e).next()]
    for build in builders:
        e = build(o)
        for call in calls:
            try:
                call(e)
            except (RuntimeError, IndexError):
                pass
