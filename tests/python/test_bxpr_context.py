"""bxpr: Context, atoms, constants and literals, and literals whose context or variable is gone."""

import gc

import pytest

import norlet.tesmire.bxpr as bx


def test_ids_come_in_pairs_and_are_never_reused():
    ctx = bx.Context()
    x = ctx.get_var("x")
    assert type(x) is bx.Variable and x.get_id() == 1 and x.get_ctx() is ctx
    comp = ctx.get_lit(0)
    assert type(comp) is bx.Complement and comp.get_id() == 0 and comp is ~x
    assert ctx.get_lit(1) is x and ctx.get_lit(2) is None
    assert ctx.get_var("x") is x
    y = ctx.get_var("y")
    assert y.get_id() == 3 and ctx.get_lit(2) is ~y
    assert ctx.remove_var("x") is True and ctx.remove_var("x") is False
    assert ctx.get_lit(0) is None and ctx.get_lit(1) is None
    assert ctx.get_name("", 0) is False and ctx.get_name("x", 1) is False
    x2 = ctx.get_var("x")
    assert x2 is not x and x2.get_id() == 5 and ctx.get_lit(4) is ~x2
    # the removed variable lives on with its id, without a name
    assert x.get_id() == 1 and str(x) == ""


@pytest.mark.parametrize("text", ["", "anything", "y"])
def test_get_name_answers_for_both_ids_of_a_pair(text):
    ctx = bx.Context()
    ctx.get_var("a")
    ctx.get_var("b")
    arg = str(text)
    assert ctx.get_name(arg, 2) and ctx.get_name(arg, 3) and not ctx.get_name(arg, 4)
    assert arg == text


def test_names_of_any_text():
    ctx = bx.Context()
    empty = ctx.get_var("")
    assert str(empty) == "" and empty.to_string("") is False and empty.to_string("x") is True
    assert str(ctx.get_var("ünï")) == "ünï"
    raw = ctx.get_var(b"\xff\xfe")
    assert bytes(raw) == b"\xff\xfe"
    with pytest.raises(UnicodeDecodeError):
        str(raw)
    with pytest.raises(UnicodeDecodeError):
        repr(raw)


@pytest.mark.parametrize("call", [
    lambda c: c.get_var(1), lambda c: c.get_var(None), lambda c: c.get_var(), lambda c: c.remove_var(1.0),
    lambda c: c.get_lit(-1), lambda c: c.get_lit(2**32), lambda c: c.get_lit(1.0), lambda c: c.get_lit("1"),
    lambda c: c.get_name(1, 1), lambda c: c.get_name("x", -1), lambda c: c.get_var(name="x"),
])
def test_context_argument_errors(call):
    ctx = bx.Context()
    ctx.get_var("x")
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(ctx)
    assert ctx.get_lit(1) is not None and ctx.get_lit(2) is None


def test_highest_ids():
    ctx = bx.Context()
    ctx.get_var("x")
    assert ctx.get_lit(4294967295) is None and ctx.get_name("", 4294967295) is False
    assert ctx.get_lit(2**31) is None


def test_context_is_compared_by_identity_and_not_copyable():
    a, b = bx.Context(), bx.Context()
    assert a != b and a == a
    hash(a)
    import copy
    with pytest.raises(TypeError):
        copy.copy(a)

    class Sub(bx.Context):
        pass

    s = Sub()
    assert s.get_var("q").get_ctx() is s


ATOMS = [  # constructor call, class, kind, is_cnf, is_dnf
    (lambda c: bx.Atom(bx.Kind.OR), "Atom", "OR", False, False),
    (lambda c: bx.Constant(bx.Kind.LOG), "Constant", "LOG", False, False),
    (lambda c: bx.Known(bx.Kind.ZERO, True), "Known", "ZERO", False, False),
    (lambda c: bx.Zero(), "Zero", "ZERO", False, True),
    (lambda c: bx.One(), "One", "ONE", True, False),
    (lambda c: bx.Unknown(bx.Kind.ILL), "Unknown", "ILL", False, False),
    (lambda c: bx.Logical(), "Logical", "LOG", False, False),
    (lambda c: bx.Illogical(), "Illogical", "ILL", False, False),
    (lambda c: bx.Literal(bx.Kind.VAR, c, 3), "Literal", "VAR", True, True),
    (lambda c: bx.Complement(c, 0), "Complement", "COMP", True, True),
    (lambda c: bx.Variable(c, 7), "Variable", "VAR", True, True),
]


