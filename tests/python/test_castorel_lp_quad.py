"""castorel's QuadExpression: construction, texts, linear and quadratic parts, bounds and operators."""
import copy

import numpy as np
import pytest

import norlet.tesmire as tsm

from castorel import LinearExpression, QuadExpression, LinearExpressionArray
from castorel._exceptions import FormulaError

INF = float("inf")
IT = tsm.ineq_type


def lx(coefs, constant=0.0, var_count=None):
    idx = list(coefs)
    return LinearExpression.from_terms(idx, [coefs[i] for i in idx], constant, var_count)


def qx(items, coefs=None, constant=0.0, n=3):
    q = QuadExpression()
    q.set_var_count(n)
    for (i, j), v in items.items():
        assert q.set_quad_item(i, j, v)
    for i, v in (coefs or {}).items():
        q[i] = v
    q.constant = constant
    return q


def example():
    q = QuadExpression()
    q.set_var_count(4)
    q.set_quad_item(1, 0, 3.0)
    q.set_quad_item(2, 2, -1.0)
    q[0], q[3] = 2.0, -1.5
    q.constant, q.name = 4.0, "cost"
    q.set_right_bound(10)
    q.set_ineq_type(IT.less_equal)
    return q


def test_empty_expression_and_texts():
    q = QuadExpression()
    assert (len(q), q.get_quad_var_count(), q.size(), q.lin_terms(), q.show_data(), q.is_empty(), str(q)) == \
        (0, 0, 0, [], "", True, "0")
    with pytest.raises(FormulaError, match="^An expression or row has no truth value"):
        bool(q)
    assert repr(q) == "<>    -inf        +inf :  + (0.0) | quad: [rows=0; cols=0]; cells=0; {common=0; occupancy=0}"
    q = example()
    assert repr(q) == ("<cost>    -inf  <=      10 : [0] 2.000000; [3] -1.500000;  + (4.0) | quad: "
                       "[rows=4; cols=4]; cells=2; {common=16; occupancy=0.125}")
    assert str(q) == q.to_expr_string() == "3*x1*x0 - x2^2 + 2*x0 - 1.5*x3 + 4 <= 10"
    assert q.to_expr_string(["a", "b", "c", "d"]) == "3*b*a - c^2 + 2*a - 1.5*d + 4 <= 10"
    assert q.to_expr_string({0: "u"}) == "3*x1*u - x2^2 + 2*u - 1.5*x3 + 4 <= 10"
    assert str(q.set_bounds(1, 5)) == "1 <= 3*x1*x0 - x2^2 + 2*x0 - 1.5*x3 + 4 <= 5"
    q[0] = 1.2345
    assert "1.2*x0" in q.to_expr_string(precision=2) and "1.2345*x0" in str(q)


def test_construction_and_from_linear():
    t = tsm.quad_expression()
    q = QuadExpression(t)
    assert q.quad_expr is t
    q[2] = 5
    assert t.get_var(2) == 5.0
    c = QuadExpression(example())
    assert c.quad_terms() == example().quad_terms() and c.quad_expr is not example().quad_expr
    for arg, name in ((lx({0: 1}), "LinearExpression"), (lx({0: 1}).lin_expr, "linear_expression"), (3, "int")):
        with pytest.raises(TypeError) as err:
            QuadExpression(arg)
        assert str(err.value) == "Type 'tsm.quad_expression' is expected for QuadExpression(), got <" + name + ">"
    e = LinearExpression.from_terms([0, 2], [2.0, 1.0], 5, var_count=3, name="lin") <= 7
    f = QuadExpression.from_linear(e)
    assert (f.lin_terms(), len(f), f.get_quad_var_count(), f.constant, f.name, f.get_right_bound(), f.get_ineq_type(),
            f.get_quad_count()) == ([(0, 2.0), (2, 1.0)], 3, 3, 5.0, "lin", 7.0, IT.less_equal, 0)
    f[0] = 9
    assert e[0] == 2.0
    with pytest.raises(TypeError, match=r"QuadExpression\.from_linear\(\), got <QuadExpression>$"):
        QuadExpression.from_linear(example())
    assert QuadExpression.from_linear(example().quad_expr).quad_terms() == example().quad_terms()
    z = QuadExpression.from_linear(LinearExpression())
    assert (len(z), z.get_quad_var_count()) == (0, 0)


