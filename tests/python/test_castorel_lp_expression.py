"""castorel's LinearExpression and quicksum: construction, texts, terms, bounds and operators."""
import copy
import time

import numpy as np
import pytest

import norlet.tesmire as tsm

from castorel import LinearExpression, QuadExpression, LinearExpressionArray, quicksum
from castorel._exceptions import FormulaError

INF = float("inf")
IT = tsm.ineq_type


def terms(e):
    return dict(e.lin_terms())


def lx(coefs, constant=0.0, var_count=None):
    idx = list(coefs)
    return LinearExpression.from_terms(idx, [coefs[i] for i in idx], constant, var_count)


def var_expr(index, var_count, name="x"):
    """An expression as a variable makes one: one term, the store's column count, marked."""
    e = tsm.linear_expression()
    e.set_var_count(var_count)
    e.set_var(index, 1.0)
    e.set_name(name)
    return LinearExpression(e, from_variable=True)


def test_construction_shares_an_engine_expression_and_copies_a_wrapper():
    e = LinearExpression()
    assert (len(e), e.size(), list(e), e.show_data(), str(e)) == (0, 0, [], "", "0")
    with pytest.raises(FormulaError, match="^An expression or row has no truth value"):
        bool(e)
    t = tsm.linear_expression()
    w = LinearExpression(t)
    assert w.lin_expr is t
    w[2] = 5
    assert t.get_var(2) == 5.0
    c = LinearExpression(w)
    assert c.lin_expr is not t and terms(c) == {2: 5.0}
    c[2] = 1
    assert w[2] == 5.0
    assert LinearExpression(t, from_variable=1)._from_variable is True
    assert LinearExpression(t, from_variable=[])._from_variable is False
    with pytest.raises(AttributeError):
        w.other = 1


@pytest.mark.parametrize("arg, name", [(3, "int"), (QuadExpression(), "QuadExpression"), ("a", "str")])
def test_constructor_refuses_other_types(arg, name):
    with pytest.raises(TypeError) as err:
        LinearExpression(arg)
    assert str(err.value) == "Type 'tsm.linear_expression' is expected for LinearExpression(), got <" + name + ">"


def test_from_terms_cases():
    e = LinearExpression.from_terms([0, 3], [2, -1], 5)
    assert (len(e), terms(e), e.get_constant(), str(e), list(e)) == \
        (4, {0: 2.0, 3: -1.0}, 5.0, "2*x0 - x3 + 5", [(0, 2.0), (3, -1.0)])
    assert len(LinearExpression.from_terms([], [])) == 0 and len(LinearExpression.from_terms([], [], var_count=7)) == 7
    assert terms(LinearExpression.from_terms([1, 1], [2, 3])) == {1: 3.0}
    assert terms(LinearExpression().add_terms([1, 1], [2, 3])) == {1: 5.0}
    e = LinearExpression.from_terms([0, 5, 1], [1, 1, 1], var_count=3)
    assert len(e) == 3 and terms(e) == {0: 1.0}
    assert e.size() == 1 and LinearExpression.from_terms([[0, 1], [2, 3]], [1, 2, 3, 4]).size() == 4
    assert LinearExpression.from_terms([0], [1], name="row").get_name() == "row"
    with pytest.raises(FormulaError, match=r"^Index count \(2\) != coefficient count \(1\) for LinearExpression\.from_terms\(\)$"):
        LinearExpression.from_terms([0, 1], [1.0])
    with pytest.raises(ValueError, match=r"LinearExpression\.from_terms\(constant\) is NaN"):
        LinearExpression.from_terms([0], [1], float("nan"))


