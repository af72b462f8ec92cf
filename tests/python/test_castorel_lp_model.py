"""LinearModel without solving: construction, variables and blocks, bounds and types, constraints, objective,
refusal texts, placeholder answers and the module frame."""
import inspect
import math

import numpy as np
import pytest

import norlet.tesmire as tsm

import castorel
from castorel import LinearExpression, LinearExpressionArray, LinearModel, QuadExpression, Variable, VariableArray
from castorel._exceptions import BuildError, FormulaError
from castorel.linear_parser import linear_model as lm_module

INF = math.inf
T = tsm.var_type
IT = tsm.ineq_type


@pytest.fixture
def manager():
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false"})
    yield m
    m.stop()


@pytest.fixture
def model(manager):
    return LinearModel(manager, "m", tsm.algorithm_type.vorn)


def test_construction_properties_and_counters(manager):
    empty = LinearModel(manager)
    assert repr(empty) == "LinearModel(name=, vars=0, rows=0, nonzeros=0, sense=min)"
    assert empty._algo_type == tsm.algorithm_type.linh
    model = LinearModel(manager, "prod", tsm.algorithm_type.vorn)
    assert model.storage is model.get_storage() is model.storage and model.manager is manager
    model.add_vars("x", (3,))
    model.maximize()
    assert repr(model) == "LinearModel(name=prod, vars=3, rows=0, nonzeros=0, sense=max)"
    assert model.is_empty() and not model.is_mip()
    model.set_name(5)
    assert model.name == "5"
    model.name = "a"
    assert model.get_name() == "a"
    with pytest.raises(TypeError):
        LinearModel(manager, 5)
    model.storage.create_variable_block("direct", [4], T.integer, 0.0, 1.0)
    assert (model.get_variable_count(), model.get_variable_block_count(), model.is_mip()) == (7, 2, True)
    d = model.get_variable("direct")
    assert isinstance(d, VariableArray) and d.shape == (4,) and d is not model.get_variable("direct")
    assert model.calc_variables_by_type_count(T.integer) == 4


def test_blocks_lookup_and_names(model):
    x = model.create_variable("x")
    y = model.create_variable("y", shape=(2, 3))
    s = model.add_vars("s", (3, 1))
    one = model.add_vars("o", [1])
    assert isinstance(x, Variable) and isinstance(one, Variable) and isinstance(y, VariableArray)
    assert model.get_variable("y") is y and model.get_variables() == {"x": x, "y": y, "s": s, "o": one}
    assert model.get_variable_block_names() == ["x", "y", "s", "o"]
    assert model.get_variable_names()[:3] == ["x[0]", "y[0,0]", "y[0,1]"]
    shapes = [LinearModel._block_shape(model.get_variable_block_info(i)) for i in range(4)]
    assert shapes == [(1,), (2, 3), (3,), (1,)]
    assert model.get_variable_block("y").shape == (2, 3)
    assert model.get_variable_block("y")._indexes_subset.dtype == np.uint64
    assert isinstance(model.get_variable_block(0), Variable)
    assert model.get_variable_index("y[1,2]") == 6 and model.get_variable_index("y") is None
    assert model.get_variable_name(99) == "invalid_column_name"
    assert model.get_variable_block_info("nope") is None and model.get_variable("nope") is None
    assert model.block_values_to_string("nope") == "<nope> : variable block is not found"
    assert model.block_values_to_string("y") == "y (2, 3) = <no solution>"
    assert model.get_all_block_values() == {} and model.get_results() == {}
    b = model.create_variable("b", vtype=T.binary, upper_bound=5)
    assert (b.type, b.lb, b.ub) == (T.binary, 0.0, 1.0)
    assert model.create_variable("l", lower_bound=[5]).lb == 5.0
    with pytest.raises(ValueError):
        model.create_variable("l2", lower_bound=[5, 6])
    assert model.expr_to_string(x) == "x[0]"
    assert model.expr_to_string(x + 2 * y[1, 2] <= 4) == "x[0] + 2*y[1,2] <= 4"
    assert model.expr_to_string(x * y[0, 0]) == "y[0,0]*x[0]"


def foreign(m):
    """five variables of a second model on the same manager: the same column numbers in another store"""
    return LinearModel(m.manager, "other").add_vars("b", (5,))