def test_linear_part_by_index():
    q = QuadExpression()
    q.set_var_count(3)
    q[7] = 2
    assert len(q) == 8 and q.get_quad_var_count() == 3 and q[9] == 0.0
    with pytest.raises(IndexError, match=r"get_var\(\), got -1$"):
        q[-1]
    with pytest.raises(TypeError, match=r"got <float>$"):
        q[1.0]
    with pytest.raises(ValueError, match=r"^Value for set_var\(\) is NaN$"):
        q[1] = float("nan")
    q = qx({}, {1: 2.0})
    q.update_var(1, 3)
    q.update_var(2, 3)
    assert q.lin_terms() == [(1, 6.0)]
    assert q.add_term(1, -6) is q and q.size() == 0
    assert q.add_term(9, 0) is q and len(q) == 10
    q = qx({}, n=3)
    assert q.set_by_coefs([0, 5], [1, 2]) is False and q[0] == 1.0 and len(q) == 3
    assert q.set_by_coefs([0, 1], [1]) is False
    with pytest.raises(TypeError, match=r"set_by_coefs\(coefs\)"):
        q.set_by_coefs([0, 1], [1, "a"])
    assert qx({}, constant=3.0).is_empty() and not qx({(0, 0): 1.0}).is_empty()


def test_set_var_count_keeps_items():
    q = qx({(1, 0): 1.0, (4, 2): 2.0}, {0: 1.0, 4: 1.0}, n=5)
    q.set_var_count(8)
    assert (len(q), q.get_quad_var_count(), q.quad_terms()) == (8, 8, [(1, 0, 1.0), (4, 2, 2.0)])
    q.set_var_count(3)
    assert (len(q), q.get_quad_var_count(), q.quad_terms(), q.lin_terms()) == (3, 3, [(1, 0, 1.0)], [(0, 1.0)])
    q.set_var_count(2.9)
    assert len(q) == 2
    with pytest.raises(TypeError):
        q.set_var_count(-1)
    assert q.quad_terms() == [(1, 0, 1.0)]


def test_quadratic_items():
    q = qx({}, n=3)
    assert q.set_quad_item(0, 2, 1.5) and q.get_quad_item(2, 0) == q.get_quad_item(0, 2) == 1.5
    assert q.get_quad_count() == 1 and q.quad_terms() == [(2, 0, 1.5)]
    q.set_quad_item(2, 0, 4.0)
    assert q.get_quad_count() == 1 and q.get_quad_item(0, 2) == 4.0
    assert not q.set_quad_item(3, 0, 1.0) and q.get_quad_item(3, 0) == 0.0
    assert not q.set_quad_item(2, 0, 0.0) and q.get_quad_item(2, 0) == 4.0
    q.add_quad_item(1, 0, 2.0)
    q.add_quad_item(1, 0, 2.0)
    assert not q.add_quad_item(0, 1, -4.0) and q.get_quad_item(1, 0) == 4.0
    with pytest.raises(TypeError, match=r"^A float or integer number is expected for add_quad_item\(\), got <str>$"):
        q.add_quad_item(1, 0, "a")
    with pytest.raises(IndexError, match=r"^A non-negative index is expected for get_quad_item\(\), got -1$"):
        q.get_quad_item(-1, 0)
    with pytest.raises(TypeError, match=r"^An integer index is expected for set_quad_item\(\), got <float>$"):
        q.set_quad_item(1.0, 0, 2.0)
    q.init_quad(4)
    assert q.get_quad_count() == 0 and q.get_quad_var_count() == 4
    q.set_quad_item(1, 1, 1.0)
    q.init_quad(0)
    assert q.get_quad_var_count() == 4 and q.get_quad_count() == 1
    q.clear_quad()
    assert q.get_quad_count() == 0


def test_value_bounds_and_copies():
    q = qx({(0, 0): 1.0, (1, 0): 3.0}, n=2)
    assert q.get_value([1.0, 2.0]) == 7.0 and q.get_value([[1.0], [2.0]]) == 7.0
    with pytest.raises(IndexError, match=r"^Quadratic item index \(1, 0\) is out of the solution vector size \(1\)$"):
        q.get_value([1.0])
    assert qx({}, constant=2.0).get_value([]) == 2.0
    for left, right, iet in ((2, 2, IT.equality), (1, INF, IT.greater_equal), (-INF, 3, IT.less_equal),
                             (1, 3, IT.less_equal), (-INF, INF, IT.greater_equal)):
        assert q.set_bounds(left, right).get_ineq_type() == iet
    q.reset_bounds()
    q.name = "q"
    with pytest.raises(FormulaError, match=r"^Lower bound \(3\.0\) > upper bound \(1\.0\) for QuadExpression <q>$"):
        q.set_bounds(3, 1)
    assert q.reset_bounds() is q and q.sense == "unknown" and not q.is_constraint()
    with pytest.raises(ValueError, match=r"^Value for set_constant\(\) is NaN$"):
        q.constant = float("nan")
    for c in (copy.copy(q), q.copy(), copy.deepcopy(q)):
        c.set_quad_item(0, 0, 9.0)
        c.name = "c"
        c.set_left_bound(1)
        assert (q.get_quad_item(0, 0), q.name, q.get_left_bound()) == (1.0, "q", -INF)
    assert q.clear() is q and len(q) == 0 and q.get_quad_count() == 0 and q.get_quad_var_count() == 2 and q.name == "q"


