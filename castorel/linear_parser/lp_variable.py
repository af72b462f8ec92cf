from __future__ import annotations

from typing import List, Optional, Sequence, Tuple, Union

import numpy as np

import norlet.tesmire as tsm
from ..core.cst_logger import *
from .linear_expression import LinearExpression
from .linear_expression_array import LinearExpressionArray
from .quad_expression import QuadExpression
from .._exceptions import VariableError
from ._lp_common import *
from ._lp_common import _common_store, _refuse, _refuse_as_numbers, _check_finite_array, empty_column_refusal

_MAX_BLOCK_DIMS = 9
_INTEGER_TYPES = (tsm.var_type.integer, tsm.var_type.binary, tsm.var_type.semi_int)
_CONTINUOUS_TYPES = (tsm.var_type.floating, tsm.var_type.semi)
_UNBOUND_TEXT = "Variable is not bound to a column of the model"


def _stored_dims(dims: List[int]) -> List[int]:
    """The store takes no size 1 after the first dimension with a larger size behind it:
    such a shape is stored without its inner size-1 dimensions (same items, same order)."""
    for pos in range(1, len(dims)):
        if dims[pos] == 1 and any(d > 1 for d in dims[pos + 1:]):
            return [dims[0]] + [d for d in dims[1:] if d > 1]
    return dims


