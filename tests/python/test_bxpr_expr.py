"""bxpr: BaseExpr text forms, operators, queries and transformations, and the operator classes."""

import itertools
import time

import pytest

import norlet.tesmire.bxpr as bx


@pytest.fixture
def ctx():
    return bx.Context()


@pytest.fixture
def v(ctx):
    return {n: ctx.get_var(n) for n in "abcdpqsxyz"}


def truth_table(e, xs):
    """The values of e over all points of xs, through restrict."""
    out = []
    for bits in itertools.product((bx.zero(), bx.one()), repeat=len(xs)):
        r = e.restrict(dict(zip(xs, bits))).simplify()
        assert r is bx.zero() or r is bx.one(), str(r)
        out.append(r is bx.one())
    return out


# ------------------------------------------------------------------- text forms

def test_text_forms_agree(v):
    a, b, s = v["a"], v["b"], v["s"]
    e = a | ~b
    assert str(e) == repr(e) == "Or(a, ~b)" and bytes(e) == b"Or(a, ~b)"
    assert str(bx.ite(s, e, bx.one())) == "IfThenElse(s, Or(a, ~b), 1)"
    assert str(bx.xnor([a, b])) == "Xnor(a, b)" and str(bx.nite(s, a, b)) == "NotIfThenElse(s, a, b)"
    assert str(bx.or_([a, bx.or_([b, s])])) == "Or(a, Or(b, s))"


def test_to_string_and_to_dot_return_only_a_flag(ctx, v):
    a = v["a"]
    text = ""
    assert a.to_string(text) is True and text == ""
    assert ctx.get_var("").to_string("") is False and ctx.get_var("").to_string("pre") is True
    assert a.to_dot("") is True and (a & a).to_dot("x") is True
    with pytest.raises(TypeError):
        a.to_string(None)


def test_operators_build_unsimplified_pairs(v):
    a, b, c = v["a"], v["b"], v["c"]
    for op, cls in ((lambda x, y: x | y, bx.Or), (lambda x, y: x & y, bx.And), (lambda x, y: x ^ y, bx.Xor)):
        e = op(a, b)
        assert type(e) is cls and e.get_args() == [a, b] and not e.get_simple()
        assert op(a, a).get_args() == [a, a]
    ab = a | b
    for e in (ab.__ror__(c), ab | c):
        assert type(e) is bx.Or and e.get_args() == [ab, c]
    assert a.__rand__(c).get_args() == [a, c] and a.__rxor__(c).get_args() == [a, c]
    assert ~a is a.invert() is a.not_() is bx.not_(a)


def test_array_operators(v):
    a, b = v["a"], v["b"]
    arr = a + b
    assert type(arr) is bx.Array and list(arr) == [a, b]
    assert list(a.__radd__(b)) == [a, b]
    assert list(a * 3) == [a, a, a] and list(3 * a) == [a, a, a] and len(a * 0) == 0


@pytest.mark.parametrize("call", [
    lambda a, b: a | 1, lambda a, b: 1 | a, lambda a, b: True & a, lambda a, b: 0 ^ a, lambda a, b: a & None,
    lambda a, b: a + [b], lambda a, b: a * -1, lambda a, b: a * 2.0, lambda a, b: a * 2**64,
    lambda a, b: a | bx.Array([b]), lambda a, b: a.equiv(True), lambda a, b: bx.BaseExpr.__or__(1, a),
])
def test_wrong_operands_raise_type_error(v, call):
    with pytest.raises(TypeError):
        call(v["a"], v["b"])


def test_kind_property_and_constructor(v):
    x = v["x"]
    assert x.kind == bx.Kind.VAR and x.get_kind() == bx.Kind.VAR
    with pytest.raises(AttributeError):
        x.kind = bx.Kind.ONE
    raw = bx.BaseExpr(bx.Kind.ZERO)
    assert raw.kind == bx.Kind.ZERO
    with pytest.raises(RuntimeError, match=r'^Tried to call pure virtual function "BaseExpr::op_lsh"$'):
        str(raw)
    with pytest.raises(RuntimeError, match=r'"BaseExpr::size"'):
        raw.size()
    with pytest.raises(TypeError):
        bx.BaseExpr(0)