def test_from_terms_reads_every_form_of_terms_alike():
    # flat lists of numbers go to the engine at once, other forms through numpy: the same expression
    forms = [([2, 0, 2], [1.5, -1, 4]), ((2, 0, 2), (1.5, -1, 4)), (np.array([2, 0, 2]), np.array([1.5, -1.0, 4.0])),
             ([np.int64(2), 0, True + 1], [np.float64(1.5), -1, 4]), ([[2, 0], [2, 5]], [1.5, -1, 4, 0.0]),
             ([2.0, 0, 2], [1.5, -1, 4]), ([2, 0, 2], ["1.5", -1, 4]), ([2, 0, 2], [1.5, -1, True * 4])]
    for indexes, coefs in forms:
        e = LinearExpression.from_terms(indexes, coefs, 1.0)
        assert (terms(e), e.constant, len(e)) == ({0: -1.0, 2: 4.0}, 1.0, 6 if len(np.ravel(indexes)) == 4 else 3), \
            (indexes, coefs)
    refusals = [(([0, "a"], [1.0, 2.0]), TypeError,
                 r"^A sequence of non-negative indexes is expected for LinearExpression\.from_terms\(indexes\): "),
                (([0, 1], [1.0, float("nan")]), ValueError,
                 r"^A sequence for LinearExpression\.from_terms\(coefs\) contains NaN$"),
                (([0, 1], [1.0, "a"]), TypeError,
                 r"^A sequence of numbers is expected for LinearExpression\.from_terms\(coefs\): "),
                (([0, 1, 2], [1.0, 2.0]), FormulaError,
                 r"^Index count \(3\) != coefficient count \(2\) for LinearExpression\.from_terms\(\)$")]
    for (indexes, coefs), exc, text in refusals:
        with pytest.raises(exc, match=text):
            LinearExpression.from_terms(indexes, coefs)


def test_texts():
    e = LinearExpression()
    assert repr(e) == "<>    -inf        +inf : " + " + (0.0)"
    e = LinearExpression.from_terms([0, 1], [2.0, 3.0], -4.0, name="c1") <= 10
    assert repr(e) == "<c1>    -inf  <=      10 : [0] 2.000000; [1] 3.000000;  + (-4.0)"
    assert str(e) == e.to_expr_string() == "2*x0 + 3*x1 - 4 <= 10"
    assert lx({0: 2, 1: -1}, 0.5).to_expr_string(["a", "b"]) == "2*a - b + 0.5"


def test_terms_by_index():
    e = LinearExpression.from_terms([0], [1.0], var_count=3)
    e[7] = 2
    assert len(e) == 8 and e[7] == 2.0 and e[9] == 0.0 and len(e) == 8
    with pytest.raises(IndexError, match=r"^A non-negative index is expected for LinearExpression\[\], got -1$"):
        e[-1]
    with pytest.raises(TypeError, match=r"^An integer index is expected for LinearExpression\[\], got <float>$"):
        e[1.0]
    e[7] = 0
    assert e.size() == 1 and len(e) == 8
    e = lx({1: 2.0}, var_count=3)
    e.update_var(1, 3)
    assert e[1] == 6.0
    e.update_var(2, 3)
    assert e.size() == 1 and len(e) == 3
    e.update_var(1, 0)
    assert e.size() == 0
    e = lx({1: 2.0}, var_count=3)
    assert e.add_term(9, 0) is e and len(e) == 10 and e.size() == 1
    e.add_term(1, -2.0)
    assert e.size() == 0
    with pytest.raises(FormulaError, match=r"\) for add_terms\(\)$"):
        e.add_terms([0, 1], [1])
    assert e.size() == 0
    e.add_terms(np.array([0, 4]), (1.5, 2.5))
    assert terms(e) == {0: 1.5, 4: 2.5}
    e = lx({0: 1.0, 3: 1.0}, var_count=5)
    assert (len(e), e.size(), e.get_term_count(), e.get_nonzero_indexes()) == (5, 2, 2, [0, 3])


