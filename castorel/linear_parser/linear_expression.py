from __future__ import annotations

import math
from typing import Iterable, Optional, Union

import norlet.tesmire as tsm
from ..core.cst_logger import *
from .._exceptions import FormulaError
from .quad_expression import QuadExpression
from ._lp_common import *
from ._lp_common import _check_finite, _check_finite_array, _asked_in_chain, _truth_in_chain, _check_chain, _NO_TRUTH_VALUE
from ._lp_common import (_refuse, _store_of, _common_store, _refuse_as_numbers, _wrap_over, _set_row_bound,
                         _operator_result)

_LESS_EQUAL, _GREATER_EQUAL = tsm.ineq_type.less_equal, tsm.ineq_type.greater_equal
_engine_from_terms = tsm.linear_expression.from_terms
# the default constant of from_terms, which needs no check
_NO_CONSTANT = 0.0


class LinearExpression:
    """An expression specifying a single row of the constraint matrix.

        {left_bound} <= sum( coef[i] * x[i] ) + constant <= {right_bound}

        An expression without boundaries is a pure linear expression and may be used in
        arithmetic ('+', '-', '*', '/'). As soon as a relational operator ('==', '<=', '>=')
        is applied, the expression becomes a constraint (a row) and arithmetic is forbidden.

        NOTE: the relational operators update the expression in place and return <self>,
        so a range constraint may be written as a chained comparison:  1 <= expr <= 10
    """
    # _lp_storage: the store of the model whose columns the terms name (None when no model is known);
    # _compared: made by a comparison with an expression on the right, so no chain can go on from it
    __slots__ = ('_expr', '_from_variable', '_lp_storage', '_compared')
    __array_ufunc__ = None

    def __init__(self, lin_expression: tsm.linear_expression = None, from_variable: bool = False) -> None:
        store = None
        if lin_expression is None:
            self._expr = tsm.linear_expression()
        elif isinstance(lin_expression, LinearExpression):
            self._expr = tsm.linear_expression(lin_expression._expr)
            store = lin_expression._lp_storage
        elif isinstance(lin_expression, tsm.linear_expression):
            self._expr = lin_expression
        else:
            _refuse(TypeError, "Type 'tsm.linear_expression' is expected for LinearExpression(), got <"
                    + type(lin_expression).__name__ + ">")
        self._from_variable = bool(from_variable)
        self._lp_storage = store
        self._compared = False

    _of = classmethod(_wrap_over)
    __array__ = _refuse_as_numbers

    @classmethod
    def from_terms(cls, indexes, coefs, constant: _CoefType = _NO_CONSTANT, var_count: Optional[int] = None,
                   name: str = '') -> LinearExpression:
        count = NO_INDEX if var_count is None else int(var_count)
        # Flat lists of plain numbers go to the engine at once; anything else (or a refusal there: NaN,
        # two lengths) takes numpy's conversion, which gives the messages.
        expr = None
        if type(indexes) is list and type(coefs) is list:
            try:
                expr = _engine_from_terms(indexes, coefs, count)
                if any(map(math.isinf, coefs)):
                    expr = None
            except (TypeError, OverflowError):
                # an item the engine's conversion does not take
                expr = None
        if expr is None:
            expr = tsm.linear_expression()
            index_list = to_index_list(indexes, "LinearExpression.from_terms(indexes)")
            coef_list = to_float_list(coefs, "LinearExpression.from_terms(coefs)")
            _check_finite_array(coef_list, "LinearExpression.from_terms(coefs)")
            if len(index_list) != len(coef_list):
                _refuse(FormulaError, "Index count (" + str(len(index_list)) + ") != coefficient count ("
                        + str(len(coef_list)) + ") for LinearExpression.from_terms()")
            if var_count is None:
                count = max(index_list) + 1 if index_list else 0
            expr.init_terms(index_list, coef_list, count)
        if name:
            expr.set_name(name)
        if constant is not _NO_CONSTANT:
            expr.set_constant(_check_finite(constant, "LinearExpression.from_terms(constant)"))
        return cls(expr)

    @property
    def lin_expr(self):
        """the wrapped engine object <tsm.linear_expression>"""
        return self._expr

    def get_linear_coeffs(self):
        """sparse vector (a copy) of all linear coefficients"""
        return self._expr.get_linear_coefficients()

    def show_data(self) -> str:
        return self._expr.get_linear_coefficients().data_with_index_to_str()

    def to_string(self) -> str:
        row = self._expr.to_string()
        data = self.show_data()
        constant = self.get_constant()
        return row + " : " + data + " + (" + str(constant) + ")"

    def to_expr_string(self, var_names=None, precision: int = 6) -> str:
        return expr_to_string(self._expr, var_names, precision)

    def __repr__(self) -> str:
        return self.to_string()

    def __str__(self) -> str:
        return self.to_expr_string()

    def __len__(self) -> int:
        return int(self._expr.get_var_count())

    def __bool__(self) -> bool:
        # Python asks for the truth value in and, or, not and if, which would drop a row, and in the middle
        # of lo <= e <= hi, which goes on with e: only there, on the row the first part changed, is it true.
        if self._compared:
            _refuse(FormulaError, "A comparison of two expressions has no truth value: a chained comparison "
                    "would keep only its last part; write each comparison on its own")
        if self._from_variable:
            no_left = self._expr.get_left_border() == -INFINITY
            no_right = self._expr.get_right_border() == INFINITY
            if no_left != no_right and _asked_in_chain():
                _refuse(FormulaError, "A chained comparison of the variable <" + self.get_name()
                               + "> loses the first bound: use model.add_range_constraint(variable, lower, upper)"
                               " instead")
        elif _truth_in_chain(self):
            return True
        _refuse(FormulaError, _NO_TRUTH_VALUE)

    __hash__ = object.__hash__

    def __getitem__(self, idx: _IndexType) -> float:
        return self._expr.get_var(check_index(idx, "LinearExpression[]"))

    def __setitem__(self, idx: _IndexType, val: _CoefType) -> None:
        i = check_index(idx, "LinearExpression[]")
        self._expr.set_var(i, _check_finite(val, "LinearExpression[]"))

    def __iter__(self):
        return iter(self.lin_terms())

    def get_nonzero_indexes(self) -> list:
        return list(self._expr.get_linear_coefficients().get_nonzero_indexes())

    def get_nonzero_coefficients(self) -> list:
        return list(self._expr.get_linear_coefficients().get_nonzero_values())

    def lin_terms(self) -> list:
        return [(int(c.idx), float(c.value)) for c in self._expr.get_linear_coefficients().get_data()]

    def size(self) -> int:
        return int(self._expr.get_linear_coefficients().get_cell_count())

    def get_term_count(self) -> int:
        return self.size()

    def set_var(self, idx: _IndexType, val: _CoefType):
        i = check_index(idx, "set_var()")
        self._expr.set_var(i, _check_finite(val, "set_var()"))

    def get_var(self, idx: _IndexType) -> float:
        return self._expr.get_var(check_index(idx, "get_var()"))

    def update_var(self, idx: _IndexType, k: _CoefType):
        i = check_index(idx, "update_var()")
        self._expr.update_var(i, _check_finite(k, "update_var()"))

    def add_term(self, idx: _IndexType, coef: _CoefType) -> LinearExpression:
        i = check_index(idx, "add_term()")
        old = self._expr.get_var(i)
        c = _check_finite(coef, "add_term()")
        self._expr.set_var(i, old + c)
        return self

    def add_terms(self, indexes, coefs) -> LinearExpression:
        index_list = to_index_list(indexes, "add_terms(indexes)")
        coef_list = to_float_list(coefs, "add_terms(coefs)")
        if len(index_list) != len(coef_list):
            _refuse(FormulaError, "Index count (" + str(len(index_list)) + ") != coefficient count ("
                    + str(len(coef_list)) + ") for add_terms()")
        for i, c in zip(index_list, coef_list):
            self.add_term(i, c)
        return self

    # coefficients and the variable count

    def set_by_coefs(self, indexes, coefs) -> bool:
        index_list = to_index_list(indexes, "set_by_coefs(indexes)")
        coef_list = to_float_list(coefs, "set_by_coefs(coefs)")
        return self._expr.set_by_coefs(index_list, coef_list)

    def mul_by_coefs(self, indexes, coefs) -> bool:
        index_list = to_index_list(indexes, "mul_by_coefs(indexes)")
        coef_list = to_float_list(coefs, "mul_by_coefs(coefs)")
        return self._expr.mul_by_coefs(index_list, coef_list)

    def set_one(self, idx: _IndexType):
        self._expr.set_one(check_index(idx, "set_one()"))

    def set_ones(self, indexes, shift: int = 0):
        index_list = to_index_list(indexes, "set_ones()")
        self._expr.set_ones(index_list, int(shift))

    def remove_var(self, idx: _IndexType) -> LinearExpression:
        self._expr.set_var(check_index(idx, "remove_var()"), 0.0)
        return self

    def get_var_count(self) -> int:
        return int(self._expr.get_var_count())

    def set_var_count(self, var_count: int):
        self._expr.set_var_count(int(var_count))

    def is_empty(self) -> bool:
        return self._expr.is_empty()

    def are_all_coefficients_integers(self) -> bool:
        return self._expr.are_all_coefficients_integers()

    def all_coefficients_equal_to_one(self) -> bool:
        return self._expr.all_coefficients_equal_to_one()

    def clear(self) -> LinearExpression:
        self._expr.clear_data()
        return self

    clear_data = clear

    def get_value(self, x_values) -> float:
        return calc_expr_value(self._expr, x_values)

    # inequality type, name, constant and bounds

    def get_ineq_type(self):
        return self._expr.get_ineq_type()

    def set_ineq_type(self, iet):
        self._expr.set_ineq_type(iet)

    @property
    def sense(self) -> str:
        return ineq_type_to_str(self._expr.get_ineq_type())

    def get_name(self) -> str:
        return self._expr.get_name()

    def set_name(self, name: str):
        self._expr.set_name(str(name))

    @property
    def name(self) -> str:
        return self._expr.get_name()

    @name.setter
    def name(self, value: str):
        self._expr.set_name(str(value))

    def set_constant(self, constant: _CoefType):
        self._expr.set_constant(_check_finite(constant, "set_constant()"))

    def get_constant(self) -> float:
        return self._expr.get_constant()

    @property
    def constant(self) -> float:
        return self._expr.get_constant()

    @constant.setter
    def constant(self, value: _CoefType):
        self.set_constant(value)

    def get_left_bound(self) -> float:
        return self._expr.get_left_border()

    def set_left_bound(self, bound: _CoefType):
        self._expr.set_left_border(check_number(bound, "set_left_bound()"))

    def get_right_bound(self) -> float:
        return self._expr.get_right_border()

    def set_right_bound(self, bound: _CoefType):
        self._expr.set_right_border(check_number(bound, "set_right_bound()"))

    def set_bounds(self, left_bound: _CoefType, right_bound: _CoefType) -> LinearExpression:
        left = check_number(left_bound, "set_bounds(left)")
        right = check_number(right_bound, "set_bounds(right)")
        if left > right:
            _refuse(FormulaError, "Lower bound (" + str(left) + ") > upper bound (" + str(right)
                    + ") for LinearExpression <" + self.get_name() + ">")
        self._expr.set_borders(left, right)
        self._expr.set_ineq_type(_bounds_type(left, right))
        return self

    set_range = set_bounds

    def reset_bounds(self) -> LinearExpression:
        self._expr.reset_borders()
        return self

    def get_range(self) -> float:
        return self._expr.get_range()

    def is_bound_free(self) -> bool:
        return self._expr.is_border_free()

    def is_constraint(self) -> bool:
        return not self._expr.is_border_free()

    def is_equality(self) -> bool:
        return self._expr.is_border_fixed()

    def validate_bounds(self) -> bool:
        return self._expr.validate_border()

    def __copy__(self) -> LinearExpression:
        return LinearExpression._of(tsm.linear_expression(self._expr), self._lp_storage)

    def __deepcopy__(self, memo) -> LinearExpression:
        return self.__copy__()

    copy = __copy__

    # operators

    def _check_arith_allowed(self, other, op_name: str, check_operand: bool = True) -> None:
        check_border_free(self._expr, op_name)
        if check_operand:
            x = to_lin_expr(other)
            if x is not None:
                check_border_free(x, op_name, "as the right operand")

    def _operand_expr(self, other, op_name: str):
        x = to_lin_expr(other)
        if x is None:
            _refuse(TypeError, "Type 'float', 'int', 'Variable' or 'LinearExpression' is expected for the operand of '"
                    + op_name + "'")
        align_var_count(self._expr, x)
        return x

    def _check_compare_rhs(self, rhs_expr, op_name: str) -> None:
        x = to_lin_expr(rhs_expr)
        if x is not None:
            check_border_free(x, op_name, "as the right operand")
        else:
            check_number(rhs_expr, "'" + op_name + "'")

    def _arith(self, other, name: str, op: str, num_call, expr_call, in_place: bool = False):
        if is_quad(other) or is_expr_array(other):
            return NotImplemented
        self._check_arith_allowed(other, name)
        if is_number(other):
            return num_call(_check_finite(other, "'" + op + "'"))
        store = _common_store(self._lp_storage, _store_of(other), name)
        return _operator_result(LinearExpression, self, expr_call(self._operand_expr(other, op)), store, in_place)

    def __pos__(self) -> LinearExpression:
        return self.copy()

    def __neg__(self) -> LinearExpression:
        return LinearExpression._of(self._expr.mul_num_new(-1), self._lp_storage)

    def __iadd__(self, other) -> LinearExpression:
        result = self._arith(other, "iadd", "+=", self._expr.add_num, self._expr.add_expr, True)
        return result if result is NotImplemented else self

    def __add__(self, other: Union[_CoefType, LinearExpression]):
        return self._arith(other, "add", "+",
                           lambda v: LinearExpression._of(self._expr.add_num_new(v), self._lp_storage),
                           self._expr.add_expr_new)

    __radd__ = __add__

    def __isub__(self, other) -> LinearExpression:
        result = self._arith(other, "isub", "-=", self._expr.sub_num, self._expr.sub_expr, True)
        return result if result is NotImplemented else self

    def __sub__(self, other: Union[_CoefType, LinearExpression]):
        return self._arith(other, "sub", "-",
                           lambda v: LinearExpression._of(self._expr.sub_num_new(v), self._lp_storage),
                           self._expr.sub_expr_new)

    def __rsub__(self, other):
        result = self.__sub__(other)
        if result is NotImplemented:
            return result
        return -result

    def __imul__(self, other):
        if not is_number(other):
            return NotImplemented
        self._check_arith_allowed(other, "imul", check_operand=False)
        self._expr.mul_num(_check_finite(other, "'*='"))
        return self

    def __mul__(self, other: Union[_CoefType, LinearExpression]):
        if is_quad(other) or is_expr_array(other):
            return NotImplemented
        self._check_arith_allowed(other, "mul")
        if is_number(other):
            return LinearExpression._of(self._expr.mul_num_new(_check_finite(other, "'*'")), self._lp_storage)
        store = _common_store(self._lp_storage, _store_of(other), "mul")
        product = QuadExpression()
        product.quad_expr.set_as_product(self._expr, self._operand_expr(other, "*"))
        product._lp_storage = store
        return product

    __rmul__ = __mul__

    def _divisor(self, other, name: str, op: str) -> float:
        if not is_number(other):
            _refuse(TypeError, "Cannot divide LinearExpression by <" + type(other).__name__ + ">")
        self._check_arith_allowed(other, name, check_operand=False)
        return 1.0 / self._check_divisor(other, op)

    def __itruediv__(self, other):
        self._expr.mul_num(self._divisor(other, "itruediv", "/="))
        return self

    def __truediv__(self, other):
        return LinearExpression._of(self._expr.mul_num_new(self._divisor(other, "truediv", "/")), self._lp_storage)

    @staticmethod
    def _check_divisor(value, op_name: str) -> float:
        d = _check_finite(value, "'" + op_name + "'")
        if d == 0.0:
            _refuse(ZeroDivisionError, "Coefficient for '" + op_name + "' is zero (division by zero)")
        return d

    def _bound_message(self, op: str) -> str:
        expr = self._expr
        if op == "==":
            return "The expression <" + self.get_name() + "> already has one of the boundaries set."
        if op == ">=":
            return "The expression <" + self.get_name() + "> already has a lower bound = " + str(expr.get_left_border())
        return ("The expression <" + self.get_name() + "> already has an upper bound = <" + str(expr.get_right_border())
                + ">")

    def _bound_set(self, op: str) -> bool:
        expr = self._expr
        if op == "==":
            return not expr.is_border_free()
        if op == ">=":
            return expr.get_left_border() != -INFINITY
        return expr.get_right_border() != INFINITY

    def _compare(self, rhs_expr, op: str):
        # A number becomes the bound of this expression, changed in place, so that 1 <= e <= 10 is one
        # range row. An expression on the right gives a new row (this one minus it, bound 0) and leaves
        # both operands as they were, so that no chain y <= e <= 10 can drop its first part and no
        # operand turns into a row behind the caller's back.
        _check_chain(self)
        kind = type(rhs_expr)
        if kind is not float and kind is not int:
            if is_quad(rhs_expr) or is_expr_array(rhs_expr):
                return NotImplemented
            self._check_compare_rhs(rhs_expr, op)
        elif rhs_expr != rhs_expr:
            check_number(rhs_expr, "'" + op + "'")
        if self._bound_set(op):
            _refuse(FormulaError, self._bound_message(op))
        x = None if kind is float or kind is int else to_lin_expr(rhs_expr)
        if x is None:
            _set_row_bound(self._expr, op, check_number(rhs_expr, "'" + op + "'"))
            return self
        # Moving an expression over to this side would put a bound already set on the difference.
        if not self._expr.is_border_free():
            _refuse(FormulaError, "The expression <" + self.get_name() + "> already has one of the boundaries set.")
        store = _common_store(self._lp_storage, _store_of(rhs_expr), op)
        row = LinearExpression._of(_difference(self._expr, x), store)
        row._expr.set_name(self._expr.get_name())
        row._compared = True
        _set_row_bound(row._expr, op, 0.0)
        return row

    def __eq__(self, rhs_expr: Union[_CoefType, LinearExpression]) -> LinearExpression:
        return self._compare(rhs_expr, "==")

    def __ne__(self, rhs_expr):
        _refuse(FormulaError, "Operator '!=' is not supported for LinearExpression (use '==', '<=', '>=')")

    def _bound_or_compare(self, rhs_expr, sense, op: str):
        kind = type(rhs_expr)
        if (kind is float or kind is int) and rhs_expr == rhs_expr:
            _check_chain(self)
            # the plain bound of a row, as _compare sets it
            if not self._expr.bound_by(sense, float(rhs_expr) if kind is int else rhs_expr):
                _refuse(FormulaError, self._bound_message(op))
            return self
        return self._compare(rhs_expr, op)

    def __ge__(self, rhs_expr: Union[_CoefType, LinearExpression]) -> LinearExpression:
        return self._bound_or_compare(rhs_expr, _GREATER_EQUAL, ">=")

    def __le__(self, rhs_expr: Union[_CoefType, LinearExpression]) -> LinearExpression:
        return self._bound_or_compare(rhs_expr, _LESS_EQUAL, "<=")