NAN_ROW = " holds NaN (in a coefficient, the constant or a bound)"
INF_TERM = ": the coefficients and the constant of an expression are finite"
OTHER_MODEL = "The expression uses variables of another model "

REFUSALS = [
    (lambda m, x: m.get_variable_by_index(5), IndexError, "[5] is not a valid variable index ( out of range [0, 5) )"),
    (lambda m, x: m.get_variable_by_index(1.0), TypeError,
     "An integer index is expected for get_variable_by_index(), got <float>"),
    (lambda m, x: m.get_variable_block_info(2), IndexError, "[2] is not a valid block index ( out of range [0, 2) )"),
    (lambda m, x: m.expr_to_string(3), BuildError, "Unknown type of constraint: <class 'int'> (expr_to_string)"),
    (lambda m, x: m.set_variable_bounds(-1, 0, 1), IndexError,
     "A non-negative index is expected for set_variable_bounds(), got -1"),
    (lambda m, x: m.set_variable_bounds(0, math.nan, 1), ValueError, "Value for set_variable_bounds(lower) is NaN"),
    (lambda m, x: m.set_lower_variable_bound(0, "x"), TypeError,
     "A float or integer number is expected for set_lower_variable_bound(), got <str>"),
    (lambda m, x: m.get_variable_type(2.0), TypeError, "An integer index is expected for get_variable_type(), got <float>"),
    (lambda m, x: m.add_constraint(x[0]), BuildError,
     "Constraint <x[0]> has no relational operator: use '==', '<=', '>=' or add_range_constraint()"),
    (lambda m, x: m.add_constraint(x[0] * x[1] <= 3), BuildError,
     "Quadratic constraints are not supported (add_constraint); the quadratic part is allowed for the objective "
     "function only"),
    (lambda m, x: m.add_constraint(5), BuildError, "Unknown type of constraint: <class 'int'> (add_constraint)"),
    (lambda m, x: m.add_constraint(LinearExpression.from_terms([5], [1.0], name="big") <= 1), BuildError,
     "Expression <big> uses 6 variables, but the model has only 5 variables (columns)"),
    (lambda m, x: m.add_constraints([x[0] <= 1, x[1] <= 1, x[2] <= 1], names=["a", "b"]), BuildError,
     "Constraint count (3) != name count (2)"),
    (lambda m, x: m.add_constraints([x[0] <= 1, x[1] <= 1, 5]), BuildError,
     "Unknown type of constraint: <class 'int'> (add_constraints)"),
    (lambda m, x: m.add_constraints(x[:4]), BuildError,
     "Only 0 of 4 constraints were added to the model: check the relational operator ('==', '<=', '>=') of every "
     "expression"),
    (lambda m, x: m.add_constraints(x[0] <= 1), BuildError,
     "Unknown type of constraints array: <class 'castorel.linear_parser.linear_expression.LinearExpression'>"),
    (lambda m, x: m.add_range_constraint(x[0] + x[1], 5, 1, name="r"), BuildError,
     "Lower bound (5.0) > upper bound (1.0) for the range constraint <r>"),
    (lambda m, x: m.add_range_constraints(x[:3], [0, 1], 5), ValueError,
     "lower bound: value count (2) != item count (3)"),
    (lambda m, x: m.add_range_constraints([x[0], x[1]], 0, 1), BuildError,
     "Unknown type of constraints array: <class 'list'> (add_range_constraints)"),
    (lambda m, x: m.add_range_constraints(x[:2], [0, 3], [1, 2]), FormulaError,
     "Lower bound (3.0) > upper bound (2.0) for LinearExpression <>"),
    (lambda m, x: m.get_constraint_type(-1), IndexError,
     "A non-negative index is expected for get_constraint_type(), got -1"),
    (lambda m, x: m.add_target("x"), BuildError, "Unknown input data type <class 'str'> for target (objective function)"),
    (lambda m, x: m.add_target(x[0] <= 5), BuildError,
     "The objective function must not have boundaries (it is not a constraint)"),
    (lambda m, x: m.get_objective_coef(-1), IndexError,
     "A non-negative index is expected for get_objective_coef(), got -1"),
    (lambda m, x: m.set_objective_offset(math.nan), ValueError, "Value for set_objective_offset() is NaN"),
    (lambda m, x: m.get_variable_block("nope") or m.get_variable_block(7), IndexError,
     "[7] is not a valid block index ( out of range [0, 2) )"),
    # an infinite factor or constant is refused where it enters, on every road
    (lambda m, x: m.add_constraint(x[0] * math.inf <= 5), ValueError, "Value for '*' is inf" + INF_TERM),
    (lambda m, x: m.add_range_constraint(x[0] * math.inf, 0, 1), ValueError, "Value for '*' is inf" + INF_TERM),
    (lambda m, x: m.add_constraints(x * math.inf <= 1), ValueError, "Value for '*' is inf" + INF_TERM),
    (lambda m, x: m.add_constraints(-math.inf * x <= 1), ValueError, "Value for '*' is -inf" + INF_TERM),
    (lambda m, x: m.add_constraints(x * np.array([1.0, math.inf, 2.0, 0.0, 1.0]) <= 1), ValueError,
     "Value for '*' is inf" + INF_TERM),
    (lambda m, x: m.add_constraints([x[0] <= 1, x[1] * math.inf <= 1]), ValueError, "Value for '*' is inf" + INF_TERM),
    (lambda m, x: m.add_constraints(LinearExpressionArray.from_expressions([x[0] <= 1,
                                                                            x[1] + math.inf - math.inf <= 2])),
     ValueError, "Value for '+' is inf" + INF_TERM),
    (lambda m, x: m.add_constraint(x.dot([1.0, math.inf, 0.0, 0.0, 0.0]) <= 1), ValueError,
     "A sequence for dot() contains inf" + INF_TERM),
    (lambda m, x: m.add_constraint((x * 2).dot([1.0, math.inf, 0.0, 0.0, 0.0]) <= 1), ValueError,
     "A sequence for dot() contains inf" + INF_TERM),
    (lambda m, x: m.add_constraint(LinearExpression.from_terms([0], [math.inf]) <= 1), ValueError,
     "A sequence for LinearExpression.from_terms(coefs) contains inf" + INF_TERM),
    (lambda m, x: m.minimize(x[0] * math.inf), ValueError, "Value for '*' is inf" + INF_TERM),
    (lambda m, x: m.minimize(x[0] / math.inf), ValueError, "Value for '/' is inf" + INF_TERM),
    (lambda m, x: m.minimize(x[0] * x[1] * math.inf), ValueError, "Value for '*' is inf" + INF_TERM),
    # another model's columns would be read as this model's
    (lambda m, x: m.add_constraint(foreign(m)[0] >= 3), BuildError, OTHER_MODEL + "(add_constraint)"),
    (lambda m, x: m.add_constraints(foreign(m) <= 1), BuildError, OTHER_MODEL + "(add_constraints)"),
    (lambda m, x: m.add_constraints([x[0] <= 1, foreign(m)[1] <= 1]), BuildError, OTHER_MODEL + "(add_constraints)"),
    (lambda m, x: m.add_range_constraint(foreign(m)[0], 0, 1), BuildError, OTHER_MODEL + "(add_range_constraint)"),
    (lambda m, x: m.add_range_constraints(foreign(m).reshape(5, 1).sum(axis=1), 0, 1), BuildError,
     OTHER_MODEL + "(add_range_constraints)"),
    (lambda m, x: m.minimize(foreign(m)[0] + 1), BuildError, OTHER_MODEL + "(add_target)"),
    (lambda m, x: m.minimize((lambda b: b.dot(b))(foreign(m))), BuildError, OTHER_MODEL + "(add_target)"),
    (lambda m, x: m.expr_to_string(foreign(m)[0] + 1), BuildError, OTHER_MODEL + "(expr_to_string)"),
]


