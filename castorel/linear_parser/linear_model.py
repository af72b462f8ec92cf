from __future__ import annotations

import os
import warnings
from numbers import Integral
from typing import Dict, List, Optional, Sequence, Tuple, Union, overload

import numpy as np

import norlet.tesmire as tsm
from ..core.cst_logger import *
from .._exceptions import *
from .lp_variable import Variable, VariableArray
from .linear_expression import LinearExpression
from .linear_expression_array import LinearExpressionArray
from .quad_expression import QuadExpression
from ._lp_common import *
from ._lp_common import _store_of, _refuse, lp_name

_ROW_INEQ_TYPES = (tsm.ineq_type.equality, tsm.ineq_type.less_equal, tsm.ineq_type.greater_equal)


def _build_error(message: str):
    log_e(message)
    raise BuildError(message)


def _shape_sizes(name, shape) -> List[int]:
    """the sizes of a shape as ints; a size that is not an integer (2.5, 3.0, a bool) is refused, not cut"""
    items = list(shape)
    sizes = []
    for d in items:
        if isinstance(d, bool) or not isinstance(d, (Integral, np.integer)):
            _refuse(TypeError, "Shape " + repr(tuple(items)) + " of variable <" + str(name) + "> holds <" + repr(d)
                    + ">, which is not an integer")
        sizes.append(int(d))
    return sizes


def _no_solution() -> None:
    log_w("There is no solution to the problem. Run 'solve()' to find it")


class _Results:
    """The last run's solution of a model. Its variables hold this, not the
    model: with no cycle between them, a model dropped frees its manager's
    engine at once, not when the cyclic collector runs."""

    __slots__ = ("solution", "values")

    def __init__(self) -> None:
        self.solution = None
        self.values = None

    def get_solution_values(self) -> Optional[np.ndarray]:
        if self.values is not None:
            return self.values
        if self.solution is None:
            _no_solution()
            return None
        self.values = np.asarray(self.solution.get_full_x().get_ndarray())
        return self.values

    def get_solution_value(self, var_index: int) -> Optional[float]:
        values = self.get_solution_values()
        if values is None:
            return None
        index = check_index(var_index, "get_solution_value()")
        if index >= values.size:
            message = "[" + str(index) + "] is out of the solution vector size (" + str(values.size) + ")"
            log_e(message)
            raise IndexError(message)
        return float(values[index])


_MODEL_FILE = "linh.write_model_file"