def test_coefficient_methods():
    e = LinearExpression.from_terms([], [], var_count=3)
    assert e.set_by_coefs([0, 1], [2.0]) is False and e.size() == 0
    assert e.set_by_coefs([0, 5], [1, 1]) is False and e[0] == 1.0
    assert e.set_by_coefs(2, 4) is True and e[2] == 4.0
    e.set_by_coefs([0, 2], [0.0, 0.0])
    assert e.is_empty()
    assert e.mul_by_coefs([0], [3]) is True and e[0] == 0.0
    e.set_one(7)
    assert len(e) == 8 and e[7] == 1.0
    e.set_ones([0, 2], 3)
    assert e[3] == e[5] == 1.0
    assert e.remove_var(9) is e and len(e) == 10
    e = lx({0: 1, 1: 1, 4: 1})
    e.set_var_count(2)
    e.set_var_count(5)
    assert terms(e) == {0: 1.0, 1: 1.0}
    assert lx({0: 3.0, 1: -2.0}).are_all_coefficients_integers()
    assert not lx({0: 0.5}).are_all_coefficients_integers()
    assert LinearExpression().all_coefficients_equal_to_one()
    assert LinearExpression.from_terms([], [], 4).get_value([]) == 4.0
    with pytest.raises(IndexError, match=r"^Variable index \(2\) is out of the solution vector size \(2\)$"):
        lx({2: 1.0}).get_value([1.0, 2.0])
    assert lx({0: 1, 3: 2}, 1).get_value(np.array([[1.0, 0.0], [0.0, 2.0]])) == 6.0


@pytest.mark.parametrize("left, right, iet, sense", [
    (2, 2, IT.equality, "=="), (-INF, INF, IT.greater_equal, ">="), (0, 10, IT.less_equal, "<="),
    (-INF, 5, IT.less_equal, "<="), (0, INF, IT.greater_equal, ">="),
])
def test_set_bounds_types(left, right, iet, sense):
    e = lx({0: 1})
    assert e.set_bounds(left, right) is e
    assert (e.get_left_bound(), e.get_right_bound(), e.get_ineq_type(), e.sense) == (left, right, iet, sense)


def test_bounds_and_properties():
    e = lx({0: 1})
    e.set_bounds(2, 2)
    assert e.is_equality() and e.get_range() == 0.0
    e = lx({0: 1})
    e.name = "r"
    with pytest.raises(FormulaError) as err:
        e.set_range(5, 1)
    assert str(err.value) == "Lower bound (5.0) > upper bound (1.0) for LinearExpression <r>"
    assert e.is_bound_free()
    with pytest.raises(ValueError, match=r"set_bounds\(right\) is NaN"):
        e.set_bounds(0, float("nan"))
    e.set_left_bound(5)
    e.set_right_bound(1)
    assert not e.validate_bounds() and e.get_range() == -4.0 and e.get_ineq_type() == IT.unknown
    e = lx({0: 1})
    e.set_left_bound(3)
    e.set_right_bound(3)
    assert not e.is_equality()
    e.set_ineq_type(IT.equality)
    assert e.is_equality()
    assert e.reset_bounds() is e and e.sense == "unknown" and e.is_bound_free() and e.get_range() == INF
    e.name = 12
    assert e.name == "12"
    with pytest.raises(TypeError, match=r"^A float or integer number is expected for set_constant\(\), got <str>$"):
        e.constant = "a"
    e.constant = True
    assert e.constant == 1.0
    assert e.clear() is e and e.get_name() == "12" and len(e) == 0


def test_copies_are_independent():
    e = lx({0: 1.0}, 2.0) <= 5
    e.name = "src"
    for c in (e.copy(), copy.copy(e), copy.deepcopy(e), e.__copy__()):
        c[0] = 9
        c.reset_bounds()
        c.name = "other"
        assert (e[0], e.get_right_bound(), e.name) == (1.0, 5.0, "src")
    assert LinearExpression.copy is LinearExpression.__copy__
    assert LinearExpression.__radd__ is LinearExpression.__add__ and LinearExpression.__rmul__ is LinearExpression.__mul__
    assert LinearExpression.clear_data is LinearExpression.clear and LinearExpression.set_range is LinearExpression.set_bounds
    assert hash(e) == object.__hash__(e) and e in {e}


