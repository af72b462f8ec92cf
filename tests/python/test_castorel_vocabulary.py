"""The PB expression vocabulary: Expression and its operators, the
combinators, pow_expression, indexed variables and index arithmetic; their
texts, refusals, grouping and the values written into texts."""
import pathlib

import pytest

import norlet.tesmire as tsm

from castorel import (And, AndIt, Equiv, IfThenElse, Implication, One, Or, OrIt, Sum, SumIt, Xor, XorIt, Zero,
                      pow_expression)
from castorel.encode.expressions import Expression, VariableProxy, _expr2bx, _expr2pb
from castorel.encode.variables import Index, Variable

from castorel_helpers import Core


@pytest.fixture
def engine_log(monkeypatch):
    """Entries handed to the engine log, as (level name, text)."""
    entries = []
    monkeypatch.setattr(tsm, "log_encoder", lambda msg, level: entries.append((level.name, msg)))
    return entries


x = Variable("x", {"i": 3}, 1)
i, j, k = Index("i"), Index("j"), Index("k")


def test_operator_worked_examples():
    table = [
        (x[0] + x[1], "x(0).to_pb() + x(1).to_pb()", True),
        (x[0] - 2 * x[1], "x(0).to_pb() - 2 * (x(1).to_pb())", True),
        (3 * x[0], "3 * (x(0).to_pb())", True),
        (x[0] * 3, "3 * (x(0).to_pb())", True),
        (x[0] <= 1, "FormulaPB(x(0).to_pb(), pb.Comparator_type.LEQ, 1).to_bx(manager)", False),
        (1 <= x[0], "FormulaPB(x(0).to_pb(), pb.Comparator_type.GEQ, 1).to_bx(manager)", False),
        (x[0] >= 2, "FormulaPB(x(0).to_pb(), pb.Comparator_type.GEQ, 2).to_bx(manager)", False),
        (x[0] + x[1] == 1, "FormulaPB(x(0).to_pb() + x(1).to_pb(), pb.Comparator_type.BOTH, 1).to_bx(manager)", False),
        (x[0] & x[1], "bx.and_s([x(0).to_bx(), x(1).to_bx()])", False),
        (x[0] | x[1], "bx.or_s([x(0).to_bx(), x(1).to_bx()])", False),
        ((x[0] <= 0) & x[1],
         "bx.and_s([FormulaPB(x(0).to_pb(), pb.Comparator_type.LEQ, 0).to_bx(manager), x(1).to_bx()])", False),
        (x[0] ^ One, "bx.xor_s([x(0).to_bx(), bx.one()])", False),
        (~x[0], "~(x(0).to_bx())", False),
        (~(x[0] & x[1]), "~(bx.and_s([x(0).to_bx(), x(1).to_bx()]))", False),
        ((x[0] + x[1]).maxsat(True), "FormulaPB(x(0).to_pb() + x(1).to_pb(), None, None).to_maxsat(manager, True)",
         True),
        ((x[0] <= 1).maxsat(0), "FormulaPB(FormulaPB(x(0).to_pb(), pb.Comparator_type.LEQ, 1).to_bx(manager), None,"
         " None).to_maxsat(manager, False)", True),
        (x[0] * x[1], "x(0) * (x(1).to_pb())", True),
        # a bool is an integral number, written as True or False
        (x[0] * True, "True * (x(0).to_pb())", True),
        (False * x[0], "False * (x(0).to_pb())", True),
        (x[0] <= True, "FormulaPB(x(0).to_pb(), pb.Comparator_type.LEQ, True).to_bx(manager)", False),
        (~~x[0], "x(0).to_bx()", False),
        (~~~x[0], "~(x(0).to_bx())", False),
        (pow_expression(2, i) * x[i], "2 ** i * (x(i).to_pb())", True),
    ]
    for expr, text, soft in table:
        assert type(expr) is Expression and str(expr) == text and expr.soft is soft


