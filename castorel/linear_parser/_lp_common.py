"""Helpers shared by the LP wrappers.

They work on the engine's own objects only and never import the wrapper
classes (LinearExpression, Variable and the others): wrappers are recognised
by their attribute names, so every wrapper module can import this one
without an import cycle.
"""
from __future__ import annotations

import dis
import math
import opcode
import sys
import threading
from numbers import Real, Integral
from typing import Any, List, Optional, Union

import numpy as np

import norlet.tesmire as tsm
from ..core.cst_logger import *
from .._exceptions import FormulaError

__all__ = ["_CoefType", "_IndexType", "_COEF_TYPES", "INFINITY", "NO_INDEX",
           "is_number", "is_nan", "check_number", "check_index", "to_float_list", "to_index_list",
           "to_value_list", "is_quad", "is_expr_array", "to_lin_expr", "to_lin_expr_array",
           "set_expr_var_count", "align_var_count", "get_quad_items", "make_quad_expr",
           "check_border_free", "calc_expr_value", "ineq_type_to_str", "group_by_axis", "matmul_plan",
           "var_name_getter", "format_number", "expr_to_string"]

_CoefType = Union[int, float, np.integer, np.floating]
_IndexType = Union[int, np.integer]
_COEF_TYPES = (Integral, Real, np.integer, np.floating)
INFINITY = tsm.infin
NO_INDEX = tsm.no_index


def _refuse(exc_type, message: str):
    log_e(message)
    raise exc_type(message)


def _store_of(obj):
    """the LP store whose columns a wrapper's terms name (None: no model known)"""
    return getattr(obj, "_lp_storage", None)


def _common_store(first, second, op_name: str):
    """the store of a result made from operands of these two stores"""
    if first is None or first is second:
        return second
    if second is None:
        return first
    _refuse(FormulaError, "Operation ('" + str(op_name) + "') with expressions of two different models is not allowed.")


def _refuse_as_numbers(obj, *args, **kwargs):
    """the wrappers' __array__: numpy would read an expression's length and items as numbers"""
    raise TypeError(type(obj).__name__ + " is not a number: expressions and variables cannot be read as numbers")


def _wrap_over(cls, engine, store):
    """the wrappers' _of: a new wrapper around the engine object itself, over the columns of that store"""
    wrapper = cls(engine)
    wrapper._lp_storage = store
    return wrapper


def _operator_result(cls, wrapper, result, store, in_place: bool):
    """what an operator between two expressions returns: the wrapper itself, now over that store, or a
    new wrapper of class cls around the result"""
    if in_place:
        wrapper._lp_storage = store
        return wrapper
    return _wrap_over(cls, result, store)


# ---------------------------------------------------------------- truth values and chained comparisons
# Python asks an expression's truth value in and, or, not and if, and in the middle of lo <= m <= hi, where it
# goes on with m. Only that last case is answered, and only when the second comparison is proved to run on the
# very object whose truth was asked: the one the first comparison changed in place.

_OP = opcode.opmap
_CACHE = _OP.get("CACHE", -1)
_EXTENDED_ARG = _OP["EXTENDED_ARG"]
_COMPARE_OP = _OP["COMPARE_OP"]
_TRUTH_TESTS = frozenset(_OP[name] for name in ("JUMP_IF_FALSE_OR_POP", "POP_JUMP_IF_FALSE",
                                                "POP_JUMP_FORWARD_IF_FALSE", "POP_JUMP_BACKWARD_IF_FALSE")
                         if name in _OP)
# what keeps the middle operand under the first comparison: (SWAP 2, COPY 2) from 3.11, (DUP_TOP, ROT_THREE) before
_KEEP_MIDDLE = tuple(((_OP[a], x), (_OP[b], y)) for a, x, b, y in (("SWAP", 2, "COPY", 2), ("DUP_TOP", 0, "ROT_THREE", 0))
                     if a in _OP and b in _OP)
_JUMPS = frozenset(dis.hasjrel) | frozenset(dis.hasjabs)
# moves that could reach the middle operand under the right one
_STACK_MOVES = frozenset(_OP[name] for name in ("SWAP", "COPY", "DUP_TOP", "DUP_TOP_TWO", "ROT_TWO", "ROT_THREE",
                                                "ROT_FOUR", "ROT_N") if name in _OP)