@pytest.mark.parametrize("call,exc,text", REFUSALS, ids=[str(i) for i in range(len(REFUSALS))])
def test_refusals_leave_the_model_unchanged(model, call, exc, text):
    x = model.add_vars("x", (5,))
    if "block index" in text:
        model.add_var("y")
    before = (model.get_variable_count(), model.get_constraint_count(), model.get_nonzero_count())
    with pytest.raises(exc) as err:
        call(model, x)
    assert err.value.args == (text,)
    assert (model.get_variable_count(), model.get_constraint_count(), model.get_nonzero_count()) == before


def test_add_constraints_is_all_or_nothing(model):
    x = model.add_vars("x", (3,))
    mixed = LinearExpressionArray.from_expressions([x[0] <= 1, x[1].to_expr(), x[2] >= 0])
    with pytest.raises(BuildError, match="^Only 0 of 3 constraints were added"):
        model.add_constraints(mixed)
    assert model.get_constraint_count() == 0
    with pytest.raises(BuildError):
        model.add_constraints([x[0] <= 1, x[1] <= 2, x[2].to_expr()])
    assert model.get_constraint_count() == 0
    assert model.add_constraints([x[0] <= 1, x[1] <= 2], names="c") == [0, 1]
    assert model.get_constraint_names() == ["c[0]", "c[1]"]
    one = np.empty((1, 1), dtype=object)
    one[0, 0] = x[2] <= 1
    assert model.add_constraints(one, names="d") == [2]
    assert model.get_constraint_name(2) == "d"
    assert model.add_constraints([]) == [] and model.add_constraints([], names=["a"]) == []
    assert model.add_range_constraints(x, 0, 10) == [3, 4, 5]
    assert [model.get_constraint_bounds(i) for i in (3, 4, 5)] == [(0.0, 10.0)] * 3
    assert x.get_lower_bounds() == [0.0] * 3