def test_base_proxy_and_constants():
    e = Expression()
    assert str(e) == "" and e.soft is True
    assert Expression("t", soft=False).soft is False
    p = VariableProxy("x(1,2)")
    assert str(p) == repr(p) == p.name == "x(1,2)" and p.soft
    assert _expr2bx(p) == "x(1,2).to_bx()" and _expr2pb(p) == "x(1,2).to_pb()"
    assert (str(One), str(Zero), One.soft, Zero.soft) == ("bx.one()", "bx.zero()", True, True)
    assert _expr2bx(One) == _expr2pb(One) == "bx.one()"
    assert (x[0] != 1) is False
    with pytest.raises(TypeError):
        hash(x[0])
    with pytest.raises(TypeError):
        {x[0]}
    with pytest.raises(AttributeError):
        x[0].soft = False


@pytest.mark.parametrize("build,message", [
    (lambda: x[0] * 2.5, "Type 'Expression' or 'int' is expected for expression"),
    (lambda: 2.5 * x[0], "Type 'Expression' or 'int' is expected for expression"),
    (lambda: x[0] + 1, "Type 'Expression' is expected for left side of expression"),
    (lambda: x[0] - 1, "Type 'Expression' is expected for left side of expression"),
    (lambda: x[0] & 1, "Type 'Expression' is expected for left side of expression"),
    (lambda: x[0] ^ None, "Type 'Expression' is expected for left side of expression"),
    (lambda: x[0] <= x[1], "Type 'int' is expected for left side of expression"),
    (lambda: x[0] != x[1], "Type 'int' is expected for left side of expression"),
    (lambda: x[0] >= 1.0, "Type 'int' is expected for left side of expression"),
    (lambda: Sum(1, i=range(3)), "Type 'Expression' is expected for variable 'expression'"),
    (lambda: And(1), "Type 'Expression' is expected for variable 'expression'"),
    (lambda: Equiv(x[0], 1, "no"), "Variable 'expressions' must contain only objects of type 'Expression'"),
    (lambda: Implication(x[0], True), "Type 'Expression' is expected for variables 'if_expr' and 'then_expr'"),
    (lambda: Implication(None, object()), "Type 'Expression' is expected for variables 'if_expr' and 'then_expr'"),
    (lambda: IfThenElse(x[0], x[1], 2),
     "Type 'Expression' is expected for variables 'if_expr', 'then_expr' and 'else_expr'"),
    (lambda: SumIt(e for e in [x[0]]), "Use an iterable sequence as SumIt input argument"),
    (lambda: SumIt("ab"), "Variable 'expressions' must contain only objects of type 'Expression'"),
    (lambda: OrIt([x[0], 1, x[1]]), "Variable 'expressions' must contain only objects of type 'Expression'"),
])
def test_refusals_log_one_error_line(engine_log, build, message):
    with pytest.raises(TypeError) as err:
        build()
    assert err.value.args == (message,)
    assert engine_log == [("error", message)]


@pytest.mark.parametrize("build,message", [
    (lambda: AndIt(e for e in [x[0]]), "Use an iterable sequence as AndIt input argument"),
    (lambda: OrIt({1: x[0]}), "Use an iterable sequence as OrIt input argument"),
    (lambda: XorIt(iter([x[0]])), "Use an iterable sequence as XorIt input argument"),
    (lambda: 1 + x[0], None),
    (lambda: x[0] < 1, None),
    (lambda: -x[0], None),
    (lambda: sum([x[0], x[1]]), None),
    # no power: the power rule is the encoder texts'
    (lambda: x[0] ** 2, None),
    (lambda: 2 ** x[0], None),
])
def test_refusals_without_a_log_line(engine_log, build, message):
    with pytest.raises(TypeError) as err:
        build()
    assert message is None or err.value.args == (message,)
    assert engine_log == []


