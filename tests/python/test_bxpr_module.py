"""The bxpr submodule: frame, expression kinds, class tree and module functions."""

import pickle

import pytest

import norlet.tesmire as tsm
import norlet.tesmire.bxpr as bx

KINDS = [("ZERO", 0), ("ONE", 1), ("LOG", 4), ("ILL", 6), ("COMP", 8), ("VAR", 9), ("NOR", 16), ("OR", 17),
         ("NAND", 18), ("AND", 19), ("XNOR", 20), ("XOR", 21), ("NEQ", 22), ("EQ", 23), ("NIMPL", 24),
         ("IMPL", 25), ("NITE", 26), ("ITE", 27)]

# class: Python base (None for the classes without a base of their own)
CLASS_TREE = {
    "Context": None, "BaseExpr": None, "Atom": "BaseExpr", "Constant": "Atom", "Known": "Constant",
    "Zero": "Known", "One": "Known", "Unknown": "Constant", "Logical": "Unknown", "Illogical": "Unknown",
    "Literal": "Atom", "Complement": "Literal", "Variable": "Literal", "Operator": "BaseExpr",
    "NegativeOperator": "Operator", "LatticeOperator": "Operator", "Nor": "NegativeOperator",
    "Nand": "NegativeOperator", "Xnor": "NegativeOperator", "Or": "LatticeOperator", "And": "LatticeOperator",
    "Xor": "Operator", "Unequal": "NegativeOperator", "Equal": "Operator", "NotImplies": "NegativeOperator",
    "Implies": "Operator", "NotIfThenElse": "NegativeOperator", "IfThenElse": "Operator", "Array": None,
    "dfs_iter": None, "sat_iter": None, "space_iter": None, "points_iter": None, "terms_iter": None,
    "domain_iter": None, "cf_iter": None,
}

FUNCTIONS = ["zero", "one", "logical", "illogical", "or_", "or2", "nor", "nor2", "and_", "and2", "nand", "nand2",
             "xor_", "xor2", "xnor", "xnor2", "eq", "eq2", "neq", "neq2", "not_", "nimpl", "impl", "nite", "ite",
             "nimpl_s", "impl_s", "nite_s", "ite_s", "onehot0", "onehot0b", "onehot", "onehot2", "or_s", "or_s2",
             "nor_s", "nor_s2", "and_s", "and_s2", "nand_s", "nand_s2", "xor_s", "xor_s2", "xnor_s", "xnor_s2",
             "eq_s", "eq_s2", "neq_s", "neq_s2", "abs_"]

INIT_LIST_FUNCTIONS = [f for f in FUNCTIONS if f.endswith("2") or f == "onehot0b"]
LIST_FUNCTIONS = ["or_", "nor", "and_", "nand", "xor_", "xnor", "eq", "neq", "onehot0", "onehot", "or_s", "nor_s",
                  "and_s", "nand_s", "xor_s", "xnor_s", "eq_s", "neq_s"]


@pytest.fixture
def v():
    ctx = bx.Context()
    names = "abcdpqsx"
    variables = {n: ctx.get_var(n) for n in names}
    variables["ctx"] = ctx
    return variables


def test_frame_doc_name_and_version():
    assert bx is tsm.bxpr
    assert bx.__doc__ == "submodule <tesmire.bxpr>"
    assert bx.__name__.endswith(".bxpr")
    assert bx.__version__ == bx.get_version() == "2.7.2"


def test_registered_names():
    public = {name for name in dir(bx) if not name.startswith("_")}
    assert public == set(CLASS_TREE) | set(FUNCTIONS) | {"Kind", "get_version"}
    assert len(FUNCTIONS) == 50 and len(CLASS_TREE) == 36
    assert not hasattr(bx, "ZERO") and not hasattr(bx.BaseExpr, "Kind") and not hasattr(bx, "iterator")


@pytest.mark.parametrize("name,value", KINDS)
def test_kind_members(name, value):
    k = getattr(bx.Kind, name)
    assert k.name == name and k.value == value and int(k) == value and hash(k) == value
    assert k == value and k == bx.Kind(value) and k != None  # noqa: E711
    assert str(k) == "Kind." + name and repr(k) == "<Kind.%s: %d>" % (name, value)
    assert pickle.loads(pickle.dumps(k)) == k


def test_kind_enum_behaviour():
    assert [m for m in bx.Kind.__members__] == [n for n, _ in KINDS]
    odd = bx.Kind(5)
    assert odd.name == "???" and odd.value == 5
    assert bx.Kind(-2**31).value == -2**31
    for bad in (2.0, "OR", 2**31, None):
        with pytest.raises(TypeError):
            bx.Kind(bad)
    with pytest.raises(TypeError):
        bx.Kind.OR < bx.Kind.AND
    with pytest.raises(TypeError):
        bx.Kind.OR | bx.Kind.AND
    # a Kind parameter takes only Kind objects
    with pytest.raises(TypeError):
        bx.Atom(17)
    assert bx.Atom(bx.Kind.OR).get_kind() == bx.Kind.OR