# ------------------------------------------------------------ queries

def test_sat_and_equiv(v):
    x, y = v["x"], v["y"]
    assert bx.zero().sat() == (False, None)
    assert bx.one().sat() == (True, {})
    assert x.sat() == (True, {x: bx.one()})
    assert (~x).sat() == (True, {x: bx.zero()})
    assert (x & ~x).sat() == (False, None)
    ok, point = (x & ~y).sat()
    assert ok and point == {x: bx.one(), y: bx.zero()}
    assert x.equiv(x | x) and not x.equiv(~x) and (x ^ y).equiv(bx.xnor([x, ~y]))


def test_support_and_degree(v):
    x, y = v["x"], v["y"]
    e = ~x | y
    assert e.support() == {x, y} and type(e.support()) is set and e.degree() == 2
    assert bx.one().support() == set() and bx.one().degree() == 0
    assert (x | ~x).support() == {x} and (x | ~x).degree() == 1


def test_restrict2_pairs_up_to_the_shorter_list(v):
    x, y = v["x"], v["y"]
    e = x & y
    assert str(e.restrict2([x, y], [bx.one()])) == "y"
    assert e.restrict2([x, x], [bx.one(), bx.zero()]) is y
    assert str(e.restrict2([], [bx.one()])) == "And(x, y)"
    for bad in (([~x], [bx.one()]), ([x], [x]), ([x], [True]), ([None], [bx.one()]), ("x", [bx.one()])):
        with pytest.raises(TypeError):
            e.restrict2(*bad)


def test_restrict_and_compose_argument_errors(v):
    x = v["x"]
    e = x | v["y"]
    for bad in ({~x: bx.one()}, {x: x}, {x: True}, {x: False}, {x: None}, [(x, bx.one())]):
        with pytest.raises(TypeError):
            e.restrict(bad)
    for bad in ({x: 1}, {None: x}, {~x: x}):
        with pytest.raises(TypeError):
            e.compose(bad)


def test_tseytin_uses_the_callers_context(ctx, v):
    b, c, d = v["b"], v["c"], v["d"]
    e = b & (c ^ d)
    before = ctx.get_var("z").get_id()
    t = e.tseytin(ctx, "t")
    t0, t1 = ctx.get_var("t_0"), ctx.get_var("t_1")
    assert t0.get_id() == before + 2 and t1.get_id() == before + 4
    assert ctx.get_var("t_2").get_id() == before + 6  # nothing else was made
    assert [str(cl) for cl in t.get_args()] == [
        "t_0", "Or(t_1, c, ~d)", "Or(~t_1, c, d)", "Or(~t_1, ~c, ~d)", "Or(t_1, ~c, d)", "Or(~t_0, b)",
        "Or(~t_0, t_1)", "Or(t_0, ~b, ~t_1)"]
    again = e.tseytin(ctx, "t")
    assert again.get_args()[0] is t0
    assert (b | c).tseytin(ctx, "u") is not None and ctx.get_lit(before + 7) is None


# operator class, its Python base, the kind its nodes carry
OPERATORS = [
    ("Nor", "NegativeOperator", "NOR"), ("Nand", "NegativeOperator", "NAND"), ("Xnor", "NegativeOperator", "XNOR"),
    ("Or", "LatticeOperator", "OR"), ("And", "LatticeOperator", "AND"), ("Xor", "Operator", "XOR"),
    ("Unequal", "NegativeOperator", "NEQ"), ("Equal", "Operator", "EQ"),
]