_HAVE_ARGUMENT = opcode.HAVE_ARGUMENT


class _ChainTest(threading.local):
    # (object whose truth was asked, its frame, offset of the chain's second comparison) or None
    pending = None


_CHAIN_TEST = _ChainTest()


def _instructions_before(code: bytes, offset: int, count: int) -> list:
    """(opcode, argument) of the count instructions before the one at offset, nearest last"""
    found = []
    pos = offset - 2
    while pos >= 0 and len(found) < count:
        op = code[pos]
        if op != _CACHE and op != _EXTENDED_ARG:
            found.append((op, code[pos + 1]))
        pos -= 2
    return found[::-1]


def _second_comparison(code: bytes, offset: int) -> Optional[int]:
    """offset of the comparison that takes the middle operand after the truth test at offset; None when the
    right operand is more than straight code"""
    depth, pos, extended, end = 0, offset + 2, 0, len(code)
    while pos < end:
        op, arg = code[pos], code[pos + 1]
        pos += 2
        if op == _CACHE:
            continue
        if op == _EXTENDED_ARG:
            extended = (extended | arg) << 8
            continue
        arg, extended = arg | extended, 0
        if op == _COMPARE_OP and depth == 1:
            return pos - 2
        if op in _JUMPS or op in _STACK_MOVES:
            return None
        try:
            depth += dis.stack_effect(op, arg if op >= _HAVE_ARGUMENT else None, jump=False)
        except ValueError:
            return None
        if depth < 0:
            return None
    return None


def _chain_test(frame) -> bool:
    """True when the frame is at the truth test of a comparison that a chained comparison goes on from"""
    code, offset = frame.f_code.co_code, frame.f_lasti
    if offset < 0 or offset >= len(code) or code[offset] not in _TRUTH_TESTS:
        return False
    before = _instructions_before(code, offset, 3)
    return len(before) == 3 and before[2][0] == _COMPARE_OP and tuple(before[:2]) in _KEEP_MIDDLE


def _asked_in_chain() -> bool:
    """True when the caller's truth value is asked in the middle of a chained comparison"""
    return _chain_test(sys._getframe(2))


def _truth_in_chain(obj) -> bool:
    """True when the truth of obj is asked as the first part of a chained comparison lo <= obj <= hi; the
    second comparison is then checked to run on obj itself (_check_chain)"""
    frame = sys._getframe(2)
    if not _chain_test(frame):
        return False
    second = _second_comparison(frame.f_code.co_code, frame.f_lasti)
    if second is None:
        return False
    _CHAIN_TEST.pending = (obj, frame, second)
    return True


_NO_TRUTH_VALUE = ("An expression or row has no truth value: Python's and, or, not and if would keep one row and drop "
                  "the other. Add each row with its own add_constraint; a range row is (lo <= e) <= hi, or "
                  "add_range_constraint(e, lower, upper)")


def _check_chain(receiver) -> None:
    """At a comparison: when it is the second part of a chain whose truth test was answered, it has to compare
    the object that was tested, else the first part would be lost."""
    pending = _CHAIN_TEST.pending
    if pending is None:
        return
    obj, frame, second = pending
    f = sys._getframe(1)
    while f is not None and f is not frame:
        f = f.f_back
    if f is not None and frame.f_lasti != second:
        # a comparison made while the chain's right operand is worked out
        return
    _CHAIN_TEST.pending = None
    if f is not None and receiver is not obj:
        _refuse(FormulaError, "A chained comparison goes on with another object than the row its first part made, "
                "which would be lost: add each row with its own add_constraint")


_ROW_TYPES = {"==": tsm.ineq_type.equality, "<=": tsm.ineq_type.less_equal, ">=": tsm.ineq_type.greater_equal}


def empty_row_refusal(lower: float, upper: float, ctx: str) -> None:
    """a row whose lower bound is +inf or whose upper bound is -inf holds for no value of its expression"""
    if lower == INFINITY or upper == -INFINITY:
        bound = "lower bound inf" if lower == INFINITY else "upper bound -inf"
        _refuse(ValueError, "A row with the " + bound + " holds for no value of its expression (" + str(ctx)
                + "): an infinite bound can only leave a side open (>= -inf, <= inf)")