@pytest.mark.parametrize("name,base", sorted(CLASS_TREE.items()))
def test_class_tree(name, base):
    cls = getattr(bx, name)
    assert cls.__doc__ is None or cls.__doc__ == ""
    if base is None:
        assert all(not b.__module__.endswith("bxpr") for b in cls.__bases__)
    else:
        assert cls.__bases__ == (getattr(bx, base),)


@pytest.mark.parametrize("sub,sup,expected", [
    ("Xnor", "NegativeOperator", True), ("Or", "LatticeOperator", True), ("Xor", "LatticeOperator", False),
    ("Equal", "NegativeOperator", False), ("Array", "BaseExpr", False), ("Zero", "Known", True),
    ("Logical", "Unknown", True), ("Unequal", "NegativeOperator", True), ("Implies", "Operator", True),
    ("Variable", "Atom", True), ("Context", "BaseExpr", False), ("sat_iter", "BaseExpr", False),
])
def test_issubclass_table(sub, sup, expected):
    assert issubclass(getattr(bx, sub), getattr(bx, sup)) is expected


def test_instances_take_no_new_attributes(v):
    x = v["x"]
    for obj in (x, bx.zero(), x | x, bx.Array([x]), v["ctx"], bx.space_iter(1)):
        with pytest.raises(AttributeError):
            obj.extra = 1

    class Mine(bx.BaseExpr):
        def __init__(self):
            super().__init__(bx.Kind.VAR)

    mine = Mine()
    mine.extra = 1
    assert mine.extra == 1


def test_shared_constants():
    assert type(bx.zero()) is bx.Zero and type(bx.one()) is bx.One
    assert type(bx.logical()) is bx.Logical and type(bx.illogical()) is bx.Illogical
    assert bx.zero() is bx.zero() and bx.one() is bx.one() and bx.logical() is bx.logical()
    assert [str(f()) for f in (bx.zero, bx.one, bx.logical, bx.illogical)] == ["0", "1", "X", "?"]
    assert bx.Or.identity() is bx.zero() and bx.And.dominator() is bx.zero() and bx.Xor.identity() is bx.zero()
    assert bx.And.identity() is bx.one() and bx.Or.dominator() is bx.one()


def test_short_argument_lists(v):
    a, x = v["a"], v["x"]
    zero, one = bx.zero(), bx.one()
    cases = [  # function, arguments, expected object
        (bx.or_, [], zero), (bx.and_, [], one), (bx.xor_, [], zero), (bx.eq, [], one), (bx.neq, [], zero),
        (bx.nor, [], one), (bx.nand, [], zero), (bx.xnor, [], one),
        (bx.or_, [x], x), (bx.and_, [x], x), (bx.xor_, [x], x), (bx.eq, [x], one), (bx.neq, [x], zero),
        (bx.onehot0, [x], one), (bx.onehot, [x], x), (bx.onehot0, [], one), (bx.onehot, [], zero),
        (bx.or_s, [], zero), (bx.and_s, [], one), (bx.or_s, [x, zero], x), (bx.and_s, [a, zero], zero),
        (bx.xor_s, [x, x], zero), (bx.or_s, [x, ~x], one),
    ]
    for f, args, expected in cases:
        assert f(args) is expected, (f.__name__, args)
    assert bx.nor([x]) is ~x and bx.nand([x]) is ~x and bx.xnor([x]) is ~x


NARY = [  # function, class, kind
    ("or_", "Or", "OR"), ("nor", "Nor", "NOR"), ("and_", "And", "AND"), ("nand", "Nand", "NAND"),
    ("xor_", "Xor", "XOR"), ("xnor", "Xnor", "XNOR"), ("eq", "Equal", "EQ"), ("neq", "Unequal", "NEQ"),
]


@pytest.mark.parametrize("fname,cls,kind", NARY)
def test_nary_builders_keep_their_arguments(v, fname, cls, kind):
    a, b, c = v["a"], v["b"], v["c"]
    f = getattr(bx, fname)
    for args in ([a, b], (a, b, c), [a, a], [a, bx.one()]):
        e = f(args)
        assert type(e) is getattr(bx, cls) and e.kind == getattr(bx.Kind, kind)
        assert e.get_args() == list(args) and e.get_simple() is False
    # generators, sets and map objects are read out first
    assert f(x for x in (a, b)).get_args() == [a, b]
    assert set(f({a, b}).get_args()) == {a, b}
    assert f(map(lambda t: t, [a, b])).get_args() == [a, b]
    simplified = getattr(bx, fname.rstrip("_") + "_s")([a, b])
    assert str(simplified) == str(f([a, b]).simplify())