def test_class_frame():
    q = QuadExpression()
    with pytest.raises(AttributeError):
        q.other = 1
    assert hash(q) == object.__hash__(q) and q in {q}
    assert QuadExpression.copy is QuadExpression.__copy__ and QuadExpression.__radd__ is QuadExpression.__add__
    assert QuadExpression.clear_data is QuadExpression.clear and QuadExpression.set_range is QuadExpression.set_bounds
    assert QuadExpression.__init__.__annotations__ == {"quad_expression": "tsm.quad_expression", "return": "None"}


@pytest.mark.parametrize("cls,documented", [
    (QuadExpression, {"quad_expr", "set_var_count"}),
    (LinearExpression, {"lin_expr", "get_linear_coeffs"}),
])
def test_only_the_named_members_carry_a_docstring(cls, documented):
    carrying = set()
    for name, member in vars(cls).items():
        func = member.fget if isinstance(member, property) else getattr(member, "__func__", member)
        if callable(func) and getattr(func, "__module__", None) == cls.__module__ and func.__doc__:
            carrying.add(name)
    assert carrying == documented


def test_iteration_is_refused():
    # __getitem__ answers every index, so Python's fallback iteration would never end
    q = example()
    with pytest.raises(TypeError):
        iter(q)
    with pytest.raises(TypeError):
        list(q)
    with pytest.raises(TypeError):
        0.0 in q


def test_arithmetic():
    q = example().reset_bounds()
    r = q + 2
    assert r.constant == 6.0 and r.name == "cost" and q.constant == 4.0
    assert (2 + q).constant == 6.0
    s = q + lx({5: 1.0})
    assert s.name == "" and len(q) == 6 and q.get_quad_var_count() == 6
    d = 2 - q
    assert d.quad_terms() == [(1, 0, -3.0), (2, 2, 1.0)] and d.constant == -2.0
    assert (q + True).constant == 5.0
    with pytest.raises(ValueError, match="^Value for '\\+' is NaN$"):
        q + float("nan")
    with pytest.raises(TypeError) as err:
        q + "a"
    assert str(err.value) == "Type 'float', 'int', 'Variable', 'LinearExpression' or 'QuadExpression' is expected for the operand of '+'"
    with pytest.raises(TypeError, match="for the operand of '\\+='$"):
        q.__iadd__(None)
    for other in (lx({0: 1.0}), q.copy()):
        with pytest.raises(FormulaError) as err:
            q * other
        assert str(err.value) == ("Multiplication ('*') of a quadratic expression by a variable or by an expression "
                                  "(cubic term) is not supported.")
    with pytest.raises(TypeError, match="^Type 'float' or 'int' is expected for the operand of '\\*=' with QuadExpression$"):
        q.copy().__imul__("a")
    arr = LinearExpressionArray([lx({0: 1.0})])
    with pytest.raises(TypeError, match="'\\*=' with QuadExpression$"):
        q.copy().__imul__(arr)
    assert q.__mul__(arr) is NotImplemented
    assert (np.float64(2.0) * q).quad_terms() == (q * 2.0).quad_terms()
    with pytest.raises(TypeError, match="'\\*' with QuadExpression$"):
        np.array([1.0, 2.0]) * q
    with pytest.raises(ZeroDivisionError, match="^Coefficient for '/' is zero \\(division by zero\\)$"):
        q / 0
    with pytest.raises(ZeroDivisionError, match="'/='"):
        q.copy().__itruediv__(-0.0)
    with pytest.raises(TypeError, match="^Cannot divide QuadExpression by <LinearExpression>$"):
        q / lx({0: 1.0})
    z = q * 0
    assert z.size() == 0 and z.get_quad_count() == 0
    z = q / 1e300
    assert z.size() == 0 and z.get_quad_count() == 0
    p = +q
    p += 1
    assert q.constant == 4.0
    w = q.copy()
    w += w
    assert w.quad_terms() == [(1, 0, 6.0), (2, 2, -2.0)] and w.constant == 8.0
    m = q - q
    assert all(v == 0.0 for _, _, v in m.quad_terms()) and m.constant == 0.0