def empty_column_refusal(lower: float, upper: float, ctx: str) -> None:
    """a column whose lower bound is +inf or whose upper bound is -inf takes no value"""
    if lower == INFINITY or upper == -INFINITY:
        bound = "lower bound inf" if lower == INFINITY else "upper bound -inf"
        _refuse(ValueError, "A variable with the " + bound + " takes no value (" + str(ctx)
                + "): an infinite bound can only leave a side open (lower -inf, upper inf)")


def _set_row_bound(expr, op: str, bound: float) -> None:
    """the relational type of the operator and the bound it sets on an engine expression"""
    if bound == INFINITY and op != "<=" or bound == -INFINITY and op != ">=":
        empty_row_refusal(bound if op != "<=" else -INFINITY, bound if op != ">=" else INFINITY, "'" + op + "'")
    expr.set_ineq_type(_ROW_TYPES[op])
    if op == "==":
        expr.set_borders(bound, bound)
    elif op == ">=":
        expr.set_left_border(bound)
    else:
        expr.set_right_border(bound)


def is_number(value) -> bool:
    # plain floats and ints first: the abstract number types are slow to test on every term
    return type(value) in (float, int, np.float64, np.int64) or isinstance(value, _COEF_TYPES)


def lp_name(name, ctx: str) -> str:
    """a name of the LP store as a plain str: a str (of a subclass too) is read from itself, never from its own
    methods, anything else is written by str(); a NUL, which the store's names cannot hold, is refused"""
    text = str.__str__(name if isinstance(name, str) else str(name))
    if "\0" in text:
        _refuse(ValueError, "The " + str(ctx) + " name " + repr(text) + " holds a NUL character, which the LP store"
                " cannot keep")
    return text


def is_nan(value) -> bool:
    try:
        return math.isnan(value)
    except (TypeError, OverflowError):
        return False


def check_number(value, ctx: str) -> float:
    """validate a scalar coefficient / bound and return it as float"""
    if not is_number(value):
        _refuse(TypeError, "A float or integer number is expected for " + str(ctx) + ", got <"
                + type(value).__name__ + ">")
    number = float(value)
    if math.isnan(number):
        _refuse(ValueError, "Value for " + str(ctx) + " is NaN")
    return number


def _check_finite(value, ctx: str) -> float:
    """a number an expression takes into its terms or its constant: finite, as a bound need not be"""
    number = check_number(value, ctx)
    if math.isinf(number):
        _refuse(ValueError, "Value for " + str(ctx) + " is " + repr(number) + ": the coefficients and the constant "
                "of an expression are finite")
    return number


def _check_finite_array(values, ctx: str) -> None:
    if np.isinf(values).any():
        _refuse(ValueError, "A sequence for " + str(ctx) + " contains inf: the coefficients and the constant of an "
                "expression are finite")


def check_index(value, ctx: str) -> int:
    """validate a non-negative index and return it as int"""
    if not isinstance(value, (Integral, np.integer)):
        _refuse(TypeError, "An integer index is expected for " + str(ctx) + ", got <"
                + type(value).__name__ + ">")
    index = int(value)
    if index < 0:
        _refuse(IndexError, "A non-negative index is expected for " + str(ctx) + ", got " + str(index))
    return index


def to_float_list(values, ctx: str) -> list:
    """convert any numeric sequence (list, tuple, ndarray) to a flat list of float"""
    try:
        arr = np.asarray(values, dtype=np.float64).ravel()
    except (TypeError, ValueError) as err:
        message = "A sequence of numbers is expected for " + str(ctx) + ": " + str(err)
        log_e(message)
        raise TypeError(message)
    if np.isnan(arr).any():
        _refuse(ValueError, "A sequence for " + str(ctx) + " contains NaN")
    return arr.tolist()


def to_index_list(values, ctx: str) -> list:
    """convert any integer sequence (list, tuple, ndarray) to a flat list of int"""
    try:
        arr = np.asarray(values, dtype=np.uint64).ravel()
    except (TypeError, ValueError, OverflowError) as err:
        message = "A sequence of non-negative indexes is expected for " + str(ctx) + ": " + str(err)
        log_e(message)
        raise TypeError(message)
    return [int(v) for v in arr.tolist()]


def is_quad(obj) -> bool:
    if isinstance(obj, tsm.quad_expression):
        return True
    return isinstance(getattr(obj, "quad_expr", None), tsm.quad_expression)