def test_two_and_three_argument_builders(v):
    p, q, s, a, b = v["p"], v["q"], v["s"], v["a"], v["b"]
    for fname, cls in (("impl", bx.Implies), ("nimpl", bx.NotImplies)):
        e = getattr(bx, fname)(p, q)
        assert type(e) is cls and e.get_args() == [p, q] and not e.get_simple()
    for fname, cls in (("ite", bx.IfThenElse), ("nite", bx.NotIfThenElse)):
        e = getattr(bx, fname)(s, a, b)
        assert type(e) is cls and e.get_args() == [s, a, b]
    assert bx.impl(bx.one(), q).kind == bx.Kind.IMPL
    assert bx.impl_s(bx.one(), q) is q
    assert bx.impl_s(bx.zero(), q) is bx.one()
    assert bx.ite_s(bx.one(), a, b) is a and bx.ite_s(bx.zero(), a, b) is b
    assert bx.nite_s(bx.one(), a, b) is ~a
    assert str(bx.nimpl_s(p, q)) == str(bx.nimpl(p, q).simplify())


def test_not_abs_and_onehot(v):
    a, b, c, x = v["a"], v["b"], v["c"], v["x"]
    assert bx.not_(bx.zero()) is bx.one() and bx.not_(bx.one()) is bx.zero()
    nx = bx.not_(x)
    assert type(nx) is bx.Complement and nx.get_id() == x.get_id() - 1 and nx is ~x
    assert bx.abs_(x) is x and bx.abs_(nx) is x
    oh0 = bx.onehot0([a, b, c])
    assert type(oh0) is bx.And
    assert [str(cl) for cl in oh0.get_args()] == ["Or(~a, ~b)", "Or(~a, ~c)", "Or(~b, ~c)"]
    oh = bx.onehot([a, b])
    assert type(oh) is bx.And and [str(cl) for cl in oh.get_args()] == ["Or(~a, ~b)", "Or(a, b)"]


@pytest.mark.parametrize("fname", INIT_LIST_FUNCTIONS)
def test_initializer_list_forms_refuse_every_python_object(v, fname):
    a, b = v["a"], v["b"]
    f = getattr(bx, fname)
    for arg in ([a, b], (a, b), None, a, bx.Array([a])):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            f(arg)


@pytest.mark.parametrize("fname", LIST_FUNCTIONS)
def test_list_functions_refuse_non_expressions(v, fname):
    a = v["a"]
    f = getattr(bx, fname)
    for arg in ([a, True], [a, 1], [a, None], "ab", b"ab", a, None, 5, [[a]]):
        with pytest.raises(TypeError, match="incompatible function arguments"):
            f(arg)


def test_single_expression_functions_refuse_non_expressions(v):
    a = v["a"]
    for call in (lambda: bx.not_(1), lambda: bx.not_(True), lambda: bx.not_(None), lambda: bx.impl(a, None),
                 lambda: bx.ite(a, a, 0), lambda: bx.abs_(a | a), lambda: bx.abs_(bx.one()),
                 lambda: bx.or_(args=[a]), lambda: bx.zero(1)):
        with pytest.raises(TypeError):
            call()


REGISTRATION_ORDER = {
    "BaseExpr": ["__init__", "kind", "__bytes__", "__str__", "__repr__", "__invert__", "__or__", "__ror__", "__and__",
                 "__rand__", "__xor__", "__rxor__", "__add__", "__radd__", "__mul__", "__rmul__", "get_kind", "not_",
                 "to_string", "to_dot", "sat", "to_nnf", "equiv", "support", "degree", "expand", "smoothing",
                 "consensus", "derivative", "depth", "size", "is_cnf", "is_dnf", "simplify", "to_binop", "to_cnf",
                 "to_dnf", "to_latop", "to_posop", "invert", "tseytin", "compose", "restrict", "restrict2"],
    "Array": ["__init__", "__getitem__", "__setitem__", "__iter__", "__len__", "__str__", "__repr__", "__or__",
              "__and__", "__xor__", "__add__", "__mul__", "__rmul__", "__invert__", "to_string", "invert", "or_",
              "and_", "xor_", "plus", "mul", "get_item", "set_item", "get_slice", "size", "begin", "end", "simplify",
              "compose", "restrict", "restrict2", "equiv", "zext", "sext", "nor_reduce", "or_reduce", "nand_reduce",
              "and_reduce", "xnor_reduce", "xor_reduce", "lsh", "rsh", "arsh"],
    "space_iter": ["__init__", "__eq__", "__ne__", "get_value", "next", "parity"],
    "Operator": ["__init__", "get_simple", "get_args", "depth", "size", "is_cnf", "is_dnf", "simplify", "tseytin",
                 "compose", "restrict", "is_clause"],
    "Or": ["__init__", "is_cnf", "is_dnf", "to_binop", "to_cnf", "to_dnf", "to_posop", "identity", "dominator"],
    "Context": ["__init__", "get_var", "remove_var", "get_name", "get_lit"],
}


@pytest.mark.parametrize("name", sorted(REGISTRATION_ORDER))
def test_member_registration_order(name):
    skip = {"__doc__", "__module__", "__hash__", "__slotnames__"}
    assert [k for k in vars(getattr(bx, name)) if k not in skip] == REGISTRATION_ORDER[name]


def test_submodule_registration_order():
    names = [k for k in vars(bx) if not k.startswith("_")]
    assert names == ["Kind"] + list(CLASS_TREE) + FUNCTIONS + ["get_version"]
    assert list(vars(bx)).index("__version__") > list(vars(bx)).index("abs_")