def test_addition_and_subtraction():
    e = lx({0: 2.0, 1: 1.0}, 3.0)
    a, b = e + 1, 1 + e
    assert terms(a) == terms(b) == {0: 2.0, 1: 1.0} and a.constant == b.constant == 4.0
    assert e.constant == 3.0 and (e + True).constant == 4.0
    for f in (lambda: e + "a", lambda: "a" + e):
        with pytest.raises(TypeError) as err:
            f()
        assert str(err.value) == "Type 'float', 'int', 'Variable' or 'LinearExpression' is expected for the operand of '+'"
    d = e + e
    assert terms(d) == {0: 4.0, 1: 2.0} and d.constant == 6.0
    z = e - e
    assert z.size() == 0 and z.constant == 0.0
    f = 5 - e
    assert terms(f) == {0: -2.0, 1: -1.0} and f.constant == 2.0
    g = e.copy()
    g -= g
    assert g.size() == 0 and g.constant == 0.0
    a3, b5 = lx({0: 1.0}, var_count=3), lx({4: 1.0}, var_count=5)
    a3 + b5
    assert len(a3) == 5 and terms(a3) == {0: 1.0}


@pytest.mark.parametrize("op, text", [
    (lambda e, f: (e <= 5) + 1, "Operation ('add') with an expression having defined boundaries (lower, upper) is not allowed."),
    (lambda e, f: e + (f <= 5), "Operation ('add') with an expression as the right operand having defined boundaries (lower, upper) is not allowed."),
    (lambda e, f: e.__iadd__(f <= 5), "Operation ('iadd') with an expression as the right operand having defined boundaries (lower, upper) is not allowed."),
    (lambda e, f: (e >= 1) - f, "Operation ('sub') with an expression having defined boundaries (lower, upper) is not allowed."),
    (lambda e, f: (e == 1) * 2, "Operation ('mul') with an expression having defined boundaries (lower, upper) is not allowed."),
    (lambda e, f: (e == 1) / 2, "Operation ('truediv') with an expression having defined boundaries (lower, upper) is not allowed."),
])
def test_arithmetic_on_a_constraint_is_refused(op, text):
    with pytest.raises(FormulaError) as err:
        op(lx({0: 1.0}), lx({1: 1.0}))
    assert str(err.value) == text


def test_multiplication_and_division():
    e = lx({0: 1.0, 2: 2.0}, 1.0)
    assert terms(e * 2) == {0: 2.0, 2: 4.0} and terms(e) == {0: 1.0, 2: 2.0}
    g = e.copy()
    assert g.__imul__(2) is g
    f = lx({1: 3.0}, 2.0)
    q = e * f
    assert isinstance(q, QuadExpression)
    assert q.quad_terms() == [(1, 0, 3.0), (2, 1, 6.0)]
    assert terms(LinearExpression(tsm.linear_expression(q.quad_expr))) == {0: 2.0, 1: 3.0, 2: 4.0}
    assert q.get_constant() == 2.0
    h = e.copy()
    h *= f
    assert isinstance(h, QuadExpression)
    g = e.copy()
    with pytest.raises(TypeError, match=r"for the operand of '\*'$"):
        g *= "a"
    z = e * 0
    assert z.size() == 0 and z.constant == 0.0
    t = e / 1e16
    assert t.size() == 0 and t.constant == pytest.approx(1e-16)
    assert terms(e / 4) == {0: 0.25, 2: 0.5}
    for d, op in ((0, "/"), (0.0, "/"), (-0.0, "/")):
        with pytest.raises(ZeroDivisionError) as err:
            e / d
        assert str(err.value) == "Coefficient for '/' is zero (division by zero)"
    with pytest.raises(ZeroDivisionError, match="^Coefficient for '/=' is zero"):
        e.copy().__itruediv__(0)
    with pytest.raises(TypeError, match=r"^Cannot divide LinearExpression by <LinearExpression>$"):
        e / f
    with pytest.raises(ValueError, match="^Value for '/' is NaN$"):
        e / float("nan")
    with pytest.raises(TypeError):
        4 / e


def test_negation_and_copy_of_a_constraint():
    e = lx({0: 1.0}) <= 5
    n = -e
    assert (n.get_left_bound(), n.get_right_bound(), n.get_ineq_type(), terms(n)) == (-5.0, INF, IT.greater_equal, {0: -1.0})
    assert e.get_right_bound() == 5.0
    p = +e
    assert p is not e and p.get_right_bound() == 5.0