def _to_engine(obj, engine_type, attr: str, method: str):
    if isinstance(obj, engine_type):
        return obj
    value = getattr(obj, attr, None)
    if isinstance(value, engine_type):
        return value
    convert = getattr(obj, method, None)
    if callable(convert):
        return getattr(convert(), attr)
    return None


def to_lin_expr(obj) -> Optional[Any]:
    return _to_engine(obj, tsm.linear_expression, "lin_expr", "_to_expr")


def to_lin_expr_array(obj) -> Optional[Any]:
    return _to_engine(obj, tsm.linear_expression_array, "lin_expr_array", "_to_expr_array")


def is_expr_array(obj) -> bool:
    return to_lin_expr_array(obj) is not None


def set_expr_var_count(expr, var_count: int) -> None:
    if not isinstance(expr, tsm.quad_expression):
        expr.set_var_count(var_count)
        return
    if expr.get_var_count() == var_count and expr.get_quad_var_count() == var_count:
        return
    items = get_quad_items(expr)
    expr.set_var_count(var_count)
    for row, col, value in items:
        expr.set_quad_item(row, col, value)


def align_var_count(*exprs) -> int:
    count = 0
    for expr in exprs:
        count = max(count, int(expr.get_var_count()))
    for expr in exprs:
        if int(expr.get_var_count()) < count:
            set_expr_var_count(expr, count)
    return count


def get_quad_items(qexpr) -> List[tuple]:
    items = []
    if qexpr.get_quad_count() == 0:
        return items
    mat = qexpr.get_quad_coefficients()
    for col in range(int(mat.get_cols())):
        for cell in mat.get_block(col):
            items.append((int(cell.row), col, float(cell.value)))
    return items


def make_quad_expr(lin_expr) -> Any:
    if isinstance(lin_expr, tsm.quad_expression):
        return tsm.quad_expression(lin_expr)
    q = tsm.quad_expression()
    q.set_var_count(lin_expr.get_var_count())
    q.set_by_sp_coefs(0, lin_expr.get_linear_coefficients())
    q.set_constant(lin_expr.get_constant())
    q.set_name(lin_expr.get_name())
    q.set_ineq_type(lin_expr.get_ineq_type())
    q.set_borders(lin_expr.get_left_border(), lin_expr.get_right_border())
    return q


def check_border_free(expr, op_name: str, side: str = '') -> None:
    if expr.is_border_free():
        return None
    side_part = " " + str(side) if side else ""
    message = ("Operation ('" + str(op_name) + "') with an expression" + side_part
               + " having defined boundaries (lower, upper) is not allowed.")
    log_e(message)
    raise FormulaError(message)


def calc_expr_value(expr, x_values) -> float:
    x = np.asarray(x_values, dtype=np.float64).ravel()
    size = x.size
    total = float(expr.get_constant())
    for cell in expr.get_linear_coefficients().get_data():
        idx = int(cell.idx)
        if idx >= size:
            _refuse(IndexError, "Variable index (" + str(idx) + ") is out of the solution vector size ("
                    + str(size) + ")")
        total += float(cell.value) * float(x[idx])
    return float(total)


def ineq_type_to_str(iet) -> str:
    if iet == tsm.ineq_type.equality:
        return "=="
    if iet == tsm.ineq_type.less_equal:
        return "<="
    if iet == tsm.ineq_type.greater_equal:
        return ">="
    if iet == tsm.ineq_type.objective:
        return "objective"
    return "unknown"


def to_value_list(value, count: int, ctx: str) -> list:
    """one value for all items, or an individual value for every item"""
    if isinstance(value, np.ndarray):
        items = list(value.ravel())
    elif isinstance(value, (list, tuple)):
        items = list(value)
    else:
        return [value] * count
    if len(items) != count:
        _refuse(ValueError, str(ctx) + ": value count (" + str(len(items)) + ") != item count ("
                + str(count) + ")")
    return items