def test_combinator_worked_examples(engine_log):
    table = [
        (Sum(x[i], i=range(3)), "Sum(*[x(i).to_pb() for i in range(0, 3)])", True),
        (And(x[i, j], i=range(2), j=range(3)), "bx.and_s([x(i,j).to_bx() for i in range(0, 2) for j in range(0, 3)])",
         False),
        (And(x[i, j], j=range(2), i=range(3)), "bx.and_s([x(i,j).to_bx() for j in range(0, 2) for i in range(0, 3)])",
         False),
        (Or(x[0]), "bx.or_s([x(0).to_bx() ])", False),
        (Sum(x[0]), "Sum(*[x(0).to_pb() ])", True),
        (Xor(One, k=[0, 1]), "bx.xor_s([bx.one() for k in [0, 1]])", False),
        (Sum(x[i], i=range(1, 5, 2)), "Sum(*[x(i).to_pb() for i in range(1, 5, 2)])", True),
        (Sum(x[i], i=[0, 2, 7]), "Sum(*[x(i).to_pb() for i in [0, 2, 7]])", True),
        (Sum(x[i], i=(True, 2)), "Sum(*[x(i).to_pb() for i in (1, 2)])", True),
        (Sum(x[i], i=(4,)), "Sum(*[x(i).to_pb() for i in (4,)])", True),
        (Or(x[i], i="range(3)"), "bx.or_s([x(i).to_bx() for i in range(3)])", False),
        (Or(x[i], i="range(-1, 4, 2)"), "bx.or_s([x(i).to_bx() for i in range(-1, 4, 2)])", False),
        (Equiv(x[0], x[1], x[2]), "bx.eq_s([x(0).to_bx(), x(1).to_bx(), x(2).to_bx()])", False),
        (Equiv(), "bx.eq_s([])", False),
        (Equiv(x[0]), "bx.eq_s([x(0).to_bx()])", False),
        (Implication(x[0], x[1]), "bx.impl_s(x(0).to_bx(), x(1).to_bx())", False),
        (IfThenElse(x[0], x[1], x[2]), "bx.ite_s(x(0).to_bx(), x(1).to_bx(), x(2).to_bx())", False),
        (And(Or(x[i], i=range(2)), j=range(3)),
         "bx.and_s([bx.or_s([x(i).to_bx() for i in range(0, 2)]) for j in range(0, 3)])", False),
        (Sum(Sum(x[i], i=range(2)), j=[0]), "Sum(*[Sum(*[x(i).to_pb() for i in range(0, 2)]) for j in [0]])", True),
        (SumIt([x[0], x[1]]), "Sum(*[x(0).to_pb(), x(1).to_pb()])", True),
        (AndIt((x[0], x[1])), "bx.and_s([x(0).to_bx(), x(1).to_bx()])", False),
        (OrIt([x[0]]), "bx.or_s([x(0).to_bx()])", False),
        (XorIt(range(0)), "bx.xor_s([])", False),
        (pow_expression(2, i), "2 ** i", True),
        (pow_expression(2, 3), "2 ** 3", True),
        (Sum(pow_expression(2, i) * x[i], i=range(3)), "Sum(*[2 ** i * (x(i).to_pb()) for i in range(0, 3)])", True),
    ]
    for expr, text, soft in table:
        assert str(expr) == text and expr.soft is soft, text
    assert engine_log == [("warning", "The input sequence has zero length")]
    assert SumIt([]).ability_use_for_target is True and str(SumIt([])) == "Sum(*[])"
    assert not hasattr(Sum(x[0]), "ability_use_for_target") and not hasattr(AndIt([]), "ability_use_for_target")
    assert type(pow_expression(2, i)) is Expression
    with pytest.raises(TypeError):
        Sum(x[0], expr=range(2))


class _Num:
    def __init__(self, value):
        self.value = value

    def to_pb(self):
        return self.value