@pytest.mark.parametrize("make,cls,kind,cnf,dnf", ATOMS)
def test_atoms(make, cls, kind, cnf, dnf):
    ctx = bx.Context()
    ctx.get_var("x")
    e = make(ctx)
    assert type(e) is getattr(bx, cls)
    assert e.get_kind() == getattr(bx.Kind, kind) and e.kind == getattr(bx.Kind, kind)
    assert e.is_cnf() is cnf and e.is_dnf() is dnf
    assert e.depth() == 0 and e.size() == 1
    for method in ("simplify", "to_binop", "to_cnf", "to_dnf", "to_latop", "to_posop"):
        assert getattr(e, method)() is e
    assert e.tseytin(ctx, "t") is e and ctx.get_lit(2) is None
    assert e.support() == set() or cls == "Variable" or cls == "Complement"
    with pytest.raises(AttributeError):
        e.kind = bx.Kind.ONE


def test_constructed_constants_are_new_objects():
    z = bx.Zero()
    assert z is not bx.zero() and z is not bx.Zero() and z.get_kind() == bx.Kind.ZERO
    assert bx.zero().is_dnf() and not bx.zero().is_cnf() and bx.one().is_cnf() and not bx.one().is_dnf()
    for c in (bx.logical(), bx.illogical()):
        assert not c.is_cnf() and not c.is_dnf() and ~c is c
    assert ~bx.zero() is bx.one() and ~bx.one() is bx.zero()
    # a plain Known has no negation
    assert ~bx.Known(bx.Kind.ONE, True) is None and ~bx.Atom(bx.Kind.ONE) is None


def test_literal_construction():
    ctx = bx.Context()
    v = bx.Variable(ctx, 7)
    assert v.get_id() == 7 and v.get_ctx() is ctx
    assert bx.Variable(ctx, 4294967295).get_id() == 4294967295
    c = bx.Complement(None, 2)
    assert c.get_ctx() is None and c.get_id() == 2
    for bad in (-1, 2**32, 1.0):
        with pytest.raises(TypeError):
            bx.Variable(ctx, bad)
    with pytest.raises(TypeError):
        bx.Literal(9, ctx, 1)
    with pytest.raises(TypeError):
        bx.Variable(ctx=ctx, id=1)


def test_abs_compose_and_restrict_of_literals():
    ctx = bx.Context()
    v = ctx.get_var("v")
    w = ctx.get_var("w")
    c = ~v
    e = w | v
    assert abs(v) is v and abs(c) is v
    assert abs(bx.Literal(bx.Kind.COMP, ctx, 2)) is None
    assert abs(bx.Complement(ctx, 8)) is None
    assert abs(bx.Complement(ctx, 2)) is w
    assert v.compose({v: e}) is e and v.compose({}) is v and v.compose({w: e}) is v
    neg = c.compose({v: e})
    assert type(neg) is bx.Nor and neg.get_args() == [w, v]
    assert c.restrict({v: bx.one()}) is bx.zero() and c.restrict({v: bx.zero()}) is bx.one()
    assert c.restrict({v: bx.logical()}) is bx.logical()
    assert v.restrict({v: bx.One()}) is not bx.one()
    assert bx.one().restrict({v: bx.zero()}) is bx.one() and bx.zero().compose({v: e}) is bx.zero()
    # keys match by object identity only
    twin = bx.Variable(ctx, v.get_id())
    assert v.restrict({twin: bx.zero()}) is v and twin.restrict({v: bx.zero()}) is twin
    assert twin.restrict({twin: bx.zero()}) is bx.zero()