def test_comparisons():
    e = lx({0: 1.0})
    e.name = "c"
    assert (e == 3) is e and (e.get_left_bound(), e.get_right_bound(), e.get_ineq_type()) == (3.0, 3.0, IT.equality)
    with pytest.raises(FormulaError, match=r"^The expression <c> already has one of the boundaries set\.$"):
        e == 3
    with pytest.raises(TypeError, match=r"^A float or integer number is expected for '==', got <NoneType>$"):
        lx({0: 1.0}) == None  # noqa: E711
    e = lx({0: 1.0})
    e.name = "c"
    e >= 1
    with pytest.raises(FormulaError, match=r"^The expression <c> already has a lower bound = 1\.0$"):
        e >= 2
    e = lx({0: 1.0})
    e.name = "c"
    assert (e <= 3) is e
    with pytest.raises(FormulaError, match=r"^The expression <c> already has an upper bound = <3\.0>$"):
        e <= 9
    e = lx({0: 1.0})
    r = 1 <= e <= 10
    assert r is e and (e.get_left_bound(), e.get_right_bound(), e.get_ineq_type()) == (1.0, 10.0, IT.less_equal)
    e, y = lx({0: 1.0}, 3.0), lx({1: 1.0}, 1.0)
    row = e >= y
    assert row is not e and terms(row) == {0: 1.0, 1: -1.0} and row.constant == 2.0 and row.get_left_bound() == 0.0
    assert terms(e) == {0: 1.0} and e.constant == 3.0 and e.is_bound_free() and terms(y) == {1: 1.0}
    for f in (lambda: lx({0: 1.0}) != 3, lambda: lx({0: 1.0}) != QuadExpression()):
        with pytest.raises(FormulaError) as err:
            f()
        assert str(err.value) == "Operator '!=' is not supported for LinearExpression (use '==', '<=', '>=')"
    for f in (lambda: lx({0: 1.0}) < 3, lambda: lx({0: 1.0}) > 3):
        with pytest.raises(TypeError):
            f()
    assert (5 <= lx({0: 1.0})).get_left_bound() == 5.0 and (5 == lx({0: 1.0})).get_right_bound() == 5.0


def test_deferred_operands_and_numpy_on_the_left():
    e, q = lx({0: 1.0}), QuadExpression.from_linear(lx({1: 1.0}))
    for name in ("__add__", "__sub__", "__mul__", "__eq__", "__le__", "__ge__", "__iadd__", "__isub__"):
        assert getattr(e, name)(q) is NotImplemented
        assert getattr(e, name)(LinearExpressionArray([e])) is NotImplemented
    assert e.__imul__(e) is NotImplemented
    r = np.float64(2.0) * e
    assert isinstance(r, LinearExpression) and terms(r) == {0: 2.0}
    s = np.int64(3) + e
    assert isinstance(s, LinearExpression) and s.constant == 3.0
    with pytest.raises(TypeError, match=r"for the operand of '\*'$"):
        np.array([1.0]) * e
    assert isinstance(e + LinearExpressionArray([e, e]), LinearExpressionArray)


def test_results_keep_the_name_only_for_numbers():
    e = lx({0: 1.0})
    e.name = "keep"
    assert (e + 1).name == "keep" and (e * 2).name == "keep"
    assert (e + lx({1: 1.0})).name == ""


def test_chained_comparison_on_a_variable_expression_is_refused():
    # the chain would keep only the second bound of a new expression
    x = var_expr(0, 3, "x")
    with pytest.raises(FormulaError) as err:
        1 <= x <= 10
    assert str(err.value) == ("A chained comparison of the variable <x> loses the first bound: "
                              "use model.add_range_constraint(variable, lower, upper) instead")
    with pytest.raises(FormulaError):
        1 <= var_expr(0, 3) <= 10
    # no truth value outside a chain; the parenthesised range is one row
    lower = var_expr(0, 3, "x") >= 1
    for row in (lower, var_expr(0, 3), LinearExpression(lower.lin_expr)):
        with pytest.raises(FormulaError, match="^An expression or row has no truth value"):
            bool(row)
    row = (var_expr(0, 3) >= 1) <= 4
    assert (row.get_left_bound(), row.get_right_bound()) == (1.0, 4.0)