CLASS_METHODS = {  # what each class registers itself, besides __init__
    "Operator": {"get_simple", "get_args", "depth", "size", "is_cnf", "is_dnf", "simplify", "tseytin", "compose",
                 "restrict", "is_clause"},
    "NegativeOperator": {"to_binop", "to_latop"},
    "LatticeOperator": {"to_latop"},
    "Nor": {"to_cnf", "to_dnf", "to_posop"}, "Nand": {"to_cnf", "to_dnf", "to_posop"},
    "Xnor": {"to_cnf", "to_dnf", "to_posop"},
    "Or": {"is_cnf", "is_dnf", "to_binop", "to_cnf", "to_dnf", "to_posop", "identity", "dominator"},
    "And": {"is_cnf", "is_dnf", "to_binop", "to_cnf", "to_dnf", "to_posop", "identity", "dominator"},
    "Xor": {"to_binop", "to_cnf", "to_dnf", "to_latop", "to_posop", "identity"},
    "Unequal": {"to_cnf", "to_dnf", "to_posop"}, "NotImplies": {"to_cnf", "to_dnf", "to_posop"},
    "NotIfThenElse": {"to_cnf", "to_dnf", "to_posop"},
    "Equal": {"to_binop", "to_cnf", "to_dnf", "to_latop", "to_posop"},
    "Implies": {"to_binop", "to_cnf", "to_dnf", "to_latop", "to_posop"},
    "IfThenElse": {"to_binop", "to_cnf", "to_dnf", "to_latop", "to_posop"},
    "Atom": {"depth", "size", "is_cnf", "is_dnf", "simplify", "to_binop", "to_cnf", "to_dnf", "to_latop",
             "to_posop", "tseytin"},
    "Constant": {"compose", "restrict"}, "Known": set(), "Zero": {"is_dnf"}, "One": {"is_cnf"}, "Unknown": set(),
    "Logical": set(), "Illogical": set(), "Literal": {"__abs__", "is_cnf", "is_dnf", "get_ctx", "get_id"},
    "Complement": {"compose", "restrict"}, "Variable": {"compose", "restrict"},
}


@pytest.mark.parametrize("name", sorted(CLASS_METHODS))
def test_methods_each_class_registers(name):
    own = {k for k in vars(getattr(bx, name)) if not k.startswith("_") or k == "__abs__"}
    assert own == CLASS_METHODS[name]


@pytest.mark.parametrize("name,base,kind", OPERATORS)
def test_nary_operator_classes(v, name, base, kind):
    a, b = v["a"], v["b"]
    cls = getattr(bx, name)
    for args in ([], [a], [a, b, a], (a, b), (x for x in (a, b))):
        e = cls(False, args)
        assert type(e) is cls and e.kind == getattr(bx.Kind, kind) and e.get_simple() is False
    e = cls(True, [a, b])
    assert e.get_simple() and e.simplify() is e and e.get_args() == [a, b]
    first, second = e.get_args(), e.get_args()
    assert first is not second and first == second
    first.append(a)
    assert e.get_args() == [a, b]
    for bad in ((False, "ab"), (False, [a, 1]), (False, [None]), (False, a), ([a],)):
        with pytest.raises(TypeError):
            cls(*bad)


def test_operator_corner_cases(ctx, v):
    a, b, x, y = v["a"], v["b"], v["x"], v["y"]
    empty = bx.Or(False, [])
    assert empty.get_args() == [] and empty.depth() == 1 and empty.size() == 1 and empty.is_clause()
    one_arg = bx.Nor(False, [a])
    assert one_arg.kind == bx.Kind.NOR and one_arg.get_args() == [a]
    pair = bx.Or(False, [a, b])
    assert pair.tseytin(ctx, "w") is pair and ctx.get_lit(2 * 10) is None
    with pytest.raises(TypeError):
        bx.Or.to_cnf(a & b)
    with pytest.raises(TypeError):
        pair.tseytin(None, "w")
    assert not hasattr(bx.Xor, "dominator")
    assert (a & (x | ~y)).is_cnf() and not (a & (x | ~y)).is_dnf()
    assert not (a & (x | (y & b))).is_cnf() and not (x | bx.one()).is_cnf()
    assert pair.depth() == 1 and (pair & pair).size() == 7 and (pair & pair).depth() == 2