def test_grouped_texts_evaluate_to_the_intended_values():
    a, b, c = 5, 3, 2
    ns = {"x": lambda n: _Num((a, b, c)[n]), "Sum": lambda *terms: sum(terms), "__builtins__": {}}
    # three terms or more are one flat sum, a subtracted term multiplied by -1
    cases = [
        (x[0] - (x[1] + x[2]), a - (b + c), "Sum(*[x(0).to_pb(), -1 * (x(1).to_pb()), -1 * (x(2).to_pb())])"),
        (x[0] - (x[1] - x[2]), a - (b - c), "Sum(*[x(0).to_pb(), -1 * (x(1).to_pb()), x(2).to_pb()])"),
        ((x[0] + x[1]) * x[2], (a + b) * c, "(x(0).to_pb() + x(1).to_pb()) * (x(2).to_pb())"),
        ((x[0] - x[1]) - x[2], a - b - c, "Sum(*[x(0).to_pb(), -1 * (x(1).to_pb()), -1 * (x(2).to_pb())])"),
        (x[0] + (x[1] - x[2]), a + (b - c), "Sum(*[x(0).to_pb(), x(1).to_pb(), -1 * (x(2).to_pb())])"),
        (x[0] - 2 * x[1], a - 2 * b, "x(0).to_pb() - 2 * (x(1).to_pb())"),
    ]
    for expr, value, text in cases:
        assert str(expr) == text and eval(str(expr), ns) == value
    iv, jv = 2, 5
    ns = {"i": iv, "j": jv, "__builtins__": {}}
    cases = [
        (pow_expression(-2, i), (-2) ** iv, "(-2) ** i"),
        (pow_expression(2, i + 1), 2 ** (iv + 1), "2 ** (i + 1)"),
        (pow_expression(i + 1, 2 * j), (iv + 1) ** (2 * jv), "(i + 1) ** (2 * j)"),
        (pow_expression(3, -1), 3 ** -1, "3 ** (-1)"),
        ((i + 1) + 2, iv + 1 + 2, "i + 1 + 2"),
        (2 * (i + 1), 2 * (iv + 1), "2 * (i + 1)"),
        (i - (j + 1), iv - (jv + 1), "i - (j + 1)"),
        (3 * (2 * i - 1), 3 * (2 * iv - 1), "3 * (2 * i - 1)"),
        (i - -1, iv + 1, "i - (-1)"),
    ]
    for expr, value, text in cases:
        assert str(expr) == text and eval(str(expr), ns) == value, text
    assert (i + 1).name == "i" and str(i) == "i"


def test_index_and_variable():
    assert (Index("i").expression, Index("i", "k").expression, str(Index("i", "k")), Index("i", "k").name,
            Index("i", "").expression) == ("i", "k", "k", "i", "")
    assert str(i + 1) == "i + 1" and str(i - 2) == "i - 2" and str(3 * i) == "3 * i" and str(i + j) == "i + j"
    for bad in (lambda: 1 + i, lambda: i * 2, lambda: -i):
        with pytest.raises(TypeError):
            bad()
    dims = {"i": 2, "j": 3}
    v = Variable("x", dims, 10)
    assert v.shifts == [3, 1] and v(1, 2) == 15 and v(True, 0) == 13
    assert list(v.map.items()) == [("x[0,0]", 10), ("x[0,1]", 11), ("x[0,2]", 12), ("x[1,0]", 13), ("x[1,1]", 14),
                                   ("x[1,2]", 15)]
    assert v.map is not v.map
    for items in ((1,), (1, 2, 0), (1, 2.0), (1, "2")):
        with pytest.raises(TypeError) as err:
            v(*items)
        assert err.value.args == ("Variable x takes 2 int indexes, not " + repr(items),)
    assert Variable("x", {"a": 2, "b": 3, "c": 4}, 0).shifts == [12, 4, 1]
    empty = Variable("y", {}, 7)
    assert empty.shifts == [] and empty() == 7 and empty.map == {"y[]": 7}
    zero = Variable("z", {"a": 2, "b": 0}, 0)
    assert zero.shifts == [0, 1] and zero.map == {}
    assert str(v[i, j]) == "x(i,j)" and str(v[i + 1, 2 * j]) == "x(i + 1,2 * j)" and str(v[3]) == "x(3)"
    assert str(v["ij"]) == "x(i,j)" and str(v["i"]) == "x(i)" and str(v[i]) == "x(i)" and str(v[0, 2]) == "x(0,2)"
    assert type(v[i]) is VariableProxy and str(v[True]) == "x(1)" and str(v[range(2)]) == "x(0,1)"
    c = v.copy()
    assert c.name == "x" and c.st_shift == 10 and c.shifts == [3, 1] and c.indexes == dims
    c.indexes["i"] = 9
    assert dims == {"i": 2, "j": 3} and v.indexes is dims