def test_comparison_with_an_expression_on_a_bounded_expression_is_refused():
    # after 1 <= e, e <= y would apply the bound 1 to e - y
    e, y = lx({0: 1.0}), lx({1: 1.0})
    e.name = "e"
    e >= 1
    before = (terms(e), e.get_left_bound(), e.get_right_bound(), e.get_ineq_type())
    with pytest.raises(FormulaError) as err:
        e <= y
    assert str(err.value) == "The expression <e> already has one of the boundaries set."
    assert (terms(e), e.get_left_bound(), e.get_right_bound(), e.get_ineq_type()) == before
    e = lx({0: 1.0}) <= 4
    with pytest.raises(FormulaError):
        e >= y
    row = (lx({0: 1.0}) >= 1) <= 5
    assert (row.get_left_bound(), row.get_right_bound()) == (1.0, 5.0)


CHAIN_TEXT = ("A comparison of two expressions has no truth value: a chained comparison would keep only its last "
              "part; write each comparison on its own")


def linear_operand(var_count):
    e = lx({0: 1.0, 1: -2.0}, 2.0, var_count)
    e.name = "lin"
    return e


def quad_operand(var_count):
    q = lx({1: 1.0}, 0.0, var_count) * lx({1: 1.0}, 1.0, var_count)
    q.name = "quad"
    return q


def snapshot(x):
    return str(x), x.get_left_bound(), x.get_right_bound(), x.get_ineq_type(), x.get_var_count(), x.name


@pytest.mark.parametrize("left", [linear_operand, quad_operand], ids=["linear", "quad"])
@pytest.mark.parametrize("middle", [linear_operand, quad_operand], ids=["linear", "quad"])
def test_chain_after_a_comparison_of_two_expressions_is_refused(left, middle):
    # y <= e <= 10 is (y <= e) and (e <= 10): the chain would answer e <= 10 alone
    chains = [lambda y, e: y <= e <= 10, lambda y, e: y >= e >= 0, lambda y, e: y == e == 1,
              lambda y, e: y <= e >= 0]
    for chain in chains:
        y, e = left(3), middle(5)
        before = snapshot(y), snapshot(e)
        with pytest.raises(FormulaError) as err:
            chain(y, e)
        assert str(err.value) == CHAIN_TEXT
        assert (snapshot(y), snapshot(e)) == before
    for make in (linear_operand, quad_operand):
        # bounds by numbers still chain in place into one range row
        e = make(3)
        r = 1 <= e <= 10
        assert r is e and (e.get_left_bound(), e.get_right_bound(), e.get_ineq_type()) == (1.0, 10.0, IT.less_equal)


def test_comparison_with_an_expression_is_a_new_row():
    cases = [("<=", lambda e, y: e <= y, -INF, 0.0, IT.less_equal),
             (">=", lambda e, y: e >= y, 0.0, INF, IT.greater_equal),
             ("==", lambda e, y: e == y, 0.0, 0.0, IT.equality)]
    for label, compare, left, right, iet in cases:
        e, y = lx({0: 1.0}, 3.0, 2), lx({1: 1.0, 3: 2.0}, 1.0, 4)
        e.name = "e"
        before = snapshot(e), snapshot(y)
        row = compare(e, y)
        assert row is not e and row is not y, label
        assert terms(row) == {0: 1.0, 1: -1.0, 3: -2.0} and row.constant == 2.0 and len(row) == 4, label
        assert (row.get_left_bound(), row.get_right_bound(), row.get_ineq_type()) == (left, right, iet), label
        assert (snapshot(e), snapshot(y)) == before, label
        with pytest.raises(FormulaError):
            bool(row)
    row = lx({0: 1.0}) <= lx({1: 1.0})
    row.name = "kept"
    assert row.name == "kept" and (lx({0: 1.0}, 0.0) <= 4).sense == "<="