def group_by_axis(index_array, axis):
    arr = np.asarray(index_array)
    ndim = arr.ndim
    if ndim == 0:
        _refuse(ValueError, "Axis is not applicable to a scalar array")
    axes = (axis,) if isinstance(axis, (int, np.integer)) else tuple(axis)
    try:
        normal = []
        for a in axes:
            value = int(a)
            if not -ndim <= value < ndim:
                raise ValueError("axis " + str(a) + " is out of range for " + str(ndim) + " dimension(s)")
            normal.append(value % ndim)
        moved = np.moveaxis(arr, normal, list(range(len(normal))))
    except (TypeError, ValueError, IndexError) as err:
        message = "Invalid axis " + str(axis) + " for an array of shape " + str(arr.shape) + ": " + str(err)
        log_e(message)
        raise ValueError(message)
    group_size = 1
    for a in normal:
        group_size *= int(arr.shape[a])
    return moved.reshape(group_size, -1), tuple(int(n) for n in moved.shape[len(normal):])


def matmul_plan(expr_shape, num_array, expr_on_left: bool):
    num = np.asarray(num_array, dtype=np.float64)
    if np.isnan(num).any():
        _refuse(ValueError, "The numeric operand of the matrix product contains NaN")
    if num.ndim not in (1, 2) or len(expr_shape) not in (1, 2):
        _refuse(ValueError, "The matrix product supports 1D and 2D operands only: " + str(tuple(expr_shape))
                + " and " + str(num.shape))
    dims = [int(n) for n in expr_shape]
    item_count = 1
    for n in dims:
        item_count *= n
    idx = np.arange(item_count, dtype=np.intp).reshape(dims)
    left, right = (idx, num) if expr_on_left else (num, idx)
    drop_first = left.ndim == 1
    if drop_first:
        left = left.reshape(1, -1)
    drop_last = right.ndim == 1
    if drop_last:
        right = right.reshape(-1, 1)
    if left.shape[1] != right.shape[0]:
        _refuse(ValueError, "Shapes are not aligned for the matrix product: " + str(left.shape) + " and "
                + str(right.shape))
    rows, cols = int(left.shape[0]), int(right.shape[1])
    plans = []
    for i in range(rows):
        for j in range(cols):
            if expr_on_left:
                items, coefs = left[i], right[:, j]
            else:
                items, coefs = right[:, j], left[i]
            plans.append([(int(items[k]), float(coefs[k])) for k in np.nonzero(coefs)[0]])
    out_shape = (() if drop_first else (rows,)) + (() if drop_last else (cols,))
    return out_shape, plans


def var_name_getter(var_names=None):
    def default(idx):
        return "x" + str(idx)

    if var_names is None:
        return default
    if callable(var_names):
        return var_names
    if isinstance(var_names, dict):
        return lambda idx: str(var_names.get(idx, default(idx)))
    names = list(var_names)
    return lambda idx: str(names[idx]) if 0 <= idx < len(names) else default(idx)


def format_number(value, precision: int = 6) -> str:
    number = float(value)
    if math.isnan(number):
        return "nan"
    return format(number, "." + str(precision) + "g")


def _term(value: float, name, precision: int):
    magnitude = abs(value)
    text = name if magnitude == 1.0 else format_number(magnitude, precision) + "*" + str(name)
    return value < 0.0, text


def expr_to_string(expr, var_names=None, precision: int = 6, with_quad: bool = False) -> str:
    name_of = var_name_getter(var_names)
    terms = []
    if with_quad:
        for row, col, value in get_quad_items(expr):
            if row == col:
                product = str(name_of(row)) + "^2"
            else:
                product = str(name_of(row)) + "*" + str(name_of(col))
            terms.append(_term(value, product, precision))
    for cell in expr.get_linear_coefficients().get_data():
        value = float(cell.value)
        if value == 0.0:
            continue
        terms.append(_term(value, name_of(int(cell.idx)), precision))
    constant = float(expr.get_constant())
    if constant != 0.0:
        terms.append((constant < 0.0, format_number(abs(constant), precision)))
    if not terms:
        body = "0"
    else:
        parts = [("-" if terms[0][0] else "") + terms[0][1]]
        for negative, text in terms[1:]:
            parts.append((" - " if negative else " + ") + text)
        body = "".join(parts)
    left, right = expr.get_left_border(), expr.get_right_border()
    if left == -INFINITY and right == INFINITY:
        return body
    if expr.get_ineq_type() == tsm.ineq_type.equality or left == right:
        return body + " == " + format_number(right, precision)
    if left != -INFINITY and right != INFINITY:
        return format_number(left, precision) + " <= " + body + " <= " + format_number(right, precision)
    if right != INFINITY:
        return body + " <= " + format_number(right, precision)
    return body + " >= " + format_number(left, precision)
