"""Every refusal of castorel's LP expression layer leaves one error line with its text in the engine log."""
import numpy as np
import pytest

import norlet.tesmire as tsm

from castorel import LinearExpression, LinearExpressionArray, LinearModel, QuadExpression, quicksum
from castorel._exceptions import BuildError, FormulaError
from castorel.linear_parser import _lp_common as lc


def lx(coefs, constant=0.0):
    idx = list(coefs)
    return LinearExpression.from_terms(idx, [coefs[i] for i in idx], constant)


def named(e, name):
    e.name = name
    return e


def var_expr():
    e = tsm.linear_expression()
    e.set_var_count(2)
    e.set_var(0, 1.0)
    e.set_name("v")
    return LinearExpression(e, from_variable=True)


def arr3():
    return LinearExpressionArray([lx({p: 1.0}) for p in range(3)])


CASES = [
    (lambda: lc.check_number("a", "c1"), TypeError, "A float or integer number is expected for c1, got <str>"),
    (lambda: lc.check_number(float("nan"), "c2"), ValueError, "Value for c2 is NaN"),
    (lambda: lc.check_index(1.0, "c3"), TypeError, "An integer index is expected for c3, got <float>"),
    (lambda: lc.check_index(-2, "c4"), IndexError, "A non-negative index is expected for c4, got -2"),
    (lambda: lc.to_float_list([1, None], "c5"), ValueError, "A sequence for c5 contains NaN"),
    (lambda: lc.to_value_list([1, 2], 3, "c6"), ValueError, "c6: value count (2) != item count (3)"),
    (lambda: lc.calc_expr_value(lx({4: 1.0}).lin_expr, [0.0]), IndexError,
     "Variable index (4) is out of the solution vector size (1)"),
    (lambda: lc.group_by_axis(np.arange(6).reshape(2, 3), 2), ValueError,
     "Invalid axis 2 for an array of shape (2, 3): axis 2 is out of range for 2 dimension(s)"),
    (lambda: lc.group_by_axis(np.array(1), 0), ValueError, "Axis is not applicable to a scalar array"),
    (lambda: lc.matmul_plan((2, 3), [1, 2], True), ValueError,
     "Shapes are not aligned for the matrix product: (2, 3) and (2, 1)"),
    (lambda: lc.matmul_plan((3,), 1.0, True), ValueError, "The matrix product supports 1D and 2D operands only: (3,) and ()"),
    (lambda: lc.matmul_plan((3,), [float("nan")], True), ValueError, "The numeric operand of the matrix product contains NaN"),
    (lambda: LinearExpression(3), TypeError, "Type 'tsm.linear_expression' is expected for LinearExpression(), got <int>"),
    (lambda: LinearExpression.from_terms([0, 1], [1]), FormulaError,
     "Index count (2) != coefficient count (1) for LinearExpression.from_terms()"),
    (lambda: lx({0: 1.0}) + "a", TypeError, "Type 'float', 'int', 'Variable' or 'LinearExpression' is expected for the operand of '+'"),
    (lambda: (lx({0: 1.0}) <= 1) - 1, FormulaError,
     "Operation ('sub') with an expression having defined boundaries (lower, upper) is not allowed."),
    (lambda: lx({0: 1.0}) * (lx({1: 1.0}) >= 1), FormulaError,
     "Operation ('mul') with an expression as the right operand having defined boundaries (lower, upper) is not allowed."),
    (lambda: lx({0: 1.0}) / 0, ZeroDivisionError, "Coefficient for '/' is zero (division by zero)"),
    (lambda: lx({0: 1.0}) / "x", TypeError, "Cannot divide LinearExpression by <str>"),
    (lambda: lx({0: 1.0}) != 1, FormulaError, "Operator '!=' is not supported for LinearExpression (use '==', '<=', '>=')"),
    (lambda: (named(lx({0: 1.0}), "e1") == 1) == 2, FormulaError, "The expression <e1> already has one of the boundaries set."),
    (lambda: (named(lx({0: 1.0}), "e2") >= 1) >= 2, FormulaError, "The expression <e2> already has a lower bound = 1.0"),
    (lambda: (named(lx({0: 1.0}), "e3") <= 1) <= 2, FormulaError, "The expression <e3> already has an upper bound = <1.0>"),
    (lambda: (named(lx({0: 1.0}), "e4") >= 1) <= lx({1: 1.0}), FormulaError,
     "The expression <e4> already has one of the boundaries set."),
    (lambda: named(lx({0: 1.0}), "e5").set_bounds(3, 1), FormulaError,
     "Lower bound (3.0) > upper bound (1.0) for LinearExpression <e5>"),
    (lambda: 1 <= var_expr() <= 2, FormulaError,
     "A chained comparison of the variable <v> loses the first bound: use model.add_range_constraint(variable, lower, upper) instead"),
    (lambda: bool(var_expr() >= 1), FormulaError,
     "An expression or row has no truth value: Python's and, or, not and if would keep one row and drop the other. "
     "Add each row with its own add_constraint; a range row is (lo <= e) <= hi, or add_range_constraint(e, lower, upper)"),
    (lambda: bool(arr3()), FormulaError,
     "An array of expressions or rows has no truth value: Python's and, or, not and if would keep one array and drop "
     "the other. Add each array of rows with its own add_constraints; a range is (lo <= arr) <= hi, or "
     "add_range_constraints(array, lower, upper)"),
    (lambda: (var_expr() <= 1) and (var_expr() >= 0), FormulaError,
     "An expression or row has no truth value: Python's and, or, not and if would keep one row and drop the other. "
     "Add each row with its own add_constraint; a range row is (lo <= e) <= hi, or add_range_constraint(e, lower, upper)"),
    (lambda: lx({0: 1.0}) <= 5 <= var_expr(), FormulaError,
     "A chained comparison goes on with another object than the row its first part made, which would be lost: "
     "add each row with its own add_constraint"),
    (lambda: quicksum([1, "a"]), TypeError,
     "Type 'float', 'int', 'Variable' or 'LinearExpression' is expected for quicksum(), got <str>"),
    (lambda: quicksum([float("nan")]), ValueError, "Value for quicksum() is NaN"),
    (lambda: QuadExpression(1.5), TypeError, "Type 'tsm.quad_expression' is expected for QuadExpression(), got <float>"),
    (lambda: QuadExpression.from_linear(2), TypeError,
     "Type 'Variable' or 'LinearExpression' is expected for QuadExpression.from_linear(), got <int>"),
    (lambda: QuadExpression() * lx({0: 1.0}), FormulaError,
     "Multiplication ('*') of a quadratic expression by a variable or by an expression (cubic term) is not supported."),
    (lambda: QuadExpression() * "a", TypeError, "Type 'float' or 'int' is expected for the operand of '*' with QuadExpression"),
    (lambda: QuadExpression() - "a", TypeError,
     "Type 'float', 'int', 'Variable', 'LinearExpression' or 'QuadExpression' is expected for the operand of '-'"),
    (lambda: QuadExpression() / [1], TypeError, "Cannot divide QuadExpression by <list>"),
    (lambda: QuadExpression() <= "a", TypeError, "A float or integer bound (or an expression) is expected for '<='"),
    (lambda: QuadExpression() != 1, FormulaError, "Operator '!=' is not supported for QuadExpression (use '==', '<=', '>=')"),
    (lambda: named(QuadExpression(), "q1").set_bounds(2, 1), FormulaError,
     "Lower bound (2.0) > upper bound (1.0) for QuadExpression <q1>"),
    (lambda: (named(QuadExpression(), "q2") <= 5) >= lx({0: 1.0}), FormulaError,
     "The expression <q2> already has one of the boundaries set."),
    (lambda: QuadExpression.from_linear(lx({0: 1.0})).get_value([]), IndexError,
     "Variable index (0) is out of the solution vector size (0)"),
    (lambda: LinearExpressionArray(5), TypeError, "Type 'tsm.linear_expression_array' is expected for LinearExpressionArray(), got <int>"),
    (lambda: LinearExpressionArray([1]), TypeError, "Type 'Variable' or 'LinearExpression' is expected for LinearExpressionArray item, got <int>"),
    (lambda: arr3()._set_shape((2, 2)), FormulaError, "Shape (2, 2) does not match the item count (3)"),
    (lambda: arr3() + arr3()[0:2], FormulaError, "Array size (3) != right operand array size (2)"),
    (lambda: arr3() <= [1, 2], FormulaError, "Array size (3) != right operand sequence size (2) for '__le__'"),
    (lambda: arr3() >= arr3()[0:1], FormulaError, "Array size (3) != right operand array size (1) for '__ge__'"),
    (lambda: arr3() == [1, 2, "a"], TypeError, "Unsupported item type <str> in the right operand of '__eq__'"),
    (lambda: arr3() - "a", TypeError, "Unsupported type <str> for the right operand of '__sub__'"),
    (lambda: arr3() * [lx({0: 1.0}), 1, 2], FormulaError, "Operation '__mul__' is not supported for the item of LinearExpressionArray"),
    (lambda: arr3() * lx({0: 1.0}), FormulaError,
     "Multiplication of an expression array by a variable or by an expression (quadratic rows) is not supported."),
    (lambda: arr3() / lx({0: 1.0}), TypeError, "Cannot divide LinearExpressionArray by <LinearExpression>"),
    (lambda: arr3().__setitem__(slice(0, 1), lx({0: 1.0})), FormulaError, "Only a single item of LinearExpressionArray may be assigned"),
    (lambda: arr3().__setitem__(0, 1), TypeError, "Type 'Variable' or 'LinearExpression' is expected for LinearExpressionArray[], got <int>"),
    (lambda: arr3().append(None), TypeError, "Type 'Variable' or 'LinearExpression' is expected for append(), got <NoneType>"),
    (lambda: arr3().set_names("ab"), FormulaError, "Array size (3) != name count (2) for set_names()"),
    (lambda: arr3().dot([1, 2]), FormulaError, "Array size (3) != coefficient count (2) for dot()"),
    (lambda: arr3().dot(arr3()[0:2]), FormulaError, "Array size (3) != right operand array size (2) for dot()"),
    (lambda: arr3() != 0, FormulaError, "Operator '!=' is not supported for LinearExpressionArray (use '==', '<=', '>=')"),
    (lambda: 0 <= arr3() <= 1, FormulaError,
     "A chained comparison of a variable array loses the first bound: use model.add_range_constraints(array, lower, upper) instead"),
    (lambda: arr3().sub_num("a"), TypeError, "A float or integer number is expected for sub_num(), got <str>"),
    (lambda: bool(lx({0: 1.0}) <= lx({1: 1.0})), FormulaError,
     "A comparison of two expressions has no truth value: a chained comparison would keep only its last part; "
     "write each comparison on its own"),
    (lambda: lx({0: 1.0}) <= QuadExpression() <= 1, FormulaError,
     "A comparison of two expressions has no truth value: a chained comparison would keep only its last part; "
     "write each comparison on its own"),
    (lambda: arr3().dot([lx({0: 1.0})] * 3), TypeError,
     "A sequence of numbers is expected for dot(): LinearExpression is not a number: expressions and variables "
     "cannot be read as numbers"),
    (lambda: quicksum([lx({0: 1.0}), MODELS["a"].x, MODELS["b"].x]), FormulaError,
     "Operation ('quicksum') with expressions of two different models is not allowed."),
    (lambda: MODELS["a"].add_constraint(MODELS["b"].x <= 1), BuildError,
     "The expression uses variables of another model (add_constraint)"),
    (lambda: MODELS["a"].add_constraint(MODELS["a"].x * float("inf") <= 1), ValueError,
     "Value for '*' is inf: the coefficients and the constant of an expression are finite"),
]

# two models on the test's manager, each with one variable x (made by the test before the cases run)
MODELS = {}


def test_every_refusal_leaves_one_error_line(tmp_path):
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false", "log_func_name": "true"})
    for name in ("a", "b"):
        MODELS[name] = LinearModel(m, name)
        MODELS[name].x = MODELS[name].add_var("x")
    for call, exc, text in CASES:
        with pytest.raises(exc) as err:
            call()
        assert err.value.args == (text,)
    m.stop()
    (log_file,) = (tmp_path / "logs").glob("*.log")
    lines = log_file.read_text().splitlines()
    for _, _, text in CASES:
        want = sum(1 for _, _, t in CASES if t == text)
        found = [line for line in lines if line.endswith("|[penc] " + text)]
        assert len(found) == want, text
        assert all("{ERROR}" in line for line in found), text
    assert m is not None