def test_quicksum_cases():
    e = lx({0: 1.0, 1: 2.0}, 1.0)
    s = quicksum([])
    assert (s.size(), s.constant, s.is_bound_free()) == (0, 0.0, True)
    assert quicksum([1, 2.5, True]).constant == 4.5 and quicksum([1, 2.5, True]).size() == 0
    d = quicksum([e, e])
    assert terms(d) == {0: 2.0, 1: 4.0} and d.constant == 2.0 and terms(e) == {0: 1.0, 1: 2.0}
    a, b = lx({0: 1.0}, var_count=3), lx({4: 1.0}, var_count=5)
    assert len(quicksum([a, b])) == 5 and len(a) == 3
    assert len(quicksum([b, a])) == 5 and len(a) == 5
    assert terms(quicksum(var_expr(i, 4) for i in range(4))) == {0: 1.0, 1: 1.0, 2: 1.0, 3: 1.0}
    q = tsm.quad_expression()
    q.set_var_count(2)
    q.set_quad_item(0, 0, 1.0)
    q.set_var(1, 2.0)
    assert terms(quicksum([q])) == {1: 2.0}
    with pytest.raises(FormulaError, match=r"^Operation \('quicksum'\) with an expression having"):
        quicksum([lx({0: 1.0}) <= 5])
    with pytest.raises(TypeError, match=r"for quicksum\(\), got <QuadExpression>$"):
        quicksum([QuadExpression()])
    with pytest.raises(TypeError, match=r"for quicksum\(\), got <str>$"):
        quicksum([1, "a"])
    with pytest.raises(ValueError, match=r"^Value for quicksum\(\) is NaN$"):
        quicksum([float("nan")])
    with pytest.raises(TypeError):
        quicksum(5)


@pytest.mark.timed
def test_quicksum_is_much_faster_than_sum():
    # sum copies the growing expression at every step: its time grows with
    # n squared, so at this size the gap stays wide on a loaded machine.
    n = 20000
    items = [lx({i: float(i % 7 + 1)}, var_count=n) for i in range(n)] + [1.5] * 10
    def best(run, times):
        spent = []
        for _ in range(times):
            t0 = time.perf_counter()
            result = run()
            spent.append(time.perf_counter() - t0)
        return result, min(spent)

    fast, fast_time = best(lambda: quicksum(items), 5)
    slow, slow_time = best(lambda: sum(items), 2)
    assert fast.lin_terms() == slow.lin_terms() and fast.constant == slow.constant == 15.0
    assert slow_time >= 10 * fast_time, (fast_time, slow_time)


class Model:
    """A numpy model beside an expression: coefficients and the constant."""

    def __init__(self, coefs, constant):
        self.c = np.array(coefs, dtype=float)
        self.k = float(constant)

    def padded(self, n):
        return np.concatenate([self.c, np.zeros(max(0, n - self.c.size))])


def random_operand(rng):
    n = int(rng.integers(0, 9))
    coefs = rng.integers(-4, 5, size=n).astype(float)
    constant = float(rng.integers(-5, 6))
    e = LinearExpression.from_terms(list(range(n)), coefs, constant, var_count=n)
    return e, Model(coefs, constant)


def check(e, m):
    n = len(e)
    dense = np.zeros(n)
    for i, v in e.lin_terms():
        dense[i] = v
    assert n >= m.c.size
    assert np.allclose(dense, m.padded(n)) and np.isclose(e.constant, m.k)


def test_random_algebra_matches_a_numpy_model():
    rng = np.random.default_rng(17)
    for _ in range(400):
        a, ma = random_operand(rng)
        b, mb = random_operand(rng)
        k = float(rng.integers(1, 5)) * (1 if rng.integers(2) else -1)
        n = max(ma.c.size, mb.c.size)
        op = int(rng.integers(0, 9))
        if op == 0:
            r, m = a + b, Model(ma.padded(n) + mb.padded(n), ma.k + mb.k)
        elif op == 1:
            r, m = a - b, Model(ma.padded(n) - mb.padded(n), ma.k - mb.k)
        elif op == 2:
            r, m = k - a, Model(-ma.c, k - ma.k)
        elif op == 3:
            r, m = a * k + b / k, Model(ma.padded(n) * k + mb.padded(n) / k, ma.k * k + mb.k / k)
        elif op == 4:
            a += b
            r, m = a, Model(ma.padded(n) + mb.padded(n), ma.k + mb.k)
        elif op == 5:
            a -= k
            a /= k
            r, m = a, Model(ma.c / k, (ma.k - k) / k)
        elif op == 6:
            r, m = quicksum([a, k, b, a]), Model(2 * ma.padded(n) + mb.padded(n), 2 * ma.k + k + mb.k)
        elif op == 7:
            r, m = -a + k, Model(-ma.c, -ma.k + k)
        else:
            q = a * b
            outer = np.outer(ma.padded(n), mb.padded(n))
            hess = np.tril(outer + outer.T) - np.diag(np.diag(outer))
            got = np.zeros((n, n))
            for row, col, v in q.quad_terms():
                assert row >= col
                got[row, col] = v
            assert np.allclose(got, hess)
            r = LinearExpression(tsm.linear_expression(q.quad_expr))
            m = Model(ma.padded(n) * mb.k + mb.padded(n) * ma.k, ma.k * mb.k)
        check(r, m)
        check(b, mb)