@pytest.mark.parametrize("values", [(2, 0), (0, 3), (-1, 0), (0, -1)])
def test_an_index_outside_its_dimension_is_refused(engine_log, values):
    v = Variable("x", {"i": 2, "j": 3}, 10)
    with pytest.raises(IndexError) as err:
        v(*values)
    text = err.value.args[0]
    bad_dim, bad_value = ("i", values[0]) if not 0 <= values[0] < 2 else ("j", values[1])
    assert "variable x" in text and f"'{bad_dim}'" in text and f"Index {bad_value} " in text
    assert engine_log == [("error", text)]


UNSAFE = [
    ("range text with a call", lambda: Sum(x[i], i="range(3)] + [__import__('pathlib').Path('sentinel').touch()")),
    ("range text with a name", lambda: Sum(x[i], i="range(n)")),
    ("range text, four numbers", lambda: Or(x[i], i="range(1, 2, 3, 4)")),
    ("range text, trailing blank", lambda: Or(x[i], i="range(3) ")),
    ("range text, a float", lambda: Or(x[i], i="range(3.0)")),
    ("range as a set", lambda: And(x[i], i={0, 1})),
    ("range of texts", lambda: And(x[i], i=[0, "1"])),
    ("range of floats", lambda: And(x[i], i=[0.5])),
    ("range as an object", lambda: Xor(x[i], i=object())),
    ("range as a generator", lambda: Xor(x[i], i=(n for n in range(3)))),
    ("power base text", lambda: pow_expression("2", i)),
    ("power exponent text", lambda: pow_expression(2, "__import__('os')")),
    ("power float", lambda: pow_expression(2.0, i)),
    ("power expression", lambda: pow_expression(2, x[0])),
    ("index plus text", lambda: i + "1"),
    ("index minus text", lambda: i - "j"),
    ("index plus float", lambda: i + 1.5),
    ("float times index", lambda: 2.0 * i),
    ("text times index", lambda: "os" * i),
    ("subscript float", lambda: x[1.5]),
    ("subscript object", lambda: x[object()]),
    ("subscript long text item", lambda: x[("ab",)]),
    ("subscript text among ints", lambda: x[(0, "os.system")]),
    ("subscript nested texts", lambda: x[[0, ["os"]]]),
    ("subscript expression", lambda: x[x[0]]),
]


@pytest.mark.parametrize("name,build", UNSAFE, ids=[u[0] for u in UNSAFE])
def test_unsafe_values_are_refused(engine_log, name, build):
    with pytest.raises(TypeError) as err:
        build()
    assert engine_log == [("error", err.value.args[0])]
    assert not pathlib.Path("sentinel").exists()


def test_maxsat_flag_is_written_from_its_truth_value():
    class Loud:
        def __bool__(self):
            return True

        def __str__(self):
            return "__import__('os')"

    assert str(x[0].maxsat(Loud())).endswith("to_maxsat(manager, True)")
    assert str(x[0].maxsat("")).endswith("to_maxsat(manager, False)")


def test_evaluation_namespaces_hold_range_only():
    core = Core()
    touch = "__import__('pathlib').Path('sentinel').touch()"
    with pytest.raises(NameError):
        eval(str(Expression(touch)), core.namespace())
    with pytest.raises(NameError):
        eval("open('sentinel', 'w')", core.namespace())
    assert eval("range(2)[1]", core.namespace()) == 1
    assert not pathlib.Path("sentinel").exists()