class LinearModel:
    """An interface for initializing and solving a MILP problem with a quadratic objective function"""

    def __init__(self, tmanager: tsm.manager, name: str = '', algorithm_type: tsm.algorithm_type = None) -> None:
        self._tesmir_manager = tmanager
        self._lp_storage = tsm.lp_storage()
        self._lp_storage.set_model_name(lp_name(name, "model") if isinstance(name, str) else name)
        self._algo_type = algorithm_type if algorithm_type is not None else tsm.algorithm_type.linh
        # The manager holds one interpreter and one LP solution per algorithm: the model keeps its own
        # interpreter and takes its results right after its own run, so other models cannot overwrite them.
        self._interpreter = tsm.witness_interpreter()
        self._tesmir_manager.set_witness_interpreter(self._interpreter)
        self._variables = {}
        self._result_code = None
        self._results = _Results()
        self._status = None
        # the model file LINH is asked to write (linh.write_model_file, as set through set_params)
        self._model_file = ""
        log_i(" python version : " + str(tsm.get_python_version()))
        log_i("  LP model name : " + str(self._lp_storage.get_model_name()))

    # the results live in _Results, which the variables share
    _solution = property(lambda self: self._results.solution,
                         lambda self, v: setattr(self._results, "solution", v))
    _solution_x = property(lambda self: self._results.values, lambda self, v: setattr(self._results, "values", v))

    def get_name(self) -> str:
        return self._lp_storage.get_model_name()

    def set_name(self, name: str) -> None:
        self._lp_storage.set_model_name(lp_name(name, "model"))

    @property
    def name(self) -> str:
        return self.get_name()

    @name.setter
    def name(self, value: str):
        self.set_name(value)

    @property
    def storage(self):
        """the wrapped engine tsm.lp_storage (the whole input model)"""
        return self._lp_storage

    def get_storage(self):
        return self._lp_storage

    @property
    def manager(self):
        return self._tesmir_manager

    def get_variable_count(self) -> int:
        """number of variables (columns)"""
        return int(self._lp_storage.get_col_count())

    def get_constraint_count(self) -> int:
        """number of constraints (rows)"""
        return int(self._lp_storage.get_row_count())

    def get_variable_block_count(self) -> int:
        return int(self._lp_storage.get_var_block_info_count())

    def get_nonzero_count(self) -> int:
        """number of non-zero cells of the constraint matrix"""
        return int(self._lp_storage.get_cell_count())

    def is_mip(self) -> bool:
        return self._lp_storage.is_mip()

    def is_empty(self) -> bool:
        return self._lp_storage.is_empty()

    def validate(self) -> bool:
        """check the whole model data (bounds, counters, column infos)"""
        return self._lp_storage.validate_data()

    def show_data(self) -> str:
        return self._lp_storage.to_string_ex()

    def to_string(self) -> str:
        return self._lp_storage.to_string()

    def __repr__(self) -> str:
        return (f"LinearModel(name={self.get_name()}, vars={self.get_variable_count()}, "
                f"rows={self.get_constraint_count()}, nonzeros={self.get_nonzero_count()}, "
                f"sense={self._lp_storage.get_objective_sense_str()})")

    # variables and variable blocks

    @overload
    def create_variable(self, name: str, variable_type: tsm.var_type = ..., lower_bound: float = ...,
                        upper_bound: float = ..., shape: None = ..., vtype: Optional[tsm.var_type] = ...,
                        lb: Optional[float] = ..., ub: Optional[float] = ...) -> Variable:
        ...

    @overload
    def create_variable(self, name: str, variable_type: tsm.var_type = ..., lower_bound: float = ...,
                        upper_bound: float = ..., *, shape: Sequence[int], vtype: Optional[tsm.var_type] = ...,
                        lb: Optional[float] = ..., ub: Optional[float] = ...) -> VariableArray:
        ...

    def create_variable(self, name: str, variable_type=tsm.var_type.floating, lower_bound=0.0,
                        upper_bound=INFINITY, shape: Optional[Sequence[int]] = None, vtype=None, lb=None,
                        ub=None) -> Union[Variable, VariableArray]:
        """create one variable (shape is None) or an array of variables.

            <vtype>, <lb>, <ub> are short aliases of <variable_type>, <lower_bound>, <upper_bound>.
            For an array every one of them may be a single value for the whole array or a sequence
            with an individual value for every variable (in the row-major order of the shape).
        """
        # Checked before the store grows: a call that raises leaves the model as it was.
        if not isinstance(name, str):
            _refuse(TypeError, "A variable name is a str, got <" + type(name).__name__ + ">")
        name = lp_name(name, "variable")
        var_type = vtype if vtype is not None else variable_type
        lower = lb if lb is not None else lower_bound
        upper = ub if ub is not None else upper_bound
        dims = [1] if shape is None else _shape_sizes(name, shape)
        log_i(f"New variable: name = <{name}>, shape = {dims}, type = {var_type}, bounds = [{lower}, {upper}]")
        if len(dims) == 1 and dims[0] == 1:
            single_type = to_value_list(var_type, 1, "variable_type")[0]
            # as for an array: the engine's own refusal would name its internal call
            if not isinstance(single_type, tsm.var_type):
                _refuse(TypeError, "A variable type is expected for <%s> variable_type, got <%s>"
                        % (name, type(single_type).__name__))
            var = Variable(self._lp_storage, self._results)
            var._create(name, single_type,
                        to_value_list(lower, 1, "lower_bound")[0], to_value_list(upper, 1, "upper_bound")[0])
        else:
            var = VariableArray(self._lp_storage, self._results)
            var._create(name, dims, var_type, lower, upper)
        self._variables[name] = var
        return var

    def add_var(self, name: str, variable_type: tsm.var_type = tsm.var_type.floating, lower_bound: float = 0.0,
                upper_bound: float = INFINITY) -> Variable:
        return self.create_variable(name, variable_type, lower_bound, upper_bound)

    def add_vars(self, name: str, shape: Sequence[int], variable_type: tsm.var_type = tsm.var_type.floating,
                 lower_bound: float = 0.0, upper_bound: float = INFINITY) -> VariableArray:
        return self.create_variable(name, variable_type, lower_bound, upper_bound, shape=shape)

    create_variables = create_variable

    def _wrap_block(self, block_index: int, shift: int, count: int, shape) -> Union[Variable, VariableArray]:
        if count == 1:
            var = Variable(self._lp_storage, self._results)
            var._wrap(block_index, shift)
            return var
        arr = VariableArray(self._lp_storage, self._results)
        arr._wrap(block_index, np.arange(shift, shift + count, dtype=np.uint64).reshape(shape))
        return arr

    def get_variable(self, name: str) -> Optional[Union[Variable, VariableArray]]:
        """created variable (or variable array) by its block name"""
        if name in self._variables:
            return self._variables[name]
        info = self._lp_storage.get_var_block_by_name(name)
        if info.get_var_block_index() == NO_INDEX:
            log_w("Variable with name <" + str(name) + "> is not found in the model")
            return None
        count = int(info.get_item_count())
        return self._wrap_block(int(info.get_var_block_index()), int(info.get_initial_shift()), count, (count,))

    def get_variable_by_index(self, var_index: int) -> Variable:
        """variable wrapper by its column index"""
        index = check_index(var_index, "get_variable_by_index()")
        count = self.get_variable_count()
        if index >= count:
            message = "[" + str(index) + "] is not a valid variable index ( out of range [0, " + str(count) + ") )"
            log_e(message)
            raise IndexError(message)
        var = Variable(self._lp_storage, self._results)
        var._wrap(self._lp_storage.get_col_info(index).get_var_block_index(), index)
        return var

    def get_variable_index(self, full_var_name: str) -> Optional[int]:
        """column index by the full variable name, for example "x[1,3,7]" """
        index = int(self._lp_storage.get_var_index_by_full_name(str(full_var_name)))
        if index == NO_INDEX:
            log_w("Variable with full name <" + str(full_var_name) + "> is not found in the model")
            return None
        return index

    def get_variable_name(self, var_index: int) -> str:
        return self._lp_storage.get_var_name(check_index(var_index, "get_variable_name()"))

    def get_variable_names(self) -> List[str]:
        return [self._lp_storage.get_var_name(i) for i in range(self.get_variable_count())]

    def expr_to_string(self, expr, precision: int = 6) -> str:
        self._check_own(expr, "expr_to_string")
        if is_quad(expr):
            engine = expr.quad_expr if isinstance(expr, QuadExpression) else expr
            return expr_to_string(engine, self.get_variable_name, precision, with_quad=True)
        engine = self._to_constraint_expr(expr, "expr_to_string")
        return expr_to_string(engine, self.get_variable_name, precision)

    def get_variables(self) -> Dict[str, Union[Variable, VariableArray]]:
        """all variables (and variable arrays) created by this model, by name"""
        return dict(self._variables)

    def get_variable_block_names(self) -> List[str]:
        """names of all variable blocks in the order of their creation"""
        return [self._lp_storage.get_var_block_info(i).get_name() for i in range(self.get_variable_block_count())]

    def get_variable_block_info(self, block: Union[int, str]):
        """the engine's tsm.variable_block_info by the block index or by the block name"""
        if isinstance(block, str):
            info = self._lp_storage.get_var_block_by_name(block)
            if info.get_var_block_index() == NO_INDEX:
                log_w("Variable block with name <" + block + "> is not found in the model")
                return None
            return info
        index = check_index(block, "get_variable_block_info()")
        count = self.get_variable_block_count()
        if index >= count:
            message = "[" + str(index) + "] is not a valid block index ( out of range [0, " + str(count) + ") )"
            log_e(message)
            raise IndexError(message)
        return self._lp_storage.get_var_block_info(index)

    @staticmethod
    def _block_shape(block_info) -> Tuple[int, ...]:
        """shape of the block; the flat form is used when the stored shape info is not complete"""
        count = int(block_info.get_item_count())
        dims = tuple(int(n) for n in block_info.get_shape().get_shape_info())
        total = 1
        for n in dims:
            total *= n
        return dims if dims and total == count else (count,)

    def get_variable_block(self, block: Union[int, str]) -> Optional[Union[Variable, VariableArray]]:
        """Variable / VariableArray wrapper of the whole block by its index or name"""
        info = self.get_variable_block_info(block)
        if info is None:
            return None
        return self._wrap_block(int(info.get_var_block_index()), int(info.get_initial_shift()),
                                int(info.get_item_count()), self._block_shape(info))

    def get_block_values(self, block: Union[int, str]) -> Optional[np.ndarray]:
        """values of all variables of the block in the found solution (with the shape of the block)"""
        info = self.get_variable_block_info(block)
        if info is None:
            return None
        values = self.get_solution_values()
        if values is None:
            return None
        shift, count = int(info.get_initial_shift()), int(info.get_item_count())
        if shift + count > values.size:
            message = ("Variable block <" + info.get_name() + "> [" + str(shift) + ", " + str(shift + count)
                       + ") is out of the solution vector size (" + str(values.size) + ")")
            log_e(message)
            raise IndexError(message)
        return values[shift:shift + count].reshape(self._block_shape(info))

    def get_all_block_values(self) -> Dict[str, np.ndarray]:
        """values of every variable block of the model, by the block name"""
        out = {}
        for i in range(self.get_variable_block_count()):
            values = self.get_block_values(i)
            if values is not None:
                out[self._lp_storage.get_var_block_info(i).get_name()] = values
        return out

    def block_values_to_string(self, block: Union[int, str], precision: int = 6) -> str:
        """one line for one variable block: 'prod (3) = 200, 150, 240'"""
        info = self.get_variable_block_info(block)
        if info is None:
            return "<" + str(block) + "> : variable block is not found"
        name, shape = info.get_name(), self._block_shape(info)
        values = self.get_block_values(block)
        if values is None:
            return str(name) + " " + str(shape) + " = <no solution>"
        return (str(name) + " " + str(shape) + " = "
                + ", ".join(format_number(v, precision) for v in np.ravel(values)))

    def solution_to_strings(self, precision: int = 6) -> List[str]:
        """the found solution as one text line per variable block"""
        return [self.block_values_to_string(i, precision) for i in range(self.get_variable_block_count())]

    def print_solution(self, log_func=None, precision: int = 6) -> None:
        """print the value of every variable block - one line per block created by create_variable()"""
        out_func = log_func if log_func is not None else log_i
        for line in self.solution_to_strings(precision):
            out_func(line)

    # variable bounds and types

    def set_variable_bounds(self, var_index: int, lower: _CoefType, upper: _CoefType) -> bool:
        index = check_index(var_index, "set_variable_bounds()")
        low = check_number(lower, "set_variable_bounds(lower)")
        upp = check_number(upper, "set_variable_bounds(upper)")
        return self._lp_storage.set_var_bound_info(index, low, upp)

    def set_lower_variable_bound(self, var_index: int, lower: _CoefType) -> bool:
        index = check_index(var_index, "set_lower_variable_bound()")
        return self._lp_storage.set_lower_var_bound(index, check_number(lower, "set_lower_variable_bound()"))

    def set_upper_variable_bound(self, var_index: int, upper: _CoefType) -> bool:
        index = check_index(var_index, "set_upper_variable_bound()")
        return self._lp_storage.set_upper_var_bound(index, check_number(upper, "set_upper_variable_bound()"))

    def get_lower_variable_bound(self, var_index: int) -> float:
        return self._lp_storage.get_lower_var_bound(check_index(var_index, "get_lower_variable_bound()"))

    def get_upper_variable_bound(self, var_index: int) -> float:
        return self._lp_storage.get_upper_var_bound(check_index(var_index, "get_upper_variable_bound()"))

    def set_variable_type(self, var_index: int, variable_type: tsm.var_type) -> bool:
        return self._lp_storage.set_spec_var_type(check_index(var_index, "set_variable_type()"), variable_type)

    def get_variable_type(self, var_index: int) -> tsm.var_type:
        return self._lp_storage.get_var_type(check_index(var_index, "get_variable_type()"))

    def calc_variables_by_type_count(self, variable_type: tsm.var_type) -> int:
        return int(self._lp_storage.calc_vars_by_type_count(variable_type))

    # constraints

    def _sync_var_count(self, expr) -> None:
        columns = self.get_variable_count()
        count = int(expr.get_var_count())
        if count == columns:
            return
        if count > columns:
            _build_error("Expression <" + expr.get_name() + "> uses " + str(count)
                         + " variables, but the model has only " + str(columns) + " variables (columns)")
        set_expr_var_count(expr, columns)

    def _check_own(self, obj, ctx: str) -> None:
        """an expression or variable of another model names other columns: refuse it"""
        store = _store_of(obj)
        if store is not None and store is not self._lp_storage:
            _build_error("The expression uses variables of another model (" + ctx + ")")

    @staticmethod
    def _to_constraint_expr(constraint, ctx: str):
        """the engine expression of a constraint given as a Variable or a LinearExpression"""
        if is_quad(constraint):
            _build_error("Quadratic constraints are not supported (" + ctx
                         + "); the quadratic part is allowed for the objective function only")
        expr = to_lin_expr(constraint)
        if expr is None:
            _build_error("Unknown type of constraint: " + str(type(constraint)) + " (" + ctx + ")")
        return expr

    @staticmethod
    def _check_row_ineq_type(expr) -> None:
        """a row of the constraint matrix must be an equality or an inequality"""
        if expr.get_ineq_type() not in _ROW_INEQ_TYPES:
            _build_error("Constraint <" + expr.get_name() + "> has no relational operator: use '==', '<=', '>=' "
                         "or add_range_constraint()")

    def add_constraint(self, constraint: LinearExpression, name: str = '') -> int:
        expr = self._to_constraint_expr(constraint, "add_constraint")
        self._check_own(constraint, "add_constraint")
        self._check_row_ineq_type(expr)
        name = lp_name(name, "constraint")
        self._sync_var_count(expr)
        row = int(self._lp_storage.add_row_from_expression(expr, name))
        if row == NO_INDEX:
            _build_error("Constraint <" + (str(name) if name else expr.get_name()) + "> was not added to the model")
        return row

    @staticmethod
    def _refuse_partial(added: int, count: int):
        _build_error("Only " + str(added) + " of " + str(count) + " constraints were added to the model: check the "
                     "relational operator ('==', '<=', '>=') of every expression")

    def add_constraints(self, constraints, names: Union[str, Sequence[str], None] = None) -> List[int]:
        """add all rows of the array (or of the sequence of expressions) in one call to the solver"""
        engine_array = to_lin_expr_array(constraints)
        if engine_array is not None:
            self._check_own(constraints, "add_constraints")
            count = int(engine_array.size())
            self._sync_array_var_count(engine_array)
            # the engine would skip rows without a relational type and keep the others, so that a refused batch
            # would leave a part of it in the model: refuse the batch first
            if int(engine_array.find_non_row()) != NO_INDEX:
                self._refuse_partial(0, count)
            lines = engine_array
        elif isinstance(constraints, (list, tuple, np.ndarray)):
            items = list(constraints.ravel()) if isinstance(constraints, np.ndarray) else list(constraints)
            lines = []
            own, foreign = self._lp_storage, None
            for item in items:
                if type(item) is LinearExpression:
                    lines.append(item._expr)
                    store = item._lp_storage
                else:
                    lines.append(self._to_constraint_expr(item, "add_constraints"))
                    store = _store_of(item)
                if store is not None and store is not own and foreign is None:
                    foreign = item
            if foreign is not None:
                self._check_own(foreign, "add_constraints")
            # item after item: a relational type and at most the model's columns (fewer are grown); the store
            # walks the items and stops at one it would not take as a row, which is then checked here
            start = 0
            while True:
                bad, fault = self._lp_storage.prepare_rows(lines[start:] if start else lines)
                if bad == NO_INDEX:
                    break
                expr = lines[start + bad]
                self._check_row_ineq_type(expr)
                self._sync_var_count(expr)
                start += bad + 1
            count = len(lines)
        else:
            _build_error("Unknown type of constraints array: " + str(type(constraints)))
        if count == 0:
            log_w("The array of constraints is empty: nothing was added to the model")
            return []
        name_list = [] if names is None else self._build_names(names, count)
        first = self.get_constraint_count()
        done = self._lp_storage.add_rows_from_expressions(lines, name_list)
        last = self.get_constraint_count()
        if not done or last - first != count:
            self._refuse_partial(last - first, count)
        return list(range(first, last))

    def _sync_array_var_count(self, expr_array) -> None:
        columns = self.get_variable_count()
        count = int(expr_array.get_var_count())
        if count == columns:
            return
        if count > columns:
            _build_error("The array of constraints uses " + str(count) + " variables, but the model has only "
                         + str(columns) + " variables (columns)")
        expr_array.set_var_count(columns)

    @staticmethod
    def _build_names(names, count: int) -> List[str]:
        if names is None:
            return [""] * count
        if isinstance(names, str):
            names = lp_name(names, "constraint")
            return [names + "[" + str(i) + "]" for i in range(count)] if count > 1 else [names]
        out = [lp_name(n, "constraint") for n in names]
        if len(out) != count:
            _build_error("Constraint count (" + str(count) + ") != name count (" + str(len(out)) + ")")
        return out

    def add_range_constraint(self, expr, lower: _CoefType, upper: _CoefType, name: str = '') -> int:
        low = check_number(lower, "add_range_constraint(lower)")
        upp = check_number(upper, "add_range_constraint(upper)")
        if low > upp:
            _build_error("Lower bound (" + str(low) + ") > upper bound (" + str(upp) + ") for the range constraint <"
                         + str(name) + ">")
        engine = tsm.linear_expression(self._to_constraint_expr(expr, "add_range_constraint"))
        self._check_own(expr, "add_range_constraint")
        row = LinearExpression(engine)
        row.set_bounds(low, upp)
        return self.add_constraint(row, name)

    def add_range_constraints(self, constraints, lower, upper,
                              names: Union[str, Sequence[str], None] = None) -> List[int]:
        engine_array = to_lin_expr_array(constraints)
        if engine_array is None:
            _build_error("Unknown type of constraints array: " + str(type(constraints)) + " (add_range_constraints)")
        self._check_own(constraints, "add_range_constraints")
        wrapper = LinearExpressionArray(engine_array)
        count = wrapper.size
        lows = [check_number(v, "add_range_constraints(lower)") for v in to_value_list(lower, count, "lower bound")]
        upps = [check_number(v, "add_range_constraints(upper)") for v in to_value_list(upper, count, "upper bound")]
        rows = []
        for item, low, upp in zip(wrapper.to_list(), lows, upps):
            row = LinearExpression(tsm.linear_expression(item.lin_expr))
            row.set_bounds(low, upp)
            rows.append(row)
        return self.add_constraints(LinearExpressionArray.from_expressions(rows), names)

    def get_constraint_name(self, row_index: int) -> str:
        return self._lp_storage.get_row_name(check_index(row_index, "get_constraint_name()"))

    def get_constraint_names(self) -> List[str]:
        return [self._lp_storage.get_row_name(i) for i in range(self.get_constraint_count())]

    def get_constraint_bounds(self, row_index: int) -> Tuple[float, float]:
        index = check_index(row_index, "get_constraint_bounds()")
        return self._lp_storage.get_row_left_border(index), self._lp_storage.get_row_right_border(index)

    def set_constraint_bounds(self, row_index: int, lower: _CoefType, upper: _CoefType) -> bool:
        index = check_index(row_index, "set_constraint_bounds()")
        low = check_number(lower, "set_constraint_bounds(lower)")
        upp = check_number(upper, "set_constraint_bounds(upper)")
        return self._lp_storage.set_row_borders(index, low, upp)

    def set_constraint_rhs(self, row_index: int, rhs: _CoefType) -> bool:
        index = check_index(row_index, "set_constraint_rhs()")
        value = check_number(rhs, "set_constraint_rhs()")
        return self._lp_storage.set_row_rhs(index, value)

    def get_constraint_type(self, row_index: int) -> tsm.ineq_type:
        return self._lp_storage.get_ineq_type(check_index(row_index, "get_constraint_type()"))

    # objective

    def add_target(self, expr: Union[LinearExpression, QuadExpression], name: str = '') -> bool:
        if is_quad(expr):
            return self._add_quad_target(expr, name)
        engine = to_lin_expr(expr)
        if engine is None:
            _build_error("Unknown input data type " + str(type(expr)) + " for target (objective function)")
        self._check_own(expr, "add_target")
        if not engine.is_border_free():
            _build_error("The objective function must not have boundaries (it is not a constraint)")
        self._sync_var_count(engine)
        return self._lp_storage.add_objective_from_expression(engine, lp_name(name, "objective"))

    def _add_quad_target(self, expr, name: str) -> bool:
        engine = expr.quad_expr if isinstance(expr, QuadExpression) else expr
        self._check_own(expr, "add_target")
        if not engine.is_border_free():
            _build_error("The objective function must not have boundaries (it is not a constraint)")
        self._sync_var_count(engine)
        add_quad = getattr(self._lp_storage, "add_objective_from_quad_expression", None)
        if callable(add_quad):
            return bool(add_quad(engine, lp_name(name, "objective")))
        if not self._lp_storage.add_objective_from_expression(engine, lp_name(name, "objective")):
            log_w("Addition of objective coef from expression failed")
            return False
        self._lp_storage.init_objective_quad(self.get_variable_count())
        for row, col, value in get_quad_items(engine):
            self._lp_storage.set_objective_quad_item(row, col, value)
        return int(self._lp_storage.get_objective_quad_count()) != 0

    def set_objective(self, expr, maximize: Optional[bool] = None, name: str = '') -> bool:
        """set the objective function (and, optionally, the optimization direction)"""
        if maximize is not None:
            self.set_maximization(bool(maximize))
        return self.add_target(expr, name)

    def minimize(self, expr=None, name: str = '') -> bool:
        self.set_maximization(False)
        return True if expr is None else self.add_target(expr, name)

    def maximize(self, expr=None, name: str = '') -> bool:
        self.set_maximization(True)
        return True if expr is None else self.add_target(expr, name)

    def set_maximization(self, value: bool) -> None:
        self._lp_storage.set_maximization(bool(value))

    def get_maximization(self) -> bool:
        return self._lp_storage.get_maximization()

    @property
    def sense(self) -> str:
        return self._lp_storage.get_objective_sense_str()

    def get_objective_name(self) -> str:
        return self._lp_storage.get_objective_name()

    def set_objective_name(self, name: str) -> None:
        self._lp_storage.set_objective_name(lp_name(name, "objective"))

    def get_objective_offset(self) -> float:
        return self._lp_storage.get_objective_offset()

    def set_objective_offset(self, value: _CoefType) -> None:
        self._lp_storage.set_objective_offset(check_number(value, "set_objective_offset()"))

    def add_objective_offset(self, value: _CoefType) -> None:
        self._lp_storage.add_objective_offset(check_number(value, "add_objective_offset()"))

    def get_objective_coef(self, var_index: int) -> float:
        return self._lp_storage.get_objective_coef(check_index(var_index, "get_objective_coef()"))

    def add_objective_item(self, var_index: int, value: _CoefType) -> bool:
        index = check_index(var_index, "add_objective_item()")
        return self._lp_storage.add_objective_item(index, check_number(value, "add_objective_item()"))

    def is_objective_quadratic(self) -> bool:
        return self._lp_storage.is_objective_quadratic()

    def clear_objective_quad(self) -> None:
        self._lp_storage.clear_objective_quad()

    # parameters, solving and results

    def set_params(self, params: Dict[str, str]) -> bool:
        """solver parameters: {"linh.time_limit": "180", ...}"""
        texts = {str(k): str(v) for k, v in params.items()}
        ok = self._tesmir_manager.set_params(texts)
        if ok and _MODEL_FILE in texts:
            self._model_file = texts[_MODEL_FILE]
        return ok

    def save_config_file(self, config_file_name: str, show_param_help: bool = False) -> bool:
        return self._tesmir_manager.save_config_file(str(config_file_name), bool(show_param_help))

    def _apply_storage(self) -> None:
        self._tesmir_manager.use_witness_interpreter(True)
        self._tesmir_manager.set_input_lp_storage(self._lp_storage)

    def set_input_solution(self, solution: tsm.lp_solution) -> bool:
        """Warm start: seed a primal solution (full column vector x + objective) as the
        initial MIP incumbent. Consumed by the solver when linh.use_warm_start=true.
        Call after the model is fully built (all variables/constraints added), before solve().
        `solution` is a tsm.lp_solution whose x-size must equal the model's column count -
        e.g. the result of a previous LinearModel.get_linh_solution().
        The solution is carried through the lp_storage and restored into solver model input slot at load time.
        """
        return self._lp_storage.set_input_solution(solution)

    def solve(self) -> int:
        """build the model in the solver and run it. Result: feasible = 10, infeasible = 20, optimum = 30"""
        self._solution = None
        self._solution_x = None
        self._status = None
        self._tesmir_manager.set_witness_interpreter(self._interpreter)
        self._apply_storage()
        log_i("Model <" + str(self.get_name()) + "> building is complete: variables = "
              + str(self.get_variable_count()) + ", constraints = " + str(self.get_constraint_count())
              + ", non-zeros = " + str(self.get_nonzero_count()) + ". Start of solution.")
        before = self.__model_file_stamp()
        code = int(self._tesmir_manager.run())
        if self._model_file and self._algo_type == tsm.algorithm_type.linh \
                and self._tesmir_manager.has_run(self._algo_type) and self.__model_file_stamp() in (None, before):
            self.__model_file_missed()
        if code == -5:
            pass  # the run did not start: no algorithm's results belong to it
        elif not self._tesmir_manager.has_run(self._algo_type):
            # the code and the results would be another algorithm's
            name = self._algo_type.name
            log_w("The model's algorithm <" + name + "> did not run (is '" + name + ".algorithm_enable' on?): "
                  "no result of it")
            code = 0
        else:
            # the model's own algorithm answers, not the smallest status of all that ran
            code = int(self._tesmir_manager.run_status(self._algo_type))
            # this run's results, before another model runs on the same manager
            self._solution = self._tesmir_manager.get_lp_solution(self._algo_type)
            witness = self._tesmir_manager.get_witness_data(self._algo_type)
            self._status = witness.get_res_status() if witness else None
        self._result_code = code
        log_i("Solution finished. Result = " + str(code))
        return code

    def __model_file_stamp(self):
        try:
            status = os.stat(self._model_file)
        except (OSError, ValueError):
            return None
        return status.st_mtime_ns, status.st_ino, status.st_size

    def __model_file_missed(self) -> None:
        """Tells the caller that LINH wrote no model file: the writers refuse, in the log only, a name their
        format cannot carry (the CPLEX LP form takes no brackets, and every column here is named a[0])."""
        reason = (" (the LP form cannot carry the column names of a LinearModel, such as a[0]: name a .mps file)"
                  if self._model_file.lower().endswith(".lp") else " (the log says why)")
        message = ("Model <" + str(self.get_name()) + ">: " + _MODEL_FILE + " <" + self._model_file
                   + "> was not written" + reason)
        log_w(message)
        warnings.warn(message, RuntimeWarning, stacklevel=3)

    def stop(self) -> None:
        self._tesmir_manager.stop()

    def get_result_code(self) -> Optional[int]:
        """the code returned by the last solve(): feasible = 10, infeasible = 20, optimum = 30"""
        return self._result_code

    def is_solved(self) -> bool:
        return self.get_solution() is not None

    def get_solution(self):
        """the engine's tsm.lp_solution of the last run (None if there is no solution)"""
        return self._solution

    get_linh_solution = get_solution

    def get_witness_data(self):
        """the engine's tsm.witness_data of the last run (result status, optimum value, algorithm name)"""
        return self._tesmir_manager.get_witness_data(self._algo_type)

    def get_status(self):
        """result status of the last run (tsm.result_status) or None"""
        return self._status

    def get_solver_storage(self):
        """the input <tsm.lp_storage> of the solver itself (it may differ from the model storage)"""
        return self._tesmir_manager.get_lp_storage(self._algo_type)

    _no_solution = staticmethod(_no_solution)

    def get_solution_values(self) -> Optional[np.ndarray]:
        """all X values of the found solution (None if there is no solution)"""
        return self._results.get_solution_values()

    def get_solution_value(self, var_index: int) -> Optional[float]:
        """value of one variable (by column index) in the found solution"""
        return self._results.get_solution_value(var_index)

    def get_objective_value(self) -> Optional[float]:
        solution = self.get_solution()
        if solution is None:
            self._no_solution()
            return None
        return solution.get_objective_value()

    def get_result(self, var_name: str) -> Optional[np.ndarray]:
        """values of the variable block <var_name> in the found solution"""
        if self._solution is not None:
            values = self._interpreter.get_lp_var_values(str(var_name))
            if values:
                out = values.get_ndarray()
                # the block's own shape: the engine's array leaves out sizes of 1 after the first
                var = self.get_variable(var_name)
                if isinstance(var, VariableArray) and out.size == var.size:
                    return out.reshape(var.shape)
                # a single variable is an array of one value, not a 0-d array
                return out.reshape(1) if out.ndim == 0 else out
        var = self.get_variable(var_name)
        if isinstance(var, VariableArray):
            return var.get_values()
        if isinstance(var, Variable):
            value = var.get_value()
            return None if value is None else np.asarray([value])
        return None

    def get_results(self) -> Dict[str, np.ndarray]:
        """values of all created variable blocks in the found solution"""
        out = {}
        for name in self._variables:
            values = self.get_result(name)
            if values is not None:
                out[name] = values
        return out