@pytest.mark.parametrize("cls", ["Operator", "NegativeOperator", "LatticeOperator"])
def test_base_operator_classes_answer_none(v, cls):
    a, b = v["a"], v["b"]
    e = getattr(bx, cls)(bx.Kind.OR, False, [a, b])
    assert e.is_cnf() is False and e.is_dnf() is False and e.get_kind() == bx.Kind.OR
    for method in ("to_cnf", "to_dnf", "to_posop", "simplify", "invert"):
        assert getattr(e, method)() is None, method
    assert e.compose({a: b}) is None and e.restrict({a: bx.one()}) is None
    assert e.compose({}) is e
    assert e.tseytin(bx.Context(), "t") is None
    simple = getattr(bx, cls)(bx.Kind.OR, True, [a, b])
    assert simple.simplify() is simple
    if cls == "LatticeOperator":
        assert e.to_latop() is e and e.to_binop() is None
    elif cls == "NegativeOperator":
        assert e.to_latop() is None and e.to_binop() is None
    else:
        assert e.to_latop() is None and e.to_binop() is None
    assert str(e) == "(a, b)"


def test_equality_implication_and_ite_classes(v):
    p, q, s, x, y, z = v["p"], v["q"], v["s"], v["x"], v["y"], v["z"]
    assert bx.Equal(True, []).get_args() == [] and bx.Unequal(False, [x]).get_args() == [x]
    assert bx.Equal(True, [x, x]).get_args() == [x, x]
    assert set(bx.Equal(False, {x, y}).get_args()) == {x, y}
    with pytest.raises(TypeError):
        bx.Equal(True, "ab")
    imp = bx.Implies(True, p, q)
    assert imp.get_simple() and imp.simplify() is imp
    assert bx.IfThenElse(False, s, x, y).get_args() == [s, x, y]
    assert bx.NotImplies(False, p, q).get_args() == [p, q]
    ite = bx.IfThenElse(False, x, y, z)
    assert ite.to_posop() is ite
    imp = bx.Implies(False, x, y)
    assert imp.to_binop() is imp and type(imp.to_posop()) is bx.Or
    assert type(bx.Implies(False, p, q).to_cnf()) in (bx.Or, bx.And)
    assert "to_binop" not in vars(bx.Unequal) and "to_latop" not in vars(bx.Unequal)
    kinds = [(bx.Unequal(False, [x, y]), "NEQ"), (bx.Equal(False, [x, y]), "EQ"), (bx.NotImplies(False, x, y), "NIMPL"),
             (bx.Implies(False, x, y), "IMPL"), (bx.NotIfThenElse(False, s, x, y), "NITE"),
             (bx.IfThenElse(False, s, x, y), "ITE")]
    for e, kind in kinds:
        assert e.get_kind() == getattr(bx.Kind, kind)
    with pytest.raises(TypeError):
        bx.Equal.to_cnf(bx.Implies(False, x, y))
    with pytest.raises(TypeError):
        bx.Implies(False, x)
    with pytest.raises(TypeError):
        bx.IfThenElse(False, x, y, None)

    class MyImplies(bx.Implies):
        def to_cnf(self):
            return "mine"

    mine = MyImplies(False, x, y)
    assert mine.to_cnf() == "mine" and type(bx.and_([mine, z]).to_cnf()) is not str


# ---------------------------------------------- transformations keep the function