class Variable:
    """One task variable (one column {x} of the LP problem).

    Variable is the owner of data (variable_block) - _create()
    or the wrapper of data - _wrap()"""

    # numpy operands on the left give way to the reflected operators (a variable is no number to numpy)
    __array_ufunc__ = None

    def __init__(self, storage: tsm.lp_storage, model=None) -> None:
        self._lp_storage = storage
        self._model = model
        self._var_block_index = -1
        self._index = -1

    def _col(self) -> int:
        if self._index < 0:
            _refuse(VariableError, _UNBOUND_TEXT)
        return self._index

    def _create(self, name: str, variable_type: tsm.var_type = tsm.var_type.floating, lower_bound: float = 0.0,
                upper_bound: float = INFINITY) -> None:
        if not name:
            _refuse(VariableError, "Variable name is empty")
        if self._lp_storage.exist_block_name(name):
            _refuse(VariableError, "Variable with name <" + str(name) + "> already exists in the model")
        lower = check_number(lower_bound, "create_variable(lower_bound)")
        upper = check_number(upper_bound, "create_variable(upper_bound)")
        if lower > upper:
            _refuse(VariableError, "Lower bound (" + str(lower) + ") > upper bound (" + str(upper)
                    + ") for variable <" + str(name) + ">")
        empty_column_refusal(lower, upper, "variable <" + str(name) + ">")
        self._var_block_index = self._lp_storage.create_variable_block(name, [1], variable_type, lower, upper)
        if self._var_block_index == NO_INDEX:
            _refuse(VariableError, "Variable block <" + str(name) + "> was not created")
        self._index = int(self._get_var_block().get_initial_shift())

    def _wrap(self, var_block_index: int, col_index: int) -> None:
        all_var_count = int(self._lp_storage.get_col_count())
        if col_index < 0 or all_var_count <= col_index:
            _refuse(IndexError, "[" + str(col_index) + "] is not valid index ( out of range [0, "
                    + str(all_var_count) + ") )")
        self._var_block_index = int(var_block_index)
        self._index = int(col_index)

    def _get_var_block(self):
        if self._var_block_index < 0:
            _refuse(VariableError, _UNBOUND_TEXT)
        return self._lp_storage.get_var_block_info(self._var_block_index)

    def _get_all_var_indexes(self) -> List[int]:
        return [self._index]

    def _engine_expr(self):
        """a new engine expression 1.0 * x over the store's columns, named like the variable"""
        col = self._col()
        expr = tsm.linear_expression()
        expr.set_var_count(int(self._lp_storage.get_col_count()))
        expr.set_name(self._lp_storage.get_var_name(col))
        expr.set_one(col)
        return expr

    def _to_expr(self) -> LinearExpression:
        wrapper = LinearExpression(self._engine_expr(), from_variable=True)
        wrapper._lp_storage = self._lp_storage
        return wrapper

    __array__ = _refuse_as_numbers

    def to_expr(self) -> LinearExpression:
        return self._to_expr()

    def get_index(self) -> int:
        return self._index

    @property
    def index(self) -> int:
        return self._index

    def get_var_block_index(self) -> int:
        return self._var_block_index

    def get_var_count(self) -> int:
        return 1

    def __len__(self) -> int:
        return 1

    __hash__ = object.__hash__

    def __bool__(self) -> bool:
        return True

    def get_name(self) -> str:
        return self._lp_storage.get_var_name(self._col())

    @property
    def name(self) -> str:
        return self.get_name()

    def get_block_name(self) -> str:
        return self._get_var_block().get_name()

    def get_type(self) -> tsm.var_type:
        return self._lp_storage.get_var_type(self._col())

    @property
    def type(self) -> tsm.var_type:
        return self.get_type()

    def is_integer(self) -> bool:
        return self.get_type() in _INTEGER_TYPES

    def is_binary(self) -> bool:
        return self.get_type() == tsm.var_type.binary

    def is_continuous(self) -> bool:
        return self.get_type() in _CONTINUOUS_TYPES

    def lower_bound(self) -> float:
        return self._lp_storage.get_lower_var_bound(self._col())

    def upper_bound(self) -> float:
        return self._lp_storage.get_upper_var_bound(self._col())

    @property
    def lb(self) -> float:
        return self.lower_bound()

    @lb.setter
    def lb(self, value: _CoefType):
        self.set_lower_bound(value)

    @property
    def ub(self) -> float:
        return self.upper_bound()

    @ub.setter
    def ub(self, value: _CoefType):
        self.set_upper_bound(value)

    def set_lower_bound(self, value: _CoefType) -> bool:
        v = check_number(value, "set_lower_bound()")
        empty_column_refusal(v, INFINITY, "set_lower_bound()")
        return self._lp_storage.set_lower_var_bound(self._col(), v)

    def set_upper_bound(self, value: _CoefType) -> bool:
        v = check_number(value, "set_upper_bound()")
        empty_column_refusal(-INFINITY, v, "set_upper_bound()")
        return self._lp_storage.set_upper_var_bound(self._col(), v)

    def set_bounds(self, lower: _CoefType, upper: _CoefType) -> bool:
        low = check_number(lower, "set_bounds(lower)")
        upp = check_number(upper, "set_bounds(upper)")
        if low > upp:
            _refuse(VariableError, "Lower bound (" + str(low) + ") > upper bound (" + str(upp) + ") for variable <"
                    + self.get_name() + ">")
        empty_column_refusal(low, upp, "set_bounds()")
        return self._lp_storage.set_var_bound_info(self._col(), low, upp)

    def fix(self, value: _CoefType) -> bool:
        v = check_number(value, "fix()")
        empty_column_refusal(v, v, "fix()")
        return self._lp_storage.set_var_as_fixed(self._col(), v)

    def set_free(self) -> bool:
        return self._lp_storage.set_var_as_free(self._col())

    def set_positive(self) -> bool:
        return self._lp_storage.set_var_as_positive(self._col())

    def set_negative(self) -> bool:
        return self._lp_storage.set_var_as_negative(self._col())

    def set_type(self, variable_type: tsm.var_type) -> bool:
        return self._lp_storage.set_spec_var_type(self._col(), variable_type)

    def set_continuous(self) -> bool:
        return self._lp_storage.set_var_as_double(self._col())

    def set_integer(self) -> bool:
        return self._lp_storage.set_var_as_integer(self._col())

    def set_binary(self) -> bool:
        return self._lp_storage.set_var_as_binary(self._col())

    def set_semi(self) -> bool:
        return self._lp_storage.set_var_as_semi(self._col())

    def set_semi_int(self) -> bool:
        return self._lp_storage.set_var_as_semi_int(self._col())

    def get_value(self) -> Optional[float]:
        """value of the variable in the found solution (None if there is no solution)"""
        if self._model is None:
            log_w("Variable <" + self.get_name() + "> has no model reference: the solution value is unknown")
            return None
        return self._model.get_solution_value(self._col())

    @property
    def value(self) -> Optional[float]:
        return self.get_value()

    def __pos__(self):
        return self._to_expr().__pos__()

    def __neg__(self):
        return self._to_expr().__neg__()

    def __add__(self, other):
        return self._to_expr().__add__(other)

    __radd__ = __add__

    def __sub__(self, other):
        return self._to_expr().__sub__(other)

    def __rsub__(self, other):
        return self._to_expr().__rsub__(other)

    def __mul__(self, other):
        kind = type(other)
        if (kind is float or kind is int) and other == other and other - other == 0:
            # a finite coefficient times the variable, as the expression's operator makes it
            expr = self._engine_expr()
            expr.mul_num(float(other))
            return LinearExpression._of(expr, self._lp_storage)
        return self._to_expr().__mul__(other)

    __rmul__ = __mul__

    def __truediv__(self, other):
        return self._to_expr().__truediv__(other)

    def __eq__(self, other):
        return self._to_expr().__eq__(other)

    def __ne__(self, other):
        return self._to_expr().__ne__(other)

    def __le__(self, other):
        return self._to_expr().__le__(other)

    def __ge__(self, other):
        return self._to_expr().__ge__(other)

    def __repr__(self) -> str:
        return ("Variable(name=" + self.get_name() + ", index=" + str(self._index) + ", type="
                + str(self.get_type()) + ", [" + str(self.lower_bound()) + ", " + str(self.upper_bound()) + "])")