NO_TRUTH = "^An expression or row has no truth value"


def test_no_expression_or_row_has_a_truth_value():
    # and, or, not and if would keep one row and drop the other
    made = [lambda: lx({0: 1.0}), lambda: lx({0: 1.0}) <= 1, lambda: 1 <= lx({0: 1.0}), lambda: lx({0: 1.0}) == 2,
            lambda: (lx({0: 1.0}) >= 0) <= 1, lambda: lx({0: 1.0}) * lx({1: 1.0}),
            lambda: lx({0: 1.0}) * lx({1: 1.0}) <= 1, lambda: 1 <= lx({0: 1.0}) * lx({1: 1.0})]
    other = lx({1: 1.0}) >= 2
    uses = [bool, lambda e: not e, lambda e: e and other, lambda e: e or other, lambda e: 1 if e else 0,
            lambda e: [1 for _ in range(1) if e], lambda e: any([e])]
    for make in made:
        for use in uses:
            e = make()
            with pytest.raises(FormulaError, match=NO_TRUTH):
                use(e)
        # membership goes by identity first
        e = make()
        assert e in [e, other]
    with pytest.raises(FormulaError, match="^An array of expressions or rows has no truth value"):
        bool(LinearExpressionArray([lx({0: 1.0}), lx({1: 1.0})]))


def test_a_chain_holds_only_where_it_makes_one_row():
    def hi(value):
        return value

    # the second comparison runs on the row the first one changed in place: one range row
    for chain in (lambda e: 1 <= e <= 10, lambda e: 10 >= e >= 1, lambda e: 1.0 <= e <= hi(10),
                  lambda e: np.float64(1) <= e <= np.int64(10)):
        for e in (lx({0: 1.0, 1: 1.0}), lx({0: 1.0}) * lx({1: 1.0})):
            row = chain(e)
            assert row is e and (row.get_left_bound(), row.get_right_bound()) == (1.0, 10.0)
    row = 1 <= lx({0: 1.0}) + lx({1: 1.0}) <= 10
    assert (row.get_left_bound(), row.get_right_bound(), len(row)) == (1.0, 10.0, 2)
    # anything else in a chain would drop a row or a bound
    y = var_expr(1, 3, "y")
    for chain, message in [
            (lambda e: e <= 5 <= y, "^A chained comparison goes on with another object"),
            (lambda e: e <= 5 <= lx({1: 1.0}), "^A chained comparison goes on with another object"),
            (lambda e: 1 <= e <= 5 <= 7, NO_TRUTH),
            (lambda e: 1 <= e <= (5 if e is not None else 6), NO_TRUTH),
            (lambda e: 1 <= var_expr(0, 3) <= 5, "^A chained comparison of the variable"),
            (lambda e: y <= e <= 5, "^A comparison of two expressions has no truth value")]:
        with pytest.raises(FormulaError, match=message):
            chain(lx({0: 1.0}))
    # a chain whose second part compares no expression leaves nothing behind for the next comparison
    e = lx({0: 1.0})
    # (outside the assert, which pytest rewrites into separate comparisons)
    answer = e <= 5 <= 10
    assert answer is True and e.get_right_bound() == 5.0
    row = lx({1: 1.0}) >= 3
    assert (row.get_left_bound(), row.get_right_bound()) == (3.0, INF)