def random_expr(rng, xs, depth):
    if depth == 0 or rng.random() < 0.25:
        r = rng.random()
        if r < 0.08:
            return rng.choice([bx.zero(), bx.one()])
        x = rng.choice(xs)
        return x if rng.random() < 0.5 else ~x
    kind = rng.randrange(12)
    n = rng.randint(1, 3)
    args = [random_expr(rng, xs, depth - 1) for _ in range(n)]
    two = args + [random_expr(rng, xs, depth - 1) for _ in range(2 - min(2, n))]
    three = two + [random_expr(rng, xs, depth - 1)]
    return [lambda: bx.or_(args), lambda: bx.nor(args), lambda: bx.and_(args), lambda: bx.nand(args),
            lambda: bx.xor_(args), lambda: bx.xnor(args), lambda: bx.eq(two), lambda: bx.neq(two[:2]),
            lambda: bx.impl(two[0], two[1]), lambda: bx.nimpl(two[0], two[1]),
            lambda: bx.ite(three[0], three[1], three[2]), lambda: bx.nite(three[0], three[1], three[2])][kind]()


def test_transformations_keep_the_truth_table(v):
    import random
    rng = random.Random(7)
    xs = [v[n] for n in "abcd"]
    for _ in range(60):
        e = random_expr(rng, xs, 3)
        table = truth_table(e, xs)
        for method in ("simplify", "to_posop", "to_nnf", "to_latop", "to_binop", "to_cnf", "to_dnf"):
            r = getattr(e, method)()
            assert truth_table(r, xs) == table, (method, str(e), str(r))
        assert truth_table(e.invert(), xs) == [not t for t in table]
        cnf, dnf = e.to_cnf(), e.to_dnf()
        assert cnf is bx.zero() or cnf.is_cnf(), str(cnf)
        assert dnf is bx.one() or dnf.is_dnf(), str(dnf)
        assert truth_table(e.expand(xs[:2]), xs) == table
        ok, point = e.sat()
        assert ok == any(table)
        if ok:
            assert e.restrict(point).simplify() is bx.one()


def test_cofactor_operations(v):
    a, b, c = v["a"], v["b"], v["c"]
    f = bx.or_([a & b, ~a & c])
    xs = [a, b, c]
    cof1 = f.restrict({a: bx.one()})
    cof0 = f.restrict({a: bx.zero()})
    assert truth_table(f.smoothing([a]), xs) == truth_table(cof0 | cof1, xs)
    assert truth_table(f.consensus([a]), xs) == truth_table(cof0 & cof1, xs)
    assert truth_table(f.derivative([a]), xs) == truth_table(cof0 ^ cof1, xs)
    g = f.compose({a: b ^ c})
    assert truth_table(g, xs) == truth_table(bx.or_([(b ^ c) & b, ~(b ^ c) & c]), xs)
    for method in ("expand", "smoothing", "consensus", "derivative"):
        with pytest.raises(TypeError):
            getattr(f, method)([~a])
        with pytest.raises(TypeError):
            getattr(f, method)("a")


# ---------------------------------------------------------------- long normal forms

_DATA = __import__("pathlib").Path(__file__).resolve().parents[1] / "data" / "bxpr"


def _read_expression(text, variables):
    """An expression in the printed form (constants 0 and 1) over the given variables."""
    fn = {"And": bx.and_, "Or": bx.or_, "Xor": bx.xor_, "Xnor": bx.xnor, "Nand": bx.nand, "Equal": bx.eq,
          "Unequal": bx.neq, "Implies": bx.impl, "NotImplies": bx.nimpl, "IfThenElse": bx.ite,
          "NotIfThenElse": bx.nite}
    lift = lambda a: (bx.one() if a == 1 else bx.zero()) if isinstance(a, int) else a
    nary = {"And", "Or", "Xor", "Xnor", "Nand", "Equal", "Unequal"}
    env = {k: (lambda f, n: (lambda *a: f([lift(x) for x in a])) if n else (lambda *a: f(*[lift(x) for x in a])))(
        f, k in nary) for k, f in fn.items()}
    env.update(variables)
    return eval(text, {"__builtins__": {}}, env)


def _same_function(a, b, variables):
    for bits in itertools.product([bx.zero(), bx.one()], repeat=len(variables)):
        point = dict(zip(variables, bits))
        if str(a.restrict(point)) != str(b.restrict(point)):
            return False
    return True