def _difference(a, b):
    """a new engine expression a - b; neither operand is changed, their variable counts included"""
    count_a, count_b = int(a.get_var_count()), int(b.get_var_count())
    if count_a < count_b:
        grown = tsm.linear_expression(a)
        grown.set_var_count(count_b)
        return grown.sub_expr_new(b)
    if count_b < count_a:
        b = tsm.linear_expression(b)
        b.set_var_count(count_a)
    return a.sub_expr_new(b)


def _bounds_type(left: float, right: float):
    if left == right:
        return tsm.ineq_type.equality
    if right == INFINITY:
        return tsm.ineq_type.greater_equal
    return tsm.ineq_type.less_equal


def quicksum(items: Iterable) -> LinearExpression:
    """fast sum of variables / expressions / numbers into one LinearExpression
        (much faster than the built-in sum())"""
    total = LinearExpression()
    engine = total._expr
    add_expr = engine.add_expr
    count = 0
    store = None
    for item in iter(items):
        kind = type(item)
        # expressions first: neither wrapper nor engine expression is a number
        if kind is LinearExpression:
            x = item._expr
            if item._lp_storage is not store:
                store = _common_store(store, item._lp_storage, "quicksum")
        elif kind is tsm.linear_expression:
            x = item
        elif is_number(item):
            engine.add_num(_check_finite(item, "quicksum()"))
            continue
        else:
            x = to_lin_expr(item)
            if x is None:
                _refuse(TypeError, "Type 'float', 'int', 'Variable' or 'LinearExpression' is expected for quicksum(), "
                        "got <" + type(item).__name__ + ">")
            item_store = _store_of(item)
            if item_store is not store:
                store = _common_store(store, item_store, "quicksum")
        if not x.is_border_free():
            check_border_free(x, "quicksum")
        item_count = x.get_var_count()
        if item_count != count:
            if item_count > count:
                engine.set_var_count(item_count)
                count = item_count
            else:
                set_expr_var_count(x, count)
        add_expr(x)
    total._lp_storage = store
    return total
