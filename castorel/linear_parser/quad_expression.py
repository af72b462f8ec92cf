from __future__ import annotations

from typing import Optional

import numpy as np

import norlet.tesmire as tsm
from ..core.cst_logger import *
from .._exceptions import FormulaError
from ._lp_common import *
from ._lp_common import _check_finite, _truth_in_chain, _check_chain, _NO_TRUTH_VALUE
from ._lp_common import (_refuse, _store_of, _common_store, _refuse_as_numbers, _wrap_over, _set_row_bound,
                         _operator_result)


class QuadExpression:
    """Linear coefficients plus quadratic coefficients (the Hessian):

        sum( q[i,j] * x[i] * x[j] ) + sum( coef[i] * x[i] ) + constant

        The quadratic coefficients are stored in the lower-left triangle of a sparse
        matrix (always first index >= second index). The solver accepts the quadratic
        part in the objective function only: quadratic constraints are not supported yet.
    """
    # _lp_storage: the store of the model whose columns the terms name (None when no model is known);
    # _compared: made by a comparison with an expression on the right, so no chain can go on from it
    __slots__ = ('_quad_expr', '_lp_storage', '_compared')
    __array_ufunc__ = None
    # __getitem__ answers every index, so the fallback iteration over it would never end
    __iter__ = None

    def __init__(self, quad_expression: tsm.quad_expression = None) -> None:
        store = None
        if quad_expression is None:
            self._quad_expr = tsm.quad_expression()
        elif isinstance(quad_expression, QuadExpression):
            self._quad_expr = tsm.quad_expression(quad_expression._quad_expr)
            store = quad_expression._lp_storage
        elif isinstance(quad_expression, tsm.quad_expression):
            self._quad_expr = quad_expression
        else:
            _refuse(TypeError, "Type 'tsm.quad_expression' is expected for QuadExpression(), got <"
                    + type(quad_expression).__name__ + ">")
        self._lp_storage = store
        self._compared = False

    _of = classmethod(_wrap_over)
    __array__ = _refuse_as_numbers

    @classmethod
    def from_linear(cls, expr) -> QuadExpression:
        lin_expr = to_lin_expr(expr)
        if lin_expr is None:
            _refuse(TypeError, "Type 'Variable' or 'LinearExpression' is expected for QuadExpression.from_linear(), got <"
                    + type(expr).__name__ + ">")
        return cls._of(make_quad_expr(lin_expr), _store_of(expr))

    @property
    def quad_expr(self):
        """the wrapped engine object <tsm.quad_expression>"""
        return self._quad_expr

    def get_linear_coeffs(self):
        return self._quad_expr.get_linear_coefficients()

    def get_quad_coeffs(self):
        return self._quad_expr.get_quad_coefficients()

    def show_data(self) -> str:
        return self._quad_expr.get_linear_coefficients().data_with_index_to_str()

    def show_quad_data(self) -> str:
        return self._quad_expr.get_quad_coefficients().to_string()

    def to_string(self) -> str:
        row = self._quad_expr.to_string()
        data = self.show_data()
        constant = self.get_constant()
        quad = self.show_quad_data()
        return row + " : " + data + " + (" + str(constant) + ") | quad: " + quad

    def to_expr_string(self, var_names=None, precision: int = 6) -> str:
        return expr_to_string(self._quad_expr, var_names, precision, with_quad=True)

    def __repr__(self) -> str:
        return self.to_string()

    def __str__(self) -> str:
        return self.to_expr_string()

    def __bool__(self) -> bool:
        # after y <= q a chained comparison would go on with q alone; and, or, not and if would drop a row
        if self._compared:
            _refuse(FormulaError, "A comparison of two expressions has no truth value: a chained comparison "
                    "would keep only its last part; write each comparison on its own")
        if not _truth_in_chain(self):
            _refuse(FormulaError, _NO_TRUTH_VALUE)
        return True

    __hash__ = object.__hash__

    def set_var_count(self, var_count: int):
        """set the variable count for both the linear and the quadratic part (the Hessian items are kept)"""
        set_expr_var_count(self._quad_expr, int(var_count))

    def get_var_count(self) -> int:
        return int(self._quad_expr.get_var_count())

    def get_quad_var_count(self) -> int:
        return int(self._quad_expr.get_quad_var_count())

    def __len__(self) -> int:
        return self.get_var_count()

    def set_var(self, var_idx: _IndexType, val: _CoefType):
        i = check_index(var_idx, "set_var()")
        self._quad_expr.set_var(i, _check_finite(val, "set_var()"))

    def get_var(self, var_idx: _IndexType) -> float:
        return self._quad_expr.get_var(check_index(var_idx, "get_var()"))

    def __getitem__(self, var_idx: _IndexType) -> float:
        return self.get_var(var_idx)

    def __setitem__(self, var_idx: _IndexType, val: _CoefType) -> None:
        self.set_var(var_idx, val)

    def update_var(self, var_idx: _IndexType, k: _CoefType):
        i = check_index(var_idx, "update_var()")
        self._quad_expr.update_var(i, _check_finite(k, "update_var()"))

    def add_term(self, var_idx: _IndexType, coef: _CoefType) -> QuadExpression:
        i = check_index(var_idx, "add_term()")
        old = self._quad_expr.get_var(i)
        c = _check_finite(coef, "add_term()")
        self._quad_expr.set_var(i, old + c)
        return self

    def set_one(self, var_idx: _IndexType):
        self._quad_expr.set_one(check_index(var_idx, "set_one()"))

    def set_by_coefs(self, indexes, coefs) -> bool:
        call = self._quad_expr.set_by_coefs
        index_list = to_index_list(indexes, "set_by_coefs(indexes)")
        coef_list = to_float_list(coefs, "set_by_coefs(coefs)")
        return call(index_list, coef_list)

    def mul_by_coefs(self, indexes, coefs) -> bool:
        call = self._quad_expr.mul_by_coefs
        index_list = to_index_list(indexes, "mul_by_coefs(indexes)")
        coef_list = to_float_list(coefs, "mul_by_coefs(coefs)")
        return call(index_list, coef_list)

    def lin_terms(self) -> list:
        return [(int(c.idx), float(c.value)) for c in self._quad_expr.get_linear_coefficients().get_data()]

    def size(self) -> int:
        return int(self._quad_expr.get_linear_coefficients().get_cell_count())

    def get_nonzero_indexes(self) -> list:
        return list(self._quad_expr.get_linear_coefficients().get_nonzero_indexes())

    def get_nonzero_coefficients(self) -> list:
        return list(self._quad_expr.get_linear_coefficients().get_nonzero_values())

    def is_empty(self) -> bool:
        return self._quad_expr.is_empty() and self.is_empty_quad_part()

    # quadratic part

    def clear(self) -> QuadExpression:
        self._quad_expr.clear_data()
        return self

    clear_data = clear

    def init_quad(self, var_count: int):
        self._quad_expr.init_quad(int(var_count))

    def clear_quad(self):
        self._quad_expr.clear_quad()

    def reset_quad_part(self):
        self._quad_expr.reset_quad_part()

    def is_empty_quad_part(self) -> bool:
        return self._quad_expr.is_empty_quad_part()

    def get_quad_count(self) -> int:
        return int(self._quad_expr.get_quad_count())

    def quad_terms(self) -> list:
        return get_quad_items(self._quad_expr)

    def set_quad_item(self, var1_index: _IndexType, var2_index: _IndexType, val: _CoefType) -> bool:
        i = check_index(var1_index, "set_quad_item()")
        j = check_index(var2_index, "set_quad_item()")
        return self._quad_expr.set_quad_item(i, j, _check_finite(val, "set_quad_item()"))

    def add_quad_item(self, var1_index: _IndexType, var2_index: _IndexType, val: _CoefType) -> bool:
        i = check_index(var1_index, "add_quad_item()")
        j = check_index(var2_index, "add_quad_item()")
        cur = self._quad_expr.get_quad_item(i, j)
        v = _check_finite(val, "add_quad_item()")
        return self._quad_expr.set_quad_item(i, j, cur + v)

    def get_quad_item(self, var1_index: _IndexType, var2_index: _IndexType) -> float:
        i = check_index(var1_index, "get_quad_item()")
        j = check_index(var2_index, "get_quad_item()")
        return self._quad_expr.get_quad_item(i, j)

    # constant, bounds, type and name

    def set_constant(self, constant: _CoefType):
        self._quad_expr.set_constant(_check_finite(constant, "set_constant()"))

    def get_constant(self) -> float:
        return self._quad_expr.get_constant()

    @property
    def constant(self) -> float:
        return self._quad_expr.get_constant()

    @constant.setter
    def constant(self, value: _CoefType):
        self.set_constant(value)

    def get_left_bound(self) -> float:
        return self._quad_expr.get_left_border()

    def get_right_bound(self) -> float:
        return self._quad_expr.get_right_border()

    def set_left_bound(self, bound: _CoefType):
        self._quad_expr.set_left_border(check_number(bound, "set_left_bound()"))

    def set_right_bound(self, bound: _CoefType):
        self._quad_expr.set_right_border(check_number(bound, "set_right_bound()"))

    def set_bounds(self, left_bound: _CoefType, right_bound: _CoefType) -> QuadExpression:
        left = check_number(left_bound, "set_bounds(left)")
        right = check_number(right_bound, "set_bounds(right)")
        if left > right:
            _refuse(FormulaError, "Lower bound (" + str(left) + ") > upper bound (" + str(right)
                    + ") for QuadExpression <" + self.get_name() + ">")
        self._quad_expr.set_borders(left, right)
        if left == right:
            self._quad_expr.set_ineq_type(tsm.ineq_type.equality)
        elif right == INFINITY:
            self._quad_expr.set_ineq_type(tsm.ineq_type.greater_equal)
        else:
            self._quad_expr.set_ineq_type(tsm.ineq_type.less_equal)
        return self

    set_range = set_bounds

    def reset_bounds(self) -> QuadExpression:
        self._quad_expr.reset_borders()
        return self

    def is_bound_free(self) -> bool:
        return self._quad_expr.is_border_free()

    def is_constraint(self) -> bool:
        return not self._quad_expr.is_border_free()

    def get_ineq_type(self):
        return self._quad_expr.get_ineq_type()

    def set_ineq_type(self, iet):
        self._quad_expr.set_ineq_type(iet)

    @property
    def sense(self) -> str:
        return ineq_type_to_str(self._quad_expr.get_ineq_type())

    def get_name(self) -> str:
        return self._quad_expr.get_name()

    def set_name(self, name: str):
        self._quad_expr.set_name(str(name))

    @property
    def name(self) -> str:
        return self._quad_expr.get_name()

    @name.setter
    def name(self, value: str):
        self._quad_expr.set_name(str(value))

    def get_value(self, x_values) -> float:
        total = calc_expr_value(self._quad_expr, x_values)
        x_arr = np.asarray(x_values, dtype=np.float64).ravel()
        for row, col, val in get_quad_items(self._quad_expr):
            if row >= x_arr.size or col >= x_arr.size:
                _refuse(IndexError, "Quadratic item index (" + str(row) + ", " + str(col)
                        + ") is out of the solution vector size (" + str(x_arr.size) + ")")
            total += val * float(x_arr[row]) * float(x_arr[col])
        return total

    def __copy__(self) -> QuadExpression:
        return QuadExpression._of(tsm.quad_expression(self._quad_expr), self._lp_storage)

    def __deepcopy__(self, memo) -> QuadExpression:
        return self.__copy__()

    copy = __copy__

    # operators

    def _check_arith_allowed(self, other, op_name: str, check_operand: bool = True) -> None:
        check_border_free(self._quad_expr, op_name)
        if check_operand:
            peeked = self._peek_operand(other)
            if peeked is not None:
                check_border_free(peeked, op_name, "as the right operand")

    @staticmethod
    def _peek_operand(other):
        if isinstance(other, QuadExpression):
            return other._quad_expr
        return to_lin_expr(other)

    def _operand_quad(self, other, op_name: str, own=None):
        # the operand as a new engine quadratic expression; both this expression's engine object (or
        # `own`, a copy of it) and the operand get the largest variable count of the two
        if isinstance(other, QuadExpression):
            operand = tsm.quad_expression(other._quad_expr)
        else:
            lin_expr = to_lin_expr(other)
            if lin_expr is None:
                _refuse(TypeError, "Type 'float', 'int', 'Variable', 'LinearExpression' or 'QuadExpression' is "
                        "expected for the operand of '" + op_name + "'")
            operand = make_quad_expr(lin_expr)
        target = self._quad_expr if own is None else own
        count = max(int(target.get_var_count()), int(target.get_quad_var_count()),
                    int(operand.get_var_count()), int(operand.get_quad_var_count()))
        set_expr_var_count(target, count)
        set_expr_var_count(operand, count)
        return operand

    def __pos__(self) -> QuadExpression:
        return self.copy()

    def __neg__(self) -> QuadExpression:
        return QuadExpression._of(self._quad_expr.mul_num_new(-1), self._lp_storage)

    def _sum(self, other, name: str, op: str, num_call, expr_call, in_place: bool = False):
        if is_expr_array(other):
            return NotImplemented
        self._check_arith_allowed(other, name)
        if is_number(other):
            return num_call(_check_finite(other, "'" + op + "'"))
        store = _common_store(self._lp_storage, _store_of(other), name)
        return _operator_result(QuadExpression, self, expr_call(self._operand_quad(other, op)), store, in_place)

    def __iadd__(self, other) -> QuadExpression:
        result = self._sum(other, "iadd", "+=", self._quad_expr.add_num, self._quad_expr.add_expr, True)
        return result if result is NotImplemented else self

    def __add__(self, other) -> QuadExpression:
        return self._sum(other, "add", "+",
                         lambda v: QuadExpression._of(self._quad_expr.add_num_new(v), self._lp_storage),
                         self._quad_expr.add_expr_new)

    __radd__ = __add__

    def __isub__(self, other) -> QuadExpression:
        result = self._sum(other, "isub", "-=", self._quad_expr.sub_num, self._quad_expr.sub_expr, True)
        return result if result is NotImplemented else self

    def __sub__(self, other) -> QuadExpression:
        return self._sum(other, "sub", "-",
                         lambda v: QuadExpression._of(self._quad_expr.sub_num_new(v), self._lp_storage),
                         self._quad_expr.sub_expr_new)

    def __rsub__(self, other) -> QuadExpression:
        result = self.__sub__(other)
        if result is NotImplemented:
            return result
        return -result

    def __imul__(self, other) -> QuadExpression:
        self._check_arith_allowed(other, "imul", check_operand=False)
        self._check_mul_operand(other, "*=")
        self._quad_expr.mul_num(_check_finite(other, "'*='"))
        return self

    def __mul__(self, other) -> QuadExpression:
        if is_expr_array(other):
            return NotImplemented
        self._check_arith_allowed(other, "mul", check_operand=False)
        self._check_mul_operand(other, "*")
        return QuadExpression._of(self._quad_expr.mul_num_new(_check_finite(other, "'*'")), self._lp_storage)

    __rmul__ = __mul__

    @staticmethod
    def _check_mul_operand(other, op_name: str) -> None:
        if is_number(other):
            return
        if is_quad(other) or to_lin_expr(other) is not None:
            _refuse(FormulaError, "Multiplication ('" + op_name + "') of a quadratic expression by a variable or by "
                    "an expression (cubic term) is not supported.")
        _refuse(TypeError, "Type 'float' or 'int' is expected for the operand of '" + op_name + "' with QuadExpression")

    def __itruediv__(self, other) -> QuadExpression:
        self._check_arith_allowed(other, "itruediv", check_operand=False)
        self._quad_expr.mul_num(1.0 / self._check_divisor(other, "/="))
        return self

    def __truediv__(self, other) -> QuadExpression:
        self._check_arith_allowed(other, "truediv", check_operand=False)
        return QuadExpression._of(self._quad_expr.mul_num_new(1.0 / self._check_divisor(other, "/")), self._lp_storage)

    @staticmethod
    def _check_divisor(value, op_name: str) -> float:
        if not is_number(value):
            _refuse(TypeError, "Cannot divide QuadExpression by <" + type(value).__name__ + ">")
        d = _check_finite(value, "'" + op_name + "'")
        if d == 0.0:
            _refuse(ZeroDivisionError, "Coefficient for '" + op_name + "' is zero (division by zero)")
        return d

    def _apply_rhs(self, rhs_expr, op_name: str) -> Optional[float]:
        # The bound a number on the right gives, checked; None for an expression on the right, once it is
        # known to be one without bounds (the comparison then moves it to the left).
        if is_number(rhs_expr):
            return check_number(rhs_expr, "'" + op_name + "'")
        peeked = self._peek_operand(rhs_expr)
        if peeked is None:
            _refuse(TypeError, "A float or integer bound (or an expression) is expected for '" + op_name + "'")
        check_border_free(peeked, op_name, "as the right operand")
        return None

    def _compare(self, other, op_name: str):
        # A number becomes the bound of this expression, changed in place, so that 1 <= q <= 5 is one
        # range row. An expression on the right gives a new expression (this one minus it, bound 0) and
        # leaves both operands as they were, so that no chain y <= q <= 5 can drop its first part and no
        # operand turns into a row behind the caller's back. Every check comes before any change.
        bound = self._apply_rhs(other, op_name)
        if bound is not None:
            target, result = self._quad_expr, self
        else:
            store = _common_store(self._lp_storage, _store_of(other), op_name)
            target = tsm.quad_expression(self._quad_expr)
            target.sub_expr(self._operand_quad(other, op_name, target))
            result = QuadExpression._of(target, store)
            result._compared = True
            bound = 0.0
        _set_row_bound(target, op_name, bound)
        return result

    def _check_expr_rhs_free(self, rhs_expr) -> None:
        # Moving an expression over to this side would put a bound already set on the difference.
        if (not is_number(rhs_expr) and self._peek_operand(rhs_expr) is not None
                and not self._quad_expr.is_border_free()):
            _refuse(FormulaError, "The expression <" + self.get_name() + "> already has one of the boundaries set.")

    def __eq__(self, other) -> QuadExpression:
        _check_chain(self)
        if is_expr_array(other):
            return NotImplemented
        check_border_free(self._quad_expr, "==")
        return self._compare(other, "==")

    def __ne__(self, rhs_expr):
        _refuse(FormulaError, "Operator '!=' is not supported for QuadExpression (use '==', '<=', '>=')")

    def __ge__(self, other) -> QuadExpression:
        _check_chain(self)
        if is_expr_array(other):
            return NotImplemented
        if self._quad_expr.get_left_border() != -INFINITY:
            _refuse(FormulaError, "The expression <" + self.get_name() + "> already has a lower bound = "
                    + str(self._quad_expr.get_left_border()))
        self._check_expr_rhs_free(other)
        return self._compare(other, ">=")

    def __le__(self, other) -> QuadExpression:
        _check_chain(self)
        if is_expr_array(other):
            return NotImplemented
        if self._quad_expr.get_right_border() != INFINITY:
            _refuse(FormulaError, "The expression <" + self.get_name() + "> already has an upper bound = <"
                    + str(self._quad_expr.get_right_border()) + ">")
        self._check_expr_rhs_free(other)
        return self._compare(other, "<=")
