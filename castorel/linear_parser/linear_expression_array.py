from __future__ import annotations

from typing import Iterable, List, Optional, Tuple, Union

import numpy as np

import norlet.tesmire as tsm
from ..core.cst_logger import *
from .._exceptions import FormulaError
from .linear_expression import LinearExpression
from .quad_expression import QuadExpression
from ._lp_common import *
from ._lp_common import _asked_in_chain, _check_chain, _check_finite, _check_finite_array
from ._lp_common import _refuse, _store_of, _common_store, _refuse_as_numbers, empty_row_refusal

_COMPARISON_TYPES = {"__eq__": tsm.ineq_type.equality, "__le__": tsm.ineq_type.less_equal,
                     "__ge__": tsm.ineq_type.greater_equal}
# numpy kinds of arrays whose items are numbers to the LP layer: bool, signed and unsigned int, float
_NUMBER_KINDS = "biuf"


class LinearExpressionArray:
    """An array of expressions defining multiple rows of the constraint matrix; every
        item is an independent LinearExpression (one row).

        All arithmetic and relational operators are applied item by item. The right operand
        may be a number (the same value for every item), a sequence of numbers (one value per
        item; sizes must be equal), a Variable or LinearExpression (the same expression for
        every item), or a VariableArray or LinearExpressionArray (item by item; sizes must be
        equal). Items are paired by their flat (row-major) position: only the item counts
        are compared, never the shapes, so this is not numpy broadcasting.

        The engine container is flat; the multi-dimensional shape is held on the Python side
        (shape, ndim, reshape, transpose), the same way as in VariableArray.
    """
    # _lp_storage: the store of the model whose columns the items name (None when no model is known)
    __slots__ = ('_expr_array', '_shape', '_from_variable', '_lp_storage')
    __array_ufunc__ = None

    def __init__(self, lin_expr_arr: tsm.linear_expression_array = None, from_variable: bool = False) -> None:
        store = None
        if lin_expr_arr is None:
            self._expr_array = tsm.linear_expression_array()
        elif isinstance(lin_expr_arr, LinearExpressionArray):
            self._expr_array = tsm.linear_expression_array(lin_expr_arr._expr_array)
            store = lin_expr_arr._lp_storage
        elif isinstance(lin_expr_arr, tsm.linear_expression_array):
            self._expr_array = lin_expr_arr
        elif isinstance(lin_expr_arr, (list, tuple, np.ndarray)):
            elements = self._elements(lin_expr_arr)
            self._expr_array = self._build_array(self._to_cpp_lines(elements))
            store = _items_store(elements, "LinearExpressionArray()")
        else:
            _refuse(TypeError, "Type 'tsm.linear_expression_array' is expected for LinearExpressionArray(), got <"
                    + type(lin_expr_arr).__name__ + ">")
        self._shape = (int(self._expr_array.size()),)
        self._from_variable = bool(from_variable)
        self._lp_storage = store

    __array__ = _refuse_as_numbers

    @classmethod
    def from_expressions(cls, items: Iterable) -> LinearExpressionArray:
        elements = cls._elements(items)
        arr = cls(cls._build_array(cls._to_cpp_lines(elements)))
        arr._lp_storage = _items_store(elements, "from_expressions")
        return arr

    @classmethod
    def _wrap(cls, cpp_array, shape, store=None) -> LinearExpressionArray:
        arr = cls(cpp_array)
        arr._set_shape(shape)
        arr._lp_storage = store
        return arr

    @staticmethod
    def _elements(items) -> List:
        return items.ravel().tolist() if isinstance(items, np.ndarray) else list(items)

    def _set_shape(self, shape) -> None:
        dims = tuple(int(n) for n in shape) if isinstance(shape, (tuple, list)) else (int(shape),)
        product = 1
        for n in dims:
            product *= n
        if product != self.size:
            _refuse(FormulaError, "Shape " + str(dims) + " does not match the item count (" + str(self.size) + ")")
        self._shape = dims

    @property
    def lin_expr_array(self):
        """the wrapped engine array <tsm.linear_expression_array>"""
        return self._expr_array

    @staticmethod
    def _to_cpp_lines(items) -> List:
        """convert any sequence of expressions / variables to a list of <tsm.linear_expression>"""
        lines = []
        for element in LinearExpressionArray._elements(items):
            expr = to_lin_expr(element)
            if expr is None:
                _refuse(TypeError, "Type 'Variable' or 'LinearExpression' is expected for LinearExpressionArray item, got <"
                        + type(element).__name__ + ">")
            lines.append(tsm.linear_expression(expr))
        return lines

    @staticmethod
    def _build_array(lines: List):
        """a new engine array from the expression list; all items get one common variable count"""
        arr = tsm.linear_expression_array()
        if len(lines) == 0:
            return arr
        arr.reserve(len(lines))
        var_count = 0
        for line in lines:
            var_count = max(var_count, int(line.get_var_count()))
            arr.add_linear_expression(line)
        arr.set_var_count(var_count)
        return arr

    def _cpp_lines(self) -> List:
        """copies of all engine expressions of the array"""
        lines = []
        for i in range(int(self._expr_array.size())):
            found, line = self._expr_array.get_linear_expression(i)
            if not found:
                _refuse(IndexError, "Linear expression [" + str(i) + "] is not found in the array of "
                        + str(int(self._expr_array.size())) + " items")
            lines.append(line)
        return lines

    # element-wise application

    def _broadcast(self, other, op_name: str) -> List:
        count = self.size
        ctx = "'" + op_name + "'"
        if is_number(other):
            return [check_number(other, ctx)] * count
        other_arr = to_lin_expr_array(other)
        if other_arr is not None:
            if int(other_arr.size()) != count:
                _refuse(FormulaError, "Array size (" + str(count) + ") != right operand array size ("
                        + str(int(other_arr.size())) + ") for '" + op_name + "'")
            return LinearExpressionArray(other_arr)._cpp_lines()
        expr = to_lin_expr(other)
        if expr is not None:
            return [expr] * count
        if isinstance(other, (list, tuple, np.ndarray)):
            elements = other.ravel().tolist() if isinstance(other, np.ndarray) else list(other)
            if len(elements) != count:
                _refuse(FormulaError, "Array size (" + str(count) + ") != right operand sequence size ("
                        + str(len(elements)) + ") for '" + op_name + "'")
            values = []
            for element in elements:
                if is_number(element):
                    values.append(check_number(element, ctx))
                    continue
                expr = to_lin_expr(element)
                if expr is None:
                    _refuse(TypeError, "Unsupported item type <" + type(element).__name__
                            + "> in the right operand of '" + op_name + "'")
                values.append(expr)
            return values
        _refuse(TypeError, "Unsupported type <" + type(other).__name__ + "> for the right operand of '" + op_name + "'")

    def _apply(self, other, op_name: str) -> LinearExpressionArray:
        values = self._broadcast(other, op_name)
        if op_name == "__mul__" and any(not isinstance(v, float) for v in values):
            # an item times an expression is a quadratic row, which an array cannot hold
            self._refuse_item_op(op_name)
        store = _common_store(self._lp_storage, self._operand_store(other, op_name), op_name)
        results = []
        for line, value in zip(self._cpp_lines(), values):
            result = getattr(LinearExpression(line), op_name)(value)
            if result is NotImplemented:
                self._refuse_item_op(op_name)
            results.append(result.lin_expr)
        arr = LinearExpressionArray._wrap(self._build_array(results), self._shape, store)
        arr._from_variable = self._from_variable
        return arr

    @staticmethod
    def _operand_store(other, op_name: str):
        if isinstance(other, np.ndarray):
            return _items_store(other.ravel().tolist(), op_name) if other.dtype.kind == "O" else None
        if isinstance(other, (list, tuple)):
            return _items_store(other, op_name)
        return _store_of(other)

    def _numbers(self, other, op_name: str):
        """the operand as float64 numbers (one, or one per item) when it holds numbers only, else None"""
        ctx = "'" + op_name + "'"
        if is_number(other):
            return np.array([check_number(other, ctx)], dtype=np.float64)
        if isinstance(other, np.ndarray):
            if other.dtype.kind not in _NUMBER_KINDS:
                return None
            values = np.ascontiguousarray(other, dtype=np.float64).ravel()
        elif isinstance(other, (list, tuple)):
            if not all(is_number(v) for v in other):
                return None
            values = np.array(other, dtype=np.float64)
        else:
            return None
        if values.size != self.size:
            _refuse(FormulaError, "Array size (" + str(self.size) + ") != right operand sequence size ("
                    + str(values.size) + ") for '" + op_name + "'")
        if np.isnan(values).any():
            check_number(float("nan"), ctx)
        return values

    def _compare(self, other, op_name: str) -> LinearExpressionArray:
        """every item compared with its number in one engine call, or item by item for expressions"""
        _check_chain(self)
        values = self._numbers(other, op_name)
        if values is None:
            return self._apply(other, op_name)
        iet = _COMPARISON_TYPES[op_name]
        # >= inf and == inf, <= -inf and == -inf: rows that no value meets
        lower_inf = op_name != "__le__" and bool((values == INFINITY).any())
        upper_inf = op_name != "__ge__" and bool((values == -INFINITY).any())
        if lower_inf or upper_inf:
            empty_row_refusal(INFINITY if lower_inf else -INFINITY, -INFINITY if upper_inf else INFINITY,
                              "'" + {"__eq__": "==", "__le__": "<=", "__ge__": ">="}[op_name] + "' of an array")
        bounded = int(self._expr_array.find_bounded(iet))
        if bounded != NO_INDEX:
            # the item's own comparison gives the message
            found, line = self._expr_array.get_linear_expression(bounded)
            getattr(LinearExpression(line), op_name)(float(values[bounded if values.size > 1 else 0]))
        arr = LinearExpressionArray._wrap(self._expr_array.bound_new(values, iet), self._shape, self._lp_storage)
        arr._from_variable = self._from_variable
        return arr

    @staticmethod
    def _refuse_item_op(op_name: str):
        _refuse(FormulaError, "Operation '" + op_name + "' is not supported for the item of LinearExpressionArray")

    # sizes

    @property
    def shape(self) -> Tuple[int, ...]:
        return self._shape

    @property
    def ndim(self) -> int:
        return len(self._shape)

    @property
    def size(self) -> int:
        """total number of rows"""
        return int(self._expr_array.size())

    def get_item_count(self) -> int:
        return self.size

    def __len__(self) -> int:
        """length of the first dimension (numpy semantics)"""
        return self._shape[0] if self._shape else 0

    def is_empty(self) -> bool:
        return self._expr_array.is_empty()

    def __bool__(self) -> bool:
        # Python asks for the truth value in and, or, not and if, which would drop rows, and in the middle
        # of lo <= arr <= hi, where the rows of the first part, a new array, would be lost.
        if not self._expr_array.is_empty():
            found, first = self._expr_array.get_linear_expression(0)
            if found and ((first.get_left_border() == -INFINITY) != (first.get_right_border() == INFINITY)) \
                    and _asked_in_chain():
                _refuse(FormulaError, "A chained comparison of a variable array loses the first bound: "
                        "use model.add_range_constraints(array, lower, upper) instead")
        _refuse(FormulaError, "An array of expressions or rows has no truth value: Python's and, or, not and if "
                "would keep one array and drop the other. Add each array of rows with its own add_constraints; "
                "a range is (lo <= arr) <= hi, or add_range_constraints(array, lower, upper)")

    __hash__ = object.__hash__

    def get_var_count(self) -> int:
        return int(self._expr_array.get_var_count())

    def set_var_count(self, var_count: int):
        return self._expr_array.set_var_count(int(var_count))

    def _positions(self):
        return np.arange(self.size, dtype=np.intp).reshape(self._shape)

    def _flat_indexes(self, key):
        selected = self._positions()[key]
        if isinstance(selected, np.integer):
            return int(selected), None
        selected = np.asarray(selected)
        return selected.ravel(), tuple(int(n) for n in selected.shape)

    def _picked(self, positions, shape) -> LinearExpressionArray:
        lines = self._cpp_lines()
        return LinearExpressionArray._wrap(self._build_array([lines[int(p)] for p in positions]), shape,
                                           self._lp_storage)

    # indexing and shape operations

    def __getitem__(self, key) -> Union[LinearExpression, LinearExpressionArray]:
        positions, shape = self._flat_indexes(key)
        if shape is None:
            found, line = self._expr_array.get_linear_expression(positions)
            if not found:
                _refuse(IndexError, "[" + str(positions) + "] is not a valid index ( out of range [0, "
                        + str(self.size) + ") )")
            return LinearExpression._of(line, self._lp_storage)
        return self._picked(positions, shape)

    def __setitem__(self, key, value) -> None:
        position, shape = self._flat_indexes(key)
        if shape is not None:
            _refuse(FormulaError, "Only a single item of LinearExpressionArray may be assigned")
        expr = to_lin_expr(value)
        if expr is None:
            _refuse(TypeError, "Type 'Variable' or 'LinearExpression' is expected for LinearExpressionArray[], got <"
                    + type(value).__name__ + ">")
        self._lp_storage = _common_store(self._lp_storage, _store_of(value), "__setitem__")
        lines = self._cpp_lines()
        lines[position] = tsm.linear_expression(expr)
        self._expr_array = self._build_array(lines)

    def __iter__(self):
        for i in range(len(self)):
            yield self[i]

    def to_list(self) -> List[LinearExpression]:
        """flat list of all items"""
        store = self._lp_storage
        return [LinearExpression._of(line, store) for line in self._cpp_lines()]

    def reshape(self, *shape) -> LinearExpressionArray:
        if len(shape) == 1 and isinstance(shape[0], (tuple, list)):
            shape = tuple(shape[0])
        new_shape = np.arange(self.size, dtype=np.intp).reshape(shape).shape
        return LinearExpressionArray._wrap(self._expr_array, new_shape, self._lp_storage)

    def transpose(self, *axes) -> LinearExpressionArray:
        positions = self._positions()
        if not axes:
            moved = positions.T
        elif len(axes) == 1 and isinstance(axes[0], (tuple, list)):
            moved = np.transpose(positions, axes[0])
        else:
            moved = np.transpose(positions, axes)
        return self._picked(moved.ravel(), tuple(int(n) for n in moved.shape))

    T = property(lambda self: self.transpose())

    def ravel(self) -> LinearExpressionArray:
        return LinearExpressionArray._wrap(self._expr_array, (self.size,), self._lp_storage)

    flatten = ravel

    def append(self, expr) -> LinearExpressionArray:
        line = to_lin_expr(expr)
        if line is None:
            _refuse(TypeError, "Type 'Variable' or 'LinearExpression' is expected for append(), got <"
                    + type(expr).__name__ + ">")
        self._lp_storage = _common_store(self._lp_storage, _store_of(expr), "append")
        var_count = max(self.get_var_count(), int(line.get_var_count()))
        self._expr_array.add_linear_expression(tsm.linear_expression(line))
        self._expr_array.set_var_count(var_count)
        self._shape = (self.size,)
        return self

    add_expression = append

    def reserve(self, capacity: int):
        return self._expr_array.reserve(int(capacity))

    def clear(self) -> LinearExpressionArray:
        self._expr_array.clear()
        self._shape = (0,)
        return self

    def clear_data(self) -> LinearExpressionArray:
        self._expr_array.clear_data()
        return self

    def reset_bounds(self) -> LinearExpressionArray:
        self._expr_array.reset_border()
        return self

    def __copy__(self) -> LinearExpressionArray:
        return LinearExpressionArray._wrap(tsm.linear_expression_array(self._expr_array), self._shape,
                                           self._lp_storage)

    def __deepcopy__(self, memo) -> LinearExpressionArray:
        return self.__copy__()

    copy = __copy__

    def get_names(self) -> List[str]:
        return [line.get_name() for line in self._cpp_lines()]

    def set_names(self, names: Iterable) -> LinearExpressionArray:
        texts = [str(name) for name in names]
        if len(texts) != self.size:
            _refuse(FormulaError, "Array size (" + str(self.size) + ") != name count (" + str(len(texts))
                    + ") for set_names()")
        lines = self._cpp_lines()
        for line, text in zip(lines, texts):
            line.set_name(text)
        self._expr_array = self._build_array(lines)
        return self

    def create_by_one_var(self, var_indexes, var_count: Optional[int] = None) -> LinearExpressionArray:
        # numpy's cast to uint64 would wrap -1 round to 2^64 - 1 and cut 1.7 to 1, giving rows on other
        # variables than the ones named: only non-negative integers are taken, before the array changes
        given = np.asarray(var_indexes)
        if given.size and given.dtype.kind not in "bu":
            if given.dtype.kind == "i":
                negative = given[given < 0]
                if negative.size:
                    check_index(negative[0], "create_by_one_var()")
            else:
                for value in given.flat:
                    check_index(value, "create_by_one_var()")
        indexes = given.astype(np.uint64)
        flat = [int(v) for v in indexes.ravel().tolist()]
        self._expr_array.create_individual_expressions_by_one_var(flat)
        if var_count is not None:
            self._expr_array.set_var_count(int(var_count))
        else:
            self._expr_array.set_var_count(max(flat) + 1 if flat else 0)
        self._shape = tuple(int(n) for n in indexes.shape) if indexes.ndim > 0 else (1,)
        return self

    # arithmetic

    def get_linear_coeffs(self) -> List:
        """sparse coefficient vector of every item"""
        return [line.get_linear_coefficients() for line in self._cpp_lines()]

    def get_values(self, x_values) -> List[float]:
        return [LinearExpression(line).get_value(x_values) for line in self._cpp_lines()]

    def add_num(self, val: _CoefType) -> LinearExpressionArray:
        self._expr_array.add_num(_check_finite(val, "add_num()"))
        return self

    def sub_num(self, val: _CoefType) -> LinearExpressionArray:
        self._expr_array.sub_num(_check_finite(val, "sub_num()"))
        return self

    def mul_num(self, val: _CoefType) -> LinearExpressionArray:
        self._expr_array.mul_num(_check_finite(val, "mul_num()"))
        return self

    def _new(self, engine_array, store=None) -> LinearExpressionArray:
        return LinearExpressionArray._wrap(engine_array, self._shape, self._lp_storage if store is None else store)

    def __pos__(self) -> LinearExpressionArray:
        return self.copy()

    def __neg__(self) -> LinearExpressionArray:
        return self._new(self._expr_array.mul_num_new(-1))

    def __add__(self, other) -> LinearExpressionArray:
        """item i plus the operand's item at flat position i (item counts must match, shapes may differ)"""
        if is_quad(other):
            return NotImplemented
        if is_number(other):
            return self._new(self._expr_array.add_num_new(_check_finite(other, "'+'")))
        other_arr = self._native_operand(other)
        if other_arr is not None:
            return self._new(self._expr_array.add_expr_new(other_arr),
                             _common_store(self._lp_storage, _store_of(other), "__add__"))
        return self._apply(other, "__add__")

    __radd__ = __add__

    def __iadd__(self, other) -> LinearExpressionArray:
        if is_quad(other):
            return NotImplemented
        if is_number(other):
            return self.add_num(other)
        other_arr = self._native_operand(other)
        if other_arr is not None:
            self._lp_storage = _common_store(self._lp_storage, _store_of(other), "__add__")
            self._expr_array.add_expr(other_arr)
            return self
        result = self._apply(other, "__add__")
        self._expr_array, self._lp_storage = result._expr_array, result._lp_storage
        return self

    def __sub__(self, other) -> LinearExpressionArray:
        """item i minus the operand's item at flat position i (item counts must match, shapes may differ)"""
        if is_quad(other):
            return NotImplemented
        if is_number(other):
            return self._new(self._expr_array.sub_num_new(_check_finite(other, "'-'")))
        other_arr = self._native_operand(other)
        if other_arr is not None:
            return self._new(self._expr_array.sub_expr_new(other_arr),
                             _common_store(self._lp_storage, _store_of(other), "__sub__"))
        return self._apply(other, "__sub__")

    def __rsub__(self, other) -> LinearExpressionArray:
        result = self.__sub__(other)
        if result is NotImplemented:
            return result
        return -result

    def __isub__(self, other) -> LinearExpressionArray:
        if is_quad(other):
            return NotImplemented
        if is_number(other):
            return self.sub_num(other)
        other_arr = self._native_operand(other)
        if other_arr is not None:
            self._lp_storage = _common_store(self._lp_storage, _store_of(other), "__sub__")
            self._expr_array.sub_expr(other_arr)
            return self
        result = self._apply(other, "__sub__")
        self._expr_array, self._lp_storage = result._expr_array, result._lp_storage
        return self

    def __mul__(self, other) -> LinearExpressionArray:
        """item i times a number, or times the number at flat position i of a sequence"""
        if is_quad(other):
            return NotImplemented
        if is_number(other):
            return self._new(self._expr_array.mul_num_new(_check_finite(other, "'*'")))
        if isinstance(other, (list, tuple, np.ndarray)):
            return self._apply(other, "__mul__")
        _refuse(FormulaError, "Multiplication of an expression array by a variable or by an expression "
                "(quadratic rows) is not supported.")

    __rmul__ = __mul__

    def __imul__(self, other) -> LinearExpressionArray:
        if is_quad(other):
            return NotImplemented
        if is_number(other):
            return self.mul_num(other)
        self._expr_array = self.__mul__(other)._expr_array
        return self

    def __truediv__(self, other) -> LinearExpressionArray:
        if not is_number(other):
            _refuse(TypeError, "Cannot divide LinearExpressionArray by <" + type(other).__name__ + ">")
        divisor = _check_finite(other, "'/'")
        if divisor == 0.0:
            _refuse(ZeroDivisionError, "Coefficient for '/' is zero (division by zero)")
        return self._new(self._expr_array.mul_num_new(1.0 / divisor))

    def __itruediv__(self, other) -> LinearExpressionArray:
        self._expr_array = self.__truediv__(other)._expr_array
        return self

    def _native_operand(self, other):
        other_arr = to_lin_expr_array(other)
        if other_arr is None:
            return None
        if int(other_arr.size()) != self.size:
            _refuse(FormulaError, "Array size (" + str(self.size) + ") != right operand array size ("
                    + str(int(other_arr.size())) + ")")
        var_count = max(self.get_var_count(), int(other_arr.get_var_count()))
        self._expr_array.set_var_count(var_count)
        other_arr.set_var_count(var_count)
        return other_arr

    # sums and products

    def sum(self, axis=None) -> Union[LinearExpression, LinearExpressionArray]:
        lines = self._cpp_lines()
        var_count = self.get_var_count()

        def sum_lines(positions):
            total = tsm.linear_expression()
            total.set_var_count(var_count)
            for p in positions:
                item = lines[int(p)]
                if int(item.get_var_count()) > int(total.get_var_count()):
                    total.set_var_count(int(item.get_var_count()))
                total.add_expr(item)
            return total

        store = self._lp_storage
        if axis is None:
            return LinearExpression._of(sum_lines(range(self.size)), store)
        groups, out_shape = group_by_axis(self._positions(), axis)
        out_lines = [sum_lines(groups[:, j]) for j in range(groups.shape[1])]
        if not out_shape:
            return LinearExpression._of(out_lines[0], store)
        return LinearExpressionArray._wrap(self._build_array(out_lines), out_shape, store)

    def dot(self, other) -> Union[LinearExpression, QuadExpression]:
        other_arr = to_lin_expr_array(other)
        if other_arr is not None:
            if int(other_arr.size()) != self.size:
                _refuse(FormulaError, "Array size (" + str(self.size) + ") != right operand array size ("
                        + str(int(other_arr.size())) + ") for dot()")
            result = QuadExpression()
            result._lp_storage = _common_store(self._lp_storage, _store_of(other), "dot")
            result.set_var_count(max(self.get_var_count(), int(other_arr.get_var_count())))
            right = LinearExpressionArray(other_arr)._cpp_lines()
            for a, b in zip(self._cpp_lines(), right):
                product = tsm.quad_expression()
                product.set_as_product(a, b)
                result += QuadExpression(product)
            return result
        coefs = to_float_list(other, "dot()")
        _check_finite_array(coefs, "dot()")
        if len(coefs) != self.size:
            _refuse(FormulaError, "Array size (" + str(self.size) + ") != coefficient count (" + str(len(coefs))
                    + ") for dot()")
        return LinearExpression._of(self._combine(self._cpp_lines(), enumerate(coefs), self.get_var_count()),
                                    self._lp_storage)

    @staticmethod
    def _combine(lines, pairs, var_count: int):
        total = tsm.linear_expression()
        total.set_var_count(var_count)
        for position, coef in pairs:
            item = lines[position]
            if int(item.get_var_count()) > int(total.get_var_count()):
                total.set_var_count(int(item.get_var_count()))
            total.add_expr(item.mul_num_new(coef))
        return total

    def matmul(self, num_array) -> Union[LinearExpression, LinearExpressionArray]:
        return self._matmul_numeric(num_array, True)

    def rmatmul(self, num_array) -> Union[LinearExpression, LinearExpressionArray]:
        return self._matmul_numeric(num_array, False)

    def _matmul_numeric(self, num_array, expr_on_left: bool):
        out_shape, plans = matmul_plan(self._shape, num_array, expr_on_left)
        lines = self._cpp_lines()
        var_count = self.get_var_count()
        out_lines = [self._combine(lines, plan, var_count) for plan in plans]
        if not out_shape:
            return LinearExpression._of(out_lines[0], self._lp_storage)
        return LinearExpressionArray._wrap(self._build_array(out_lines), out_shape, self._lp_storage)

    def __matmul__(self, other):
        return self.dot(other) if is_expr_array(other) else self.matmul(other)

    def __rmatmul__(self, other):
        return self.dot(other) if is_expr_array(other) else self.rmatmul(other)

    # comparisons and texts

    def __eq__(self, other) -> LinearExpressionArray:
        return self._compare(other, "__eq__")

    def __le__(self, other) -> LinearExpressionArray:
        return self._compare(other, "__le__")

    def __ge__(self, other) -> LinearExpressionArray:
        return self._compare(other, "__ge__")

    def __ne__(self, other):
        _refuse(FormulaError, "Operator '!=' is not supported for LinearExpressionArray (use '==', '<=', '>=')")

    def to_expr_string(self, var_names=None, precision: int = 6) -> str:
        return "\n".join(expr_to_string(line, var_names, precision) for line in self._cpp_lines())

    def __repr__(self) -> str:
        return "LinearExpressionArray(shape=" + str(self._shape) + ", vars=" + str(self.get_var_count()) + ")"

    def __str__(self) -> str:
        return self.to_expr_string()


def _items_store(elements, op_name: str):
    """the one store of the wrappers among the elements (None when none has one)"""
    store = None
    for element in elements:
        item_store = _store_of(element)
        if item_store is not None and item_store is not store:
            store = _common_store(store, item_store, op_name)
    return store