@pytest.mark.parametrize("call", [
    lambda v, e: v.compose([v, e]), lambda v, e: v.restrict({v: v}), lambda v, e: v.restrict({~v: bx.one()}),
    lambda v, e: v.restrict({v: True}), lambda v, e: v.restrict({v: None}), lambda v, e: v.compose({None: e}),
    lambda v, e: v.compose({v: 1}), lambda v, e: v.tseytin(None, "t"), lambda v, e: bx.Variable.compose(e, {}),
])
def test_atom_argument_errors(call):
    ctx = bx.Context()
    v = ctx.get_var("v")
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call(v, v | v)


# ----------------------------------------------------- dropped and removed contexts

def lost_literals(how):
    """A variable and its complement whose name or context is gone, and a live variable."""
    ctx = bx.Context()
    x = ctx.get_var("x")
    y_ctx = bx.Context()
    y = y_ctx.get_var("y")
    nx = ~x
    if how == "removed":
        assert ctx.remove_var("x")
        keep = ctx
    elif how == "dropped":
        del ctx
        gc.collect()
        keep = None
    else:
        x = bx.Variable(None, 1)
        nx = bx.Complement(None, 0)
        keep = None
    return x, nx, y, (keep, y_ctx)


@pytest.mark.parametrize("how", ["removed", "dropped", "none"])
def test_lost_literals_never_crash(how):
    x, nx, y, keep = lost_literals(how)
    assert str(x) == "" and str(nx) == "~" and bytes(nx) == b"~" and repr(x) == ""
    assert abs(nx) is None and abs(x) is x
    assert x.get_id() == 1 and nx.get_id() == 0
    if how != "removed":
        assert x.get_ctx() is None and nx.get_ctx() is None
    assert ~x is None
    e = bx.and_([x, nx, y])
    assert str(e) == "And(, ~, y)"
    assert isinstance(e.to_dot(""), bool)
    assert e.support() == {x, y}
    assert e.depth() == 1 and e.size() == 4
    for method in ("to_posop", "to_nnf", "to_cnf", "to_dnf"):
        assert getattr(bx.nor([x, y]), method)() is None, method
    tctx = bx.Context()
    assert bx.xor_([x, y]).tseytin(tctx, "t") is None
    with pytest.raises(RuntimeError):
        bx.xor_([x, y]).sat()
    with pytest.raises(RuntimeError):
        bx.xor_([x, y]).equiv(x & y)
    with pytest.raises(RuntimeError):
        bx.sat_iter(bx.xor_([x, y]))
    with pytest.raises(RuntimeError):
        bx.Array([bx.xor_([x, y])]).equiv(bx.Array([x & y]))
    assert bx.Array([x, y]).invert() is None
    assert bx.nor([x, y]).invert().get_args() == [x, y]
    assert nx.compose({y: y}) is nx and nx.restrict({y: bx.one()}) is nx
    assert bx.terms_iter([x, y]).get_value() == [None, ~y]
    assert x.simplify() is x and nx.tseytin(tctx, "t") is nx
    assert bx.or_s([x, nx]).get_args() == [x, nx]
    assert bx.abs_(nx) is None


@pytest.mark.parametrize("lit_id", [2**31 - 2, 2**31 - 1, 2**31, 2**32 - 1])
def test_literals_with_extreme_ids_have_no_partner(lit_id):
    ctx = bx.Context()
    x = ctx.get_var("x")
    c, v = bx.Complement(ctx, lit_id), bx.Variable(ctx, lit_id)
    assert c.get_id() == v.get_id() == lit_id
    assert abs(c) is None and ~c is None and ~v is None and str(c) == "~" and str(v) == ""
    assert (c | v).support() == {v}
    assert c.compose({x: x}) is c and c.restrict({x: bx.one()}) is c
    for call in (c.sat, lambda: bx.sat_iter(c), lambda: (c ^ v).sat()):
        with pytest.raises(RuntimeError):
            call()
    assert (c | v).to_posop() is not None and bx.nor([c, v]).to_posop() is None