def test_constraint_rows(model):
    x = model.add_vars("x", (3,))
    assert model.add_constraint(x[0] + x[1] <= 4) == 0 and model.get_constraint_name(0) == "row_0"
    assert model.add_constraint(x[0] == 1, name=7) == 1 and model.get_constraint_name(1) == "7"
    short = LinearExpression.from_terms([0], [1.0]) >= 0
    assert model.add_constraint(short, name="cap") == 2 and short.get_var_count() == 3
    assert model.add_range_constraint(x[2], 2, 2) == 3 and model.get_constraint_type(3) == IT.equality
    assert model.add_range_constraint(x[2], 0, INF) == 4 and model.get_constraint_type(4) == IT.greater_equal
    assert model.set_constraint_rhs(0, 7) and model.get_constraint_bounds(0) == (-INF, 7.0)
    assert model.set_constraint_rhs(1, 7) and model.get_constraint_bounds(1) == (7.0, 7.0)
    assert model.set_constraint_bounds(1, 1, 2) and model.get_constraint_type(1) == IT.equality
    n = model.get_constraint_count()
    assert model.get_constraint_type(n) == IT.unknown and model.get_constraint_bounds(n) == (-INF, INF)
    assert model.get_constraint_name(n) == "" and not model.set_constraint_rhs(n, 1)
    assert not model.set_constraint_bounds(n, 0, 1)


def test_variable_bounds_and_placeholders(model):
    model.add_vars("x", (3,))
    assert model.set_variable_bounds(0, 5, 1) and model.get_lower_variable_bound(0) == 5.0
    assert model.set_variable_bounds(0, -INF, INF) and model.get_upper_variable_bound(0) == INF
    assert model.set_variable_type(1, T.binary) and (model.get_lower_variable_bound(1),
                                                     model.get_upper_variable_bound(1)) == (0.0, 1.0)
    assert model.get_variable_type(np.int64(1)) == T.binary and model.get_variable_type(True) == T.binary
    assert not model.set_upper_variable_bound(3, 3)
    assert (model.get_lower_variable_bound(3), model.get_upper_variable_bound(3), model.get_variable_type(3)) == \
        (0.0, INF, T.floating)
    assert model.calc_variables_by_type_count(T.integer) == 0


def test_objective(model):
    x = model.add_vars("x", (3,))
    assert model.minimize() and model.sense == "min" and model.maximize() and model.sense == "max"
    assert model.minimize(x[0] + 2 * x[1] + 5)
    assert [model.get_objective_coef(i) for i in range(3)] == [1.0, 2.0, 0.0]
    assert model.get_objective_offset() == 5.0 and model.get_objective_name() == "target"
    model.minimize(x[2], name="cost")
    model.minimize(x[1])
    assert model.get_objective_name() == "cost" and model.get_objective_coef(0) == 1.0
    assert model.set_objective(x[0]) and model.sense == "min"
    model.set_objective(x[0], maximize=1)
    assert model.get_maximization()
    with pytest.raises(BuildError):
        model.minimize(x[0] <= 5)
    assert model.sense == "min"
    assert model.add_objective_item(2, 4.0) and model.get_objective_coef(2) == 4.0
    assert not model.add_objective_item(2, 0.0) and not model.add_objective_item(99, 1.0)
    assert model.get_objective_coef(99) == 0.0
    model.set_objective_offset(2)
    model.add_objective_offset(0.5)
    assert model.get_objective_offset() == 2.5
    q = 2 * x[0] * x[1] + 3 * x[1] * x[1]
    assert isinstance(q, QuadExpression) and model.minimize(q) and model.is_objective_quadratic()
    model.clear_objective_quad()
    assert not model.is_objective_quadratic()
    model.set_objective_name(7)
    assert model.get_objective_name() == "7"