def test_cancelled_quadratic_items_are_not_kept():
    q = qx({(1, 0): 3.0, (2, 2): -1.0}, {0: 2.0}, 4.0)
    for label, make in [("q - q", lambda: q - q), ("q + (-q)", lambda: q + (-q)), ("q * 0", lambda: q * 0),
                        ("q -= q", lambda: _in_place_difference(q))]:
        r = make()
        assert (r.get_quad_count(), r.quad_terms(), r.is_empty_quad_part(), str(r)) == (0, [], True, "0"), label
    part = q - qx({(1, 0): 3.0})
    assert part.quad_terms() == [(2, 2, -1.0)] and part.get_quad_count() == 1
    # (x0 - x1)(x0 + x1): the mixed products cancel
    p = lx({0: 1.0, 1: -1.0}) * lx({0: 1.0, 1: 1.0})
    assert p.quad_terms() == [(0, 0, 1.0), (1, 1, -1.0)] and str(p) == "x0^2 - x1^2"


def _in_place_difference(q):
    c = q.copy()
    c -= c
    return c


def test_linear_on_the_left():
    q = example().reset_bounds()
    e = lx({0: 1.0}, 1.0)
    assert str(e + q) == str(q + e)
    assert str(e - q) == str(-(q - e))
    with pytest.raises(FormulaError, match="^Multiplication \\('\\*'\\)"):
        e * q
    # a comparison with an expression is a new row q - e; neither operand changes
    before = str(q)
    r = e == q
    assert r is not q and r.get_ineq_type() == IT.equality and r.get_left_bound() == r.get_right_bound() == 0.0
    r = e <= q
    assert r is not q and r.get_ineq_type() == IT.greater_equal and r.get_left_bound() == 0.0
    assert r.constant == 3.0 and r[0] == 1.0 and r.quad_terms() == q.quad_terms()
    assert str(q) == before and q.is_bound_free() and str(e) == "x0 + 1"


def test_comparisons():
    q = example().reset_bounds()
    q.name = "q"
    assert (q == 3) is q and (q.get_left_bound(), q.get_right_bound(), q.sense) == (3.0, 3.0, "==")
    assert (3 == example().reset_bounds()).get_right_bound() == 3.0
    r = example().reset_bounds() <= lx({0: 1.0})
    assert r[0] == 1.0 and r.get_right_bound() == 0.0
    assert (3 <= example().reset_bounds()).get_left_bound() == 3.0
    r = 1 <= example().reset_bounds() <= 5
    assert (r.get_left_bound(), r.get_right_bound(), r.get_ineq_type()) == (1.0, 5.0, IT.less_equal)
    q = example().reset_bounds()
    q.name = "q"
    q >= 1
    with pytest.raises(FormulaError, match="^The expression <q> already has a lower bound = 1.0$"):
        q >= 1
    q = example().reset_bounds()
    q.name = "q"
    q <= 2
    with pytest.raises(FormulaError, match="^The expression <q> already has an upper bound = <2.0>$"):
        q <= 2
    with pytest.raises(FormulaError, match="^Operation \\('=='\\) with an expression having"):
        q == 1
    assert q.get_ineq_type() == IT.less_equal
    with pytest.raises(FormulaError, match="^Operation \\('add'\\) with an expression having"):
        q + 1
    with pytest.raises(FormulaError, match="as the right operand"):
        example().reset_bounds() + q
    q = example().reset_bounds()
    with pytest.raises(TypeError, match="^A float or integer bound \\(or an expression\\) is expected for '=='$"):
        q == None  # noqa: E711
    # a refused comparison leaves the expression as it was
    assert q.get_ineq_type() == IT.unknown
    with pytest.raises(FormulaError, match="^Operator '!=' is not supported for QuadExpression"):
        q != 1
    with pytest.raises(TypeError):
        q < 1
    n = -(example().reset_bounds() <= 5)
    assert (n.get_left_bound(), n.get_right_bound(), n.get_ineq_type()) == (-5.0, INF, IT.greater_equal)


def test_comparison_with_an_expression_on_a_bounded_expression_is_refused():
    # q >= x after q <= 5 would reset both bounds and leave only q - x >= 0
    q = example().reset_bounds()
    q.name = "q"
    q <= 5
    before = (q.lin_terms(), q.quad_terms(), q.get_left_bound(), q.get_right_bound(), q.get_ineq_type())
    for rhs in (lx({0: 1.0}), QuadExpression.from_linear(lx({1: 1.0}))):
        with pytest.raises(FormulaError) as err:
            q >= rhs
        assert str(err.value) == "The expression <q> already has one of the boundaries set."
        assert (q.lin_terms(), q.quad_terms(), q.get_left_bound(), q.get_right_bound(), q.get_ineq_type()) == before
    assert (q >= 1).get_left_bound() == 1.0