class VariableArray:
    """Array of task variables (a group of columns {x} with a common variable block).

    VariableArray is the owner of data (variable_block) - _create()
    or the wrapper of data (a subset of the block) - _wrap()"""

    __array_ufunc__ = None

    def __init__(self, storage: tsm.lp_storage, model=None) -> None:
        self._lp_storage = storage
        self._model = model
        self._var_block_index = -1
        self._bshift = 0
        self._item_count = 0
        self._indexes_subset = np.empty(0, dtype=np.uint64)

    def _create(self, name: str, shape: Sequence[int], variable_type=tsm.var_type.floating, lower_bound=0.0,
                upper_bound=INFINITY) -> None:
        if not name:
            _refuse(VariableError, "Variable array name is empty")
        if self._lp_storage.exist_block_name(name):
            _refuse(VariableError, "Variable with name <" + str(name) + "> already exists in the model")
        dims = [int(d) for d in shape]
        if not dims or any(d <= 0 for d in dims) or len(dims) > _MAX_BLOCK_DIMS:
            _refuse(VariableError, "Invalid shape " + str(dims) + " for variable array <" + str(name) + ">")
        item_count = 1
        for d in dims:
            item_count *= d
        try:
            low_list = [check_number(v, "create_variable(lower_bound)")
                        for v in to_value_list(lower_bound, item_count, "<" + str(name) + "> lower_bound")]
            upp_list = [check_number(v, "create_variable(upper_bound)")
                        for v in to_value_list(upper_bound, item_count, "<" + str(name) + "> upper_bound")]
            type_list = to_value_list(variable_type, item_count, "<" + str(name) + "> variable_type")
        except MemoryError:
            low_list = upp_list = None
            _refuse(MemoryError, "Variable array <" + str(name) + "> of shape " + str(dims) + " (" + str(item_count)
                    + " items) does not fit in the memory left")
        for vt in type_list:
            if not isinstance(vt, tsm.var_type):
                _refuse(TypeError, "A variable type is expected for <%s> variable_type, got <%s>"
                        % (name, type(vt).__name__))
        for pos in range(item_count):
            if low_list[pos] > upp_list[pos]:
                _refuse(VariableError, "Lower bound (" + str(low_list[pos]) + ") > upper bound (" + str(upp_list[pos])
                        + ") for variable <" + str(name) + "> item [" + str(pos) + "]")
            empty_column_refusal(low_list[pos], upp_list[pos], "variable <" + str(name) + "> item [" + str(pos) + "]")
        self._var_block_index = self._lp_storage.create_variable_block(name, _stored_dims(dims), type_list[0],
                                                                       low_list[0], upp_list[0])
        if self._var_block_index == NO_INDEX:
            _refuse(VariableError, "Variable block <" + str(name) + "> was not created")
        block_info = self._get_var_block()
        self._bshift = int(block_info.get_initial_shift())
        self._item_count = int(block_info.get_item_count())
        self._indexes_subset = np.arange(self._bshift, self._bshift + self._item_count, dtype=np.uint64).reshape(dims)
        for pos in range(self._item_count):
            var_index = self._bshift + pos
            if type_list[pos] != type_list[0]:
                self._lp_storage.set_spec_var_type(var_index, type_list[pos])
            if low_list[pos] != low_list[0] or upp_list[pos] != upp_list[0]:
                self._lp_storage.set_var_bound_info(var_index, low_list[pos], upp_list[pos])

    def _wrap(self, var_block_index: int, subset) -> None:
        self._var_block_index = int(var_block_index)
        self._bshift = int(self._get_var_block().get_initial_shift())
        self._indexes_subset = np.asarray(subset, dtype=np.uint64)
        self._item_count = int(self._indexes_subset.size)

    def _get_var_block(self):
        if self._var_block_index < 0:
            _refuse(VariableError, _UNBOUND_TEXT)
        return self._lp_storage.get_var_block_info(self._var_block_index)

    def _bound_indexes(self) -> List[int]:
        if self._var_block_index < 0:
            _refuse(VariableError, _UNBOUND_TEXT)
        return self._get_indexes()

    def _get_all_var_indexes(self) -> List[int]:
        return list(range(self._bshift, self._bshift + int(self._get_var_block().get_item_count())))

    def _get_indexes(self) -> List[int]:
        return [int(i) for i in self._indexes_subset.ravel()]

    def _to_expr_array(self) -> LinearExpressionArray:
        expr_arr = tsm.linear_expression_array()
        expr_arr.create_individual_expressions_by_one_var(self._bound_indexes())
        expr_arr.set_var_count(int(self._lp_storage.get_col_count()))
        out_array = LinearExpressionArray(expr_arr, from_variable=True)
        out_array._set_shape(self.get_shape())
        out_array._lp_storage = self._lp_storage
        return out_array

    __array__ = _refuse_as_numbers

    def to_expr_array(self) -> LinearExpressionArray:
        return self._to_expr_array()

    def get_shape(self) -> Tuple[int, ...]:
        return tuple(int(n) for n in self._indexes_subset.shape)

    @property
    def shape(self) -> Tuple[int, ...]:
        return self.get_shape()

    @property
    def ndim(self) -> int:
        return int(self._indexes_subset.ndim)

    def get_block_shape(self) -> Tuple[int, ...]:
        return tuple(int(n) for n in self._get_var_block().get_shape().get_shape_info())

    def get_var_block_index(self) -> int:
        return self._var_block_index

    def get_var_count(self) -> int:
        return self._item_count

    def __len__(self) -> int:
        return int(self._indexes_subset.shape[0]) if self._indexes_subset.ndim else 0

    @property
    def size(self) -> int:
        return self._item_count

    def get_indexes(self) -> List[int]:
        return self._get_indexes()

    def get_name(self) -> str:
        return self._get_var_block().get_name()

    @property
    def name(self) -> str:
        return self.get_name()

    def get_names(self) -> List[str]:
        return [self._lp_storage.get_var_name(i) for i in self._bound_indexes()]

    def get_type(self) -> tsm.var_type:
        return self._get_var_block().get_var_type()

    @property
    def type(self) -> tsm.var_type:
        return self.get_type()

    __hash__ = object.__hash__

    def __bool__(self) -> bool:
        return True

    def lower_bound(self) -> float:
        return self._get_var_block().get_lower_var_bound()

    def upper_bound(self) -> float:
        return self._get_var_block().get_upper_var_bound()

    @property
    def lb(self) -> float:
        return self.lower_bound()

    @property
    def ub(self) -> float:
        return self.upper_bound()

    def get_lower_bounds(self) -> List[float]:
        return [self._lp_storage.get_lower_var_bound(i) for i in self._bound_indexes()]

    def get_upper_bounds(self) -> List[float]:
        return [self._lp_storage.get_upper_var_bound(i) for i in self._bound_indexes()]

    def _set_each(self, setter, *values) -> bool:
        for i in self._bound_indexes():
            if not setter(i, *values):
                return False
        return True

    def set_lower_bound(self, value: _CoefType) -> bool:
        v = check_number(value, "set_lower_bound()")
        empty_column_refusal(v, INFINITY, "set_lower_bound()")
        return self._set_each(self._lp_storage.set_lower_var_bound, v)

    def set_upper_bound(self, value: _CoefType) -> bool:
        v = check_number(value, "set_upper_bound()")
        empty_column_refusal(-INFINITY, v, "set_upper_bound()")
        return self._set_each(self._lp_storage.set_upper_var_bound, v)

    def set_bounds(self, lower: _CoefType, upper: _CoefType) -> bool:
        lo = check_number(lower, "set_bounds(lower)")
        up = check_number(upper, "set_bounds(upper)")
        if lo > up:
            _refuse(VariableError, "Lower bound (" + str(lo) + ") > upper bound (" + str(up)
                    + ") for variable array <" + self.get_name() + ">")
        empty_column_refusal(lo, up, "set_bounds()")
        return self._set_each(self._lp_storage.set_var_bound_info, lo, up)

    def set_type(self, variable_type: tsm.var_type) -> bool:
        return self._set_each(self._lp_storage.set_spec_var_type, variable_type)

    def set_continuous(self) -> bool:
        return self._set_each(self._lp_storage.set_var_as_double)

    def set_integer(self) -> bool:
        return self._set_each(self._lp_storage.set_var_as_integer)

    def set_binary(self) -> bool:
        return self._set_each(self._lp_storage.set_var_as_binary)

    def set_free(self) -> bool:
        return self._set_each(self._lp_storage.set_var_as_free)

    def _single(self, column) -> Variable:
        var = Variable(self._lp_storage, self._model)
        var._wrap(self._var_block_index, int(column))
        return var

    def _view(self, index_array) -> VariableArray:
        arr = VariableArray(self._lp_storage, self._model)
        arr._wrap(self._var_block_index, index_array)
        return arr

    def __getitem__(self, key) -> Union[VariableArray, Variable]:
        if self._var_block_index < 0:
            _refuse(VariableError, _UNBOUND_TEXT)
        picked = self._indexes_subset[key]
        if isinstance(picked, np.integer):
            return self._single(picked)
        return self._view(picked)

    def __iter__(self):
        for i in range(len(self)):
            yield self[i]

    def tolist(self) -> List[Variable]:
        """flat list of Variable wrappers"""
        return [self._single(i) for i in self._bound_indexes()]

    def reshape(self, *shape) -> VariableArray:
        if len(shape) == 1 and isinstance(shape[0], (tuple, list)):
            shape = tuple(shape[0])
        return self._view(self._indexes_subset.reshape(shape))

    def transpose(self, *axes) -> VariableArray:
        if not axes:
            return self._view(self._indexes_subset.transpose())
        if len(axes) == 1 and isinstance(axes[0], (tuple, list)):
            axes = tuple(axes[0])
        return self._view(self._indexes_subset.transpose(axes))

    T = property(lambda self: self.transpose())

    def ravel(self) -> VariableArray:
        return self._view(self._indexes_subset.ravel())

    flatten = ravel

    def get_values(self) -> Optional[np.ndarray]:
        """values of all variables of THIS (sub)array in the found solution (with the array shape)"""
        if self._model is None:
            log_w("Variable array <" + self.get_name() + "> has no model reference: the solution values are unknown")
            return None
        values = self._model.get_solution_values()
        if values is None:
            return None
        return np.asarray(values)[self._indexes_subset.astype(np.intp)]

    @property
    def values(self) -> Optional[np.ndarray]:
        return self.get_values()

    # sums and products

    def _new_expr(self, var_count: int, name: str):
        expr = tsm.linear_expression()
        expr.set_var_count(var_count)
        expr.set_name(name)
        return expr

    @staticmethod
    def _set_summed(expr, columns, coefs) -> None:
        """Terms of the listed columns; a column listed more than once gets the sum of its coefficients."""
        acc = {}
        for col, coef in zip(columns, coefs):
            acc[col] = acc.get(col, 0.0) + coef
        if acc:
            expr.set_by_coefs(list(acc), list(acc.values()))

    def sum(self, axis=None) -> Union[LinearExpression, LinearExpressionArray]:
        var_count = int(self._lp_storage.get_col_count())
        name = "sum(" + self.get_name() + ")" if axis is None else \
            "sum(" + self.get_name() + ", axis=" + str(axis) + ")"
        store = self._lp_storage
        if axis is None:
            groups, out_shape = self._indexes_subset.reshape(1, -1), ()
        else:
            groups, out_shape = group_by_axis(self._indexes_subset, axis)
            groups = groups.T
        # One expression per group (row) of column indexes, made by the engine in one call; a
        # column that a view repeats gets the count of its places as coefficient.
        def sum_indexes(index_groups):
            sums = tsm.linear_expression_array()
            sums.append_index_sums(index_groups, var_count, name)
            return sums

        lines = sum_indexes(groups)
        if not out_shape:
            return LinearExpression._of(lines.get_linear_expression(0)[1], store)
        return LinearExpressionArray._wrap(lines, out_shape, store)

    def dot(self, coefs) -> Union[LinearExpression, QuadExpression]:
        var_count = int(self._lp_storage.get_col_count())
        cols = self._get_indexes()
        count = len(cols)
        if isinstance(coefs, VariableArray):
            other = coefs._get_indexes()
            if len(other) != count:
                _refuse(VariableError, "Variable count (" + str(count) + ") != right operand variable count ("
                        + str(len(other)) + ") for dot()")
            store = _common_store(self._lp_storage, coefs._lp_storage, "dot")
            qexpr = tsm.quad_expression()
            qexpr.set_var_count(var_count)
            qexpr.set_name("dot(" + self.get_name() + ", " + coefs.get_name() + ")")
            for i, j in zip(cols, other):
                row, col = (i, j) if i >= j else (j, i)
                qexpr.set_quad_item(row, col, qexpr.get_quad_item(row, col) + 1.0)
            return QuadExpression._of(qexpr, store)
        expr = tsm.linear_expression()
        expr.set_var_count(var_count)
        if isinstance(coefs, tsm.sp_vec_double):
            full = int(coefs.get_full_size())
            expr.set_name("dot(" + self.get_name() + ", " + str(full) + ")")
            if count < full:
                _refuse(VariableError, "Coefficient count (" + str(full) + ") > variable count (" + str(count)
                        + ") for variable " + self.get_name())
            self._set_summed(expr, [cols[int(p)] for p in coefs.get_nonzero_indexes()],
                             [float(v) for v in coefs.get_nonzero_values()])
            return LinearExpression._of(expr, self._lp_storage)
        values = to_float_list(coefs, "dot()")
        _check_finite_array(values, "dot()")
        expr.set_name("dot(" + self.get_name() + ", " + str(len(values)) + ")")
        if len(values) != count:
            _refuse(VariableError, "Coefficient count (" + str(len(values)) + ") != variable count (" + str(count)
                    + ") for variable " + self.get_name())
        self._set_summed(expr, cols, values)
        return LinearExpression._of(expr, self._lp_storage)

    def matmul(self, num_array) -> Union[LinearExpression, LinearExpressionArray]:
        return self._matmul_numeric(num_array, True)

    def rmatmul(self, num_array) -> Union[LinearExpression, LinearExpressionArray]:
        return self._matmul_numeric(num_array, False)

    def _matmul_numeric(self, num_array, expr_on_left: bool):
        out_shape, plans = matmul_plan(self.get_shape(), num_array, expr_on_left)
        var_count = int(self._lp_storage.get_col_count())
        cols = self._get_indexes()
        name = "matmul(" + self.get_name() + ")"
        lines = []
        for plan in plans:
            expr = self._new_expr(var_count, name)
            self._set_summed(expr, [cols[p] for p, _ in plan], [c for _, c in plan])
            lines.append(expr)
        if not out_shape:
            return LinearExpression._of(lines[0], self._lp_storage)
        return LinearExpressionArray._wrap(LinearExpressionArray._build_array(lines), out_shape, self._lp_storage)

    # operators: arithmetic and comparisons go through the expression form

    def __pos__(self) -> LinearExpressionArray:
        return self._to_expr_array()

    def __neg__(self) -> LinearExpressionArray:
        return self._to_expr_array().__neg__()

    def __add__(self, other) -> LinearExpressionArray:
        return self._to_expr_array().__add__(other)

    def __radd__(self, other) -> LinearExpressionArray:
        return self._to_expr_array().__radd__(other)

    def __sub__(self, other) -> LinearExpressionArray:
        return self._to_expr_array().__sub__(other)

    def __rsub__(self, other) -> LinearExpressionArray:
        return self._to_expr_array().__rsub__(other)

    def __mul__(self, other) -> LinearExpressionArray:
        return self._to_expr_array().__mul__(other)

    def __rmul__(self, other) -> LinearExpressionArray:
        return self._to_expr_array().__rmul__(other)

    def __truediv__(self, other) -> LinearExpressionArray:
        return self._to_expr_array().__truediv__(other)

    def __matmul__(self, other):
        if is_expr_array(other) or isinstance(other, tsm.sp_vec_double):
            return self.dot(other)
        return self.matmul(other)

    def __rmatmul__(self, other):
        if is_expr_array(other) or isinstance(other, tsm.sp_vec_double):
            return self.dot(other)
        return self.rmatmul(other)

    def __eq__(self, other) -> LinearExpressionArray:
        return self._to_expr_array().__eq__(other)

    def __le__(self, other) -> LinearExpressionArray:
        return self._to_expr_array().__le__(other)

    def __ge__(self, other) -> LinearExpressionArray:
        return self._to_expr_array().__ge__(other)

    def __ne__(self, other):
        return self._to_expr_array().__ne__(other)

    def __repr__(self) -> str:
        return ("VariableArray(name=" + str(self.name) + ", shape=" + str(self.shape) + ", type="
                + str(self.get_type()) + ", indexes=" + str(self.get_indexes()) + ")")