def test_results_before_a_solve(model):
    model.add_vars("x", (2, 3))
    assert model.get_result_code() is None and model.get_solution_values() is None
    assert model.get_objective_value() is None and model.get_solution_value(0) is None
    assert not model.is_solved() and model.get_status() is None and model.get_result("x") is None
    assert model.solution_to_strings() == ["x (2, 3) = <no solution>"]
    with pytest.raises(AttributeError):
        model.set_params([("a", "b")])


def test_solution_accessors_after_a_solve(model):
    model.set_params({"vorn.algorithm_enable": "true"})
    x = model.add_vars("x", (2, 3), upper_bound=[1, 2, 3, 4, 1234.5, 6])
    model.add_constraint(x[0, 0] <= 10)
    model.maximize(x[0, 0] + x[0, 1] + x[0, 2] + x[1, 0] + x[1, 1] + x[1, 2])
    assert model.solve() == 30 and model.is_solved()
    values = model.get_solution_values()
    assert values is model.get_solution_values() and values.size == 6
    assert model.get_solution_value(True) == pytest.approx(2.0)
    with pytest.raises(IndexError, match=r"^\[6\] is out of the solution vector size \(6\)$"):
        model.get_solution_value(6)
    with pytest.raises(TypeError):
        model.get_solution_value(1.0)
    assert model.block_values_to_string("x", 2) == "x (2, 3) = 1, 2, 3, 4, 1.2e+03, 6"
    assert model.block_values_to_string(0) == "x (2, 3) = 1, 2, 3, 4, 1234.5, 6"
    block = model.get_block_values("x")
    assert block.shape == (2, 3) and np.shares_memory(block, values)
    assert list(model.get_all_block_values()) == ["x"]


def test_module_frame():
    assert lm_module.__doc__ is None and not hasattr(lm_module, "__all__")
    assert LinearModel.__doc__ == "An interface for initializing and solving a MILP problem with a quadratic " \
                                  "objective function"
    assert LinearModel.create_variables is LinearModel.create_variable
    assert LinearModel.get_linh_solution is LinearModel.get_solution
    sig = inspect.signature(LinearModel.create_variable)
    assert [p.default for p in list(sig.parameters.values())[2:]] == [T.floating, 0.0, INF, None, None, None, None]
    assert [p.default for p in list(inspect.signature(LinearModel.add_vars).parameters.values())[3:]] == \
        [T.floating, 0.0, INF]
    assert [p.default for p in list(inspect.signature(LinearModel.minimize).parameters.values())[1:]] == [None, '']
    assert inspect.signature(LinearModel.save_config_file).parameters["show_param_help"].default is False
    for name in ("sense", "storage", "manager"):
        prop = LinearModel.__dict__[name]
        assert isinstance(prop, property) and prop.fset is None
    assert LinearModel.__dict__["name"].fset is not None
    for name in ("_block_shape", "_to_constraint_expr", "_check_row_ineq_type", "_build_names"):
        assert isinstance(inspect.getattr_static(LinearModel, name), staticmethod), name
    assert LinearModel._build_names("c", 2) == ["c[0]", "c[1]"]
    assert lm_module._ROW_INEQ_TYPES == (IT.equality, IT.less_equal, IT.greater_equal)
    assert castorel.LinearModel is lm_module.LinearModel
    ann = LinearModel.create_variable.__annotations__
    assert (ann["name"], ann["shape"], ann["return"]) == ("str", "Optional[Sequence[int]]",
                                                          "Union[Variable, VariableArray]")
    assert LinearModel.get_constraint_bounds.__annotations__["return"] == "Tuple[float, float]"
    assert LinearModel.add_constraints.__doc__ == ("add all rows of the array (or of the sequence of expressions) "
                                                   "in one call to the solver")
    assert LinearModel.solve.__doc__ == ("build the model in the solver and run it. Result: feasible = 10, "
                                         "infeasible = 20, optimum = 30")
    assert LinearModel.set_params.__doc__ == 'solver parameters: {"linh.time_limit": "180", ...}'
    doc = LinearModel.create_variable.__doc__.split("\n")
    assert doc[0] == "create one variable (shape is None) or an array of variables." and doc[1] == ""
    assert all(line.startswith(" " * 12) and line[12] != " " for line in doc[2:5]) and doc[5] == " " * 8
    with pytest.raises(AttributeError):
        LinearModel.sense.__set__(object.__new__(LinearModel), "max")