def _parts(f):
    """The clauses (terms) of a normal form as sets of literal texts."""
    members = f.get_args() if hasattr(f, "get_args") else [f]
    return [frozenset(str(x) for x in p.get_args()) if hasattr(p, "get_args") else frozenset([str(p)])
            for p in members]


@pytest.mark.timed
@pytest.mark.parametrize("form, check", [("to_cnf", "is_cnf"), ("to_dnf", "is_dnf")])
def test_normal_form_of_an_xor_of_compound_operands(form, check):
    # an Xor of twelve operands over five variables, each holding Xors of fourteen arguments: the
    # distribution once combined clause objects instead of literals and ran for many minutes
    ctx = bx.Context()
    names = {"v%d" % i: ctx.get_var("v%d" % i) for i in range(5)}
    e = _read_expression((_DATA / "xor_of_compounds.txt").read_text(), names)
    start = time.monotonic()
    f = getattr(e, form)()
    assert time.monotonic() - start < 20.0      # about 0.3 s idle
    assert getattr(f, check)()
    assert _same_function(e, f, list(names.values()))
    # clauses (terms) of literals, none inside another
    sets = _parts(f)
    assert not any(s < t for s in sets for t in sets)


def test_distribution_flattens_clauses_and_absorbs_by_content():
    ctx = bx.Context()
    a, b, c, d = (ctx.get_var(n) for n in "abcd")
    cases = [
        # the clauses of And arguments join a combination as literals: a | b | ~a is no clause
        bx.or_([bx.and_([a | b, c]), bx.and_([~a | d, c])]),
        bx.or_([bx.and_([a | b, c | d]), bx.and_([a | c, b])]),
        bx.and_([bx.or_([a & b, c]), bx.or_([~a & d, c & ~b])]),
    ]
    for e in cases:
        for form, check in (("to_cnf", "is_cnf"), ("to_dnf", "is_dnf")):
            f = getattr(e, form)()
            assert getattr(f, check)() and _same_function(e, f, [a, b, c, d])
            parts = _parts(f)
            assert not any(s < t for s in parts for t in parts), str(f)
            assert len(parts) == len(set(parts)), str(f)


@pytest.mark.parametrize("build, form", [
    (lambda v: bx.xor_(v[:21]), "to_cnf"),                                # 2^20 clauses
    (lambda v: bx.xor_(v[:21]), "to_dnf"),
    (lambda v: bx.eq(v[:1001]), "to_cnf"),                                # 1001 * 1000 pair clauses
    (lambda v: bx.or_([bx.and_(v[:1001]), bx.and_(v[1001:2002])]), "to_cnf"),  # 1001^2 combinations
])
def test_normal_forms_past_the_size_limit_are_refused(build, form):
    ctx = bx.Context()
    v = [ctx.get_var("x%d" % i) for i in range(2002)]
    start = time.monotonic()
    with pytest.raises(MemoryError, match="more than 1000000"):
        getattr(build(v), form)()
    assert time.monotonic() - start < 30.0


INTERRUPTED = """
import signal, sys, time
import norlet.tesmire.bxpr as bx
# A shell that starts the tests in the background leaves SIGINT ignored.
signal.signal(signal.SIGINT, signal.default_int_handler)
ctx = bx.Context()
e = bx.xor_([ctx.get_var("x%d" % i) for i in range(19)])
print("ready", flush=True)
try:
    getattr(e, sys.argv[1])()
    print("finished", flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
"""


@pytest.mark.timed
@pytest.mark.parametrize("form", ["to_cnf", "to_dnf"])
def test_normal_form_answers_ctrl_c(tmp_path, form):
    # the conversion takes about 3 s; SIGINT 0.3 s into it
    from child_helpers import interrupt, python_child
    script = tmp_path / "interrupted.py"
    script.write_text(INTERRUPTED)
    with python_child(script, [form], tmp_path) as (child, lines):
        assert lines.get(timeout=60) == ["ready"]
        assert interrupt(child, lines, 0.3, 60) < 1.0      # about 0.05 s idle