@pytest.mark.parametrize("shape, columns", [((2, 3), 6), ([4], 4), ((np.int64(3),), 3), ((np.uint8(2), 2), 4),
                                            (np.array([2, 2]), 4), (range(1, 3), 2), ((1,), 1)])
def test_shapes_of_integers_make_their_columns(model, shape, columns):
    before = model.get_variable_count()
    model.add_vars("v", shape)
    assert model.get_variable_count() - before == columns


@pytest.mark.parametrize("shape", [(5 / 2,), (np.float64(3.9),), (3.0,), (2, 1.5), (True,), ("3",), (None,)])
def test_shapes_that_are_not_integers_are_refused_not_cut(model, shape):
    # int() would cut 2.5 to 2 columns and 3.9 to 3
    with pytest.raises(TypeError, match=r"^Shape .* of variable <v> holds <.*>, which is not an integer$"):
        model.add_vars("v", shape)
    assert model.get_variable_count() == 0 and model.get_variable_block_count() == 0


# The model's row methods take the rows and bounds they are given: a side that no value meets, a NaN or an
# infinite coefficient reaches the store, whose run then refuses the model (101).
ROW_ROADS = [
    ("list x >= inf", lambda m, x, y, X, r: m.add_constraints([x <= 3, x >= INF])),
    ("list x <= -inf", lambda m, x, y, X, r: m.add_constraints([x <= 3, x <= -INF])),
    ("list x + y >= inf", lambda m, x, y, X, r: m.add_constraints((x + y >= INF,))),
    ("list set_bounds(inf, inf)", lambda m, x, y, X, r: m.add_constraints([(x + 1 <= 5).set_bounds(INF, INF)])),
    ("array x >= inf", lambda m, x, y, X, r: m.add_constraints(LinearExpressionArray.from_expressions(
        [x <= 3, x >= INF]))),
    ("add_constraint x >= inf", lambda m, x, y, X, r: m.add_constraint(x >= INF)),
    ("add_range_constraint(inf, inf)", lambda m, x, y, X, r: m.add_range_constraint(x, INF, INF)),
    ("add_range_constraints(-inf, -inf)", lambda m, x, y, X, r: m.add_range_constraints(X, -INF, -INF)),
    ("set_constraint_bounds(inf, inf)", lambda m, x, y, X, r: m.set_constraint_bounds(r["=="], INF, INF)),
    ("set_constraint_bounds(-inf, -inf)", lambda m, x, y, X, r: m.set_constraint_bounds(r["<="], -INF, -INF)),
    ("set_constraint_bounds(inf, 5)", lambda m, x, y, X, r: m.set_constraint_bounds(r[">="], INF, 5)),
    ("set_constraint_rhs(==, inf)", lambda m, x, y, X, r: m.set_constraint_rhs(r["=="], INF)),
    ("set_constraint_rhs(==, -inf)", lambda m, x, y, X, r: m.set_constraint_rhs(r["=="], -INF)),
    ("set_constraint_rhs(>=, inf)", lambda m, x, y, X, r: m.set_constraint_rhs(r[">="], INF)),
    ("set_constraint_rhs(<=, -inf)", lambda m, x, y, X, r: m.set_constraint_rhs(r["<="], -INF)),
    ("an overflowing factor", lambda m, x, y, X, r: m.add_constraint(x / 1e-320 <= 1)),
    ("NaN row", lambda m, x, y, X, r: m.add_constraint(LinearExpression(_nan_row()))),
    # the rows after a NaN one are still brought to the model's columns
    ("list NaN row, short row", lambda m, x, y, X, r: m.add_constraints(
        [LinearExpression(_nan_row()), LinearExpression.from_terms([0], [1.0]) <= 1]) == [3, 4]),
    ("NaN objective", lambda m, x, y, X, r: m.maximize(LinearExpression(_nan_objective()))),
    ("matrix product with inf", lambda m, x, y, X, r: m.add_constraints(X @ np.array([[1.0], [math.inf]]) <= 1)),
]


def _nan_row():
    row = tsm.linear_expression.from_terms([0], [1.0], 4)
    row.set_ineq_type(IT.less_equal)
    row.set_borders(-INF, math.nan)
    return row


def _nan_objective():
    objective = tsm.linear_expression.from_terms([0, 1], [1.0, 1.0], 4)
    objective.set_var(0, math.nan)
    return objective


@pytest.mark.parametrize("algorithm", ["linh", "vorn"])
def test_rows_the_run_cannot_take_are_added_as_given(manager, algorithm):
    for label, act in ROW_ROADS:
        m, x, y, X, rows = _no_value_model(manager, algorithm)
        before = m.get_constraint_count()
        act(m, x, y, X, rows)
        assert m.get_constraint_count() >= before and m.solve() == 101, label


# Every road to a bound of a column refuses a side that no value meets and leaves the model as it was: it
# still solves.
NO_VALUE_ROADS = [
    ("set_lower_bound(inf)", lambda m, x, y, X, r: x.set_lower_bound(INF)),
    ("set_upper_bound(-inf)", lambda m, x, y, X, r: x.set_upper_bound(-INF)),
    ("set_bounds(inf, inf)", lambda m, x, y, X, r: x.set_bounds(INF, INF)),
    ("fix(inf)", lambda m, x, y, X, r: x.fix(INF)),
    ("fix(-inf)", lambda m, x, y, X, r: x.fix(-INF)),
    ("array set_lower_bound(inf)", lambda m, x, y, X, r: X.set_lower_bound(INF)),
    ("array set_bounds(-inf, -inf)", lambda m, x, y, X, r: X.set_bounds(-INF, -INF)),
    ("add_var(inf, inf)", lambda m, x, y, X, r: m.add_var("z", lower_bound=INF, upper_bound=INF)),
    ("add_vars(-inf, -inf)", lambda m, x, y, X, r: m.add_vars("Z", (2,), lower_bound=-INF, upper_bound=-INF)),
]


def _no_value_model(manager, algorithm):
    m = LinearModel(manager, "nv", getattr(tsm.algorithm_type, algorithm))
    m.set_params({algorithm + ".algorithm_enable": "true"})
    x, y = m.add_var("x", upper_bound=4.0), m.add_var("y", upper_bound=4.0)
    X = m.add_vars("X", (2,), upper_bound=1.0)
    rows = {"==": m.add_constraint(x + y == 3), "<=": m.add_constraint(x <= 2), ">=": m.add_constraint(y >= 1)}
    m.maximize(x + y + X[0] + X[1])
    return m, x, y, X, rows


def _model_state(m):
    return (m.get_constraint_count(), m.get_variable_count(), m.get_variable_block_names(),
            [m.get_constraint_bounds(i) for i in range(m.get_constraint_count())],
            [(m.get_lower_variable_bound(j), m.get_upper_variable_bound(j)) for j in range(m.get_variable_count())])


@pytest.mark.parametrize("algorithm", ["linh", "vorn"])
def test_every_road_to_a_row_or_bound_refuses_a_side_no_value_meets(manager, algorithm):
    for label, act in NO_VALUE_ROADS:
        m, x, y, X, rows = _no_value_model(manager, algorithm)
        before = _model_state(m)
        with pytest.raises(ValueError, match="holds for no value|takes no value"):
            act(m, x, y, X, rows)
        assert _model_state(m) == before, label
        assert m.solve() == 30 and m.get_objective_value() == pytest.approx(5.0), label
    # the open sides stay allowed
    m, x, y, X, rows = _no_value_model(manager, algorithm)
    assert m.set_constraint_rhs(rows["<="], INF) and m.get_constraint_bounds(rows["<="]) == (-INF, INF)
    assert m.set_constraint_rhs(rows[">="], -INF) and m.get_constraint_bounds(rows[">="]) == (-INF, INF)
    assert m.set_constraint_bounds(rows["=="], -INF, 3) and x.set_lower_bound(-INF) and x.fix(1.0)
    assert m.solve() == 30 and m.get_objective_value() == pytest.approx(5.0)
