"""Variable and VariableArray: creation, wrapping, shapes, names, bounds and types, views and values."""
import inspect
import math

import numpy as np
import pytest

import norlet.tesmire as tsm

from castorel import LinearExpression, LinearExpressionArray, LinearModel, Variable, VariableArray, quicksum
from castorel._exceptions import FormulaError, VariableError
from castorel.linear_parser import lp_variable

INF = math.inf
T = tsm.var_type


@pytest.fixture
def model():
    m = tsm.manager()
    assert m.init({"c": "(no)", "log_console_enable": "false"})
    yield LinearModel(m, "v", tsm.algorithm_type.vorn)
    m.stop()


def test_single_variable_creation_and_queries(model):
    model.add_var("pad")
    x = model.add_var("x")
    assert isinstance(x, Variable)
    assert (x.get_index(), x.index, x.get_var_block_index()) == (1, 1, 1)
    assert (x.get_name(), x.name, x.get_block_name()) == ("x[0]", "x[0]", "x")
    assert (x.type, x.lb, x.ub, len(x), x.get_var_count(), bool(x)) == (T.floating, 0.0, INF, 1, 1, True)
    assert x._get_all_var_indexes() == [1]
    assert repr(x) == "Variable(name=x[0], index=1, type=var_type.floating, [0.0, inf])"
    e = x.to_expr()
    assert isinstance(e, LinearExpression) and e.get_var_count() == 2 and e.lin_terms() == [(1, 1.0)]
    assert e.get_name() == "x[0]"
    assert hash(x) != hash(model.get_variable_by_index(1))


@pytest.mark.parametrize("make,exc,text", [
    (lambda m: m.add_var(""), VariableError, "Variable name is empty"),
    (lambda m: m.add_var("x", lower_bound=5, upper_bound=2), VariableError,
     "Lower bound (5.0) > upper bound (2.0) for variable <x>"),
    (lambda m: m.add_var("x", lower_bound="a"), TypeError,
     "A float or integer number is expected for create_variable(lower_bound), got <str>"),
    (lambda m: m.add_var("x", upper_bound=math.nan), ValueError, "Value for create_variable(upper_bound) is NaN"),
    (lambda m: m.add_vars("x", []), VariableError, "Invalid shape [] for variable array <x>"),
    (lambda m: m.add_vars("x", (2, 0)), VariableError, "Invalid shape [2, 0] for variable array <x>"),
    (lambda m: m.add_vars("x", [2] * 10), VariableError,
     "Invalid shape [2, 2, 2, 2, 2, 2, 2, 2, 2, 2] for variable array <x>"),
    (lambda m: m.add_vars("x", [1] * 10), VariableError,
     "Invalid shape [1, 1, 1, 1, 1, 1, 1, 1, 1, 1] for variable array <x>"),
    (lambda m: m.add_vars("x", (3,), lower_bound=[0, 1]), ValueError,
     "<x> lower_bound: value count (2) != item count (3)"),
    (lambda m: m.add_vars("x", (3,), lower_bound=[0, 4, 0], upper_bound=3), VariableError,
     "Lower bound (4.0) > upper bound (3.0) for variable <x> item [1]"),
    (lambda m: m.add_vars("x", (3,), variable_type=[T.floating, T.integer, 5]), TypeError,
     "A variable type is expected for <x> variable_type, got <int>"),
    (lambda m: m.add_vars("x", (2,), variable_type="integer"), TypeError,
     "A variable type is expected for <x> variable_type, got <str>"),
    (lambda m: m.add_var(bytearray(b"y"), upper_bound=2.0), TypeError, "A variable name is a str, got <bytearray>"),
    (lambda m: m.add_vars(b"y", (2,)), TypeError, "A variable name is a str, got <bytes>"),
    (lambda m: m.add_var(7), TypeError, "A variable name is a str, got <int>"),
    (lambda m: m.add_var("x", lower_bound=INF, upper_bound=INF), ValueError,
     "A variable with the lower bound inf takes no value (variable <x>): an infinite bound can only leave a side "
     "open (lower -inf, upper inf)"),
    (lambda m: m.add_var("x", lower_bound=-INF, upper_bound=-INF), ValueError,
     "A variable with the upper bound -inf takes no value (variable <x>): an infinite bound can only leave a side "
     "open (lower -inf, upper inf)"),
    (lambda m: m.add_vars("x", (2,), lower_bound=[0, INF], upper_bound=INF), ValueError,
     "A variable with the lower bound inf takes no value (variable <x> item [1]): an infinite bound can only leave "
     "a side open (lower -inf, upper inf)"),
    (lambda m: m.add_vars("big", (10 ** 10,)), MemoryError,
     "Variable array <big> of shape [10000000000] (10000000000 items) does not fit in the memory left"),
    (lambda m: m.add_vars("big", (10 ** 6, 10 ** 6), lower_bound=-1.0), MemoryError,
     "Variable array <big> of shape [1000000, 1000000] (1000000000000 items) does not fit in the memory left"),
])
def test_refused_creation_adds_no_block(model, make, exc, text):
    with pytest.raises(exc) as err:
        make(model)
    assert err.value.args == (text,)
    assert model.get_variable_block_count() == 0 and model.get_variable_count() == 0
    assert model.get_variables() == {}


def test_existing_name_is_refused(model):
    model.add_vars("x", (2,))
    with pytest.raises(VariableError, match=r"^Variable with name <x> already exists in the model$"):
        model.add_var("x")


def test_wrap_checks_the_column():
    s = tsm.lp_storage()
    s.create_variable_block("x", [3], T.floating, 0.0, 1.0)
    for col in (3, -1):
        with pytest.raises(IndexError) as err:
            Variable(s)._wrap(0, col)
        assert err.value.args == ("[%d] is not valid index ( out of range [0, 3) )" % col,)
    v = Variable(s)
    v._wrap(np.int64(0), 2.7)
    assert (v.get_index(), type(v.get_index())) == (2, int)


def test_variable_bounds_types_and_setters(model):
    x = model.add_var("x", upper_bound=10)
    assert (x.is_continuous(), x.is_integer(), x.is_binary()) == (True, False, False)
    assert x.set_binary() and (x.lb, x.ub) == (0.0, 10.0) and x.is_binary() and x.is_integer()
    assert x.set_type(T.binary) and (x.lb, x.ub) == (0.0, 1.0)
    x.set_semi_int()
    assert x.is_integer()
    x.set_semi()
    assert x.is_continuous()
    assert x.fix(3) and (x.lb, x.ub) == (3.0, 3.0)
    assert x.set_free() and (x.lb, x.ub) == (-INF, INF) and x.type == T.semi
    x.lb = 4
    assert x.lower_bound() == 4.0
    assert x.set_lower_bound(7) and x.set_upper_bound(5) and (x.lb, x.ub) == (7.0, 5.0)
    with pytest.raises(VariableError, match=r"^Lower bound \(7\.0\) > upper bound \(5\.0\) for variable <x\[0\]>$"):
        x.set_bounds(7, 5)
    with pytest.raises(TypeError, match="set_lower_bound\\(\\), got <str>"):
        x.lb = "4"
    with pytest.raises(ValueError, match="^Value for set_upper_bound\\(\\) is NaN$"):
        x.ub = math.nan
    assert x.set_positive() and (x.lb, x.ub) == (0.0, INF)
    assert x.set_negative() and (x.lb, x.ub) == (-INF, 0.0)


def test_variable_operators_and_chained_comparison(model):
    x, y = model.add_var("x"), model.add_var("y")
    assert (x + 1).lin_terms() == (1 + x).lin_terms() == [(0, 1.0)]
    assert (1 - x).lin_terms() == [(0, -1.0)] and (1 - x).get_constant() == 1.0
    assert (2 * x).lin_terms() == (x * 2).lin_terms() == [(0, 2.0)]
    assert (x / 2).lin_terms() == [(0, 0.5)]
    assert type(x * y).__name__ == "QuadExpression"
    c = x <= 3
    assert c.get_ineq_type() == tsm.ineq_type.less_equal and (x.lb, x.ub) == (0.0, INF)
    assert (x == y).get_ineq_type() == tsm.ineq_type.equality
    with pytest.raises(FormulaError):
        x != 3
    with pytest.raises(TypeError):
        x < 3
    with pytest.raises(TypeError):
        2 / x
    with pytest.raises(FormulaError, match="add_range_constraint"):
        0 <= x <= 5
    # y <= x <= 5 would keep x <= 5 alone; neither variable changes
    for chain in (lambda: y <= x <= 5, lambda: x + 1 <= y <= 5, lambda: y >= x >= 0):
        with pytest.raises(FormulaError, match="^A comparison of two expressions has no truth value"):
            chain()
    assert (x.lb, x.ub, y.lb, y.ub) == (0.0, INF, 0.0, INF)


def test_expressions_of_two_models_do_not_mix(model):
    # column 0 of one model is not column 0 of the other
    other = LinearModel(model.manager, "other")
    a, xa = model.add_var("a"), model.add_vars("xa", (3,))
    b, xb = other.add_var("b"), other.add_vars("xb", (3,))
    mixes = [("add", lambda: a + b), ("sub", lambda: (a + 1) - b), ("mul", lambda: a * b), ("<=", lambda: a <= b),
             ("==", lambda: b == a), ("iadd", lambda: _added_in_place(a + 1, b)), ("add", lambda: a * a + b),
             ("quicksum", lambda: quicksum([a, 1, b])), ("__add__", lambda: xa + xb), ("__add__", lambda: xa + b),
             ("__le__", lambda: xa <= xb), ("__sub__", lambda: xa - [b, 1, 2]), ("dot", lambda: xa.dot(xb)),
             ("dot", lambda: xa.to_expr_array().dot(xb)),
             ("LinearExpressionArray()", lambda: LinearExpressionArray([a, b]))]
    for op, mix in mixes:
        with pytest.raises(FormulaError) as err:
            mix()
        assert str(err.value) == "Operation ('" + op + "') with expressions of two different models is not allowed."
    # an expression without a model joins either; the results keep theirs
    free = LinearExpression.from_terms([0], [2.0])
    assert model.add_constraint(a + free <= 3) == 0 and other.add_constraint(free + b >= 1) == 0
    assert model.add_constraints(xa.to_expr_array() + free <= 1) == [1, 2, 3]
    assert model.add_constraint(quicksum([xa.sum(), free, a]) == 2) == 4
    assert model.get_constraint_count() == 5 and other.get_constraint_count() == 1


def _added_in_place(e, other):
    e += other
    return e


def test_expressions_are_not_read_as_numbers(model):
    # numpy would read an expression's length and items as numbers and make a model of nonsense
    x = model.add_vars("x", (3,))
    rows, e = x.to_expr_array(), x[0] + 1
    for label, call in [("dot(expression array)", lambda: x.dot(rows)), ("dot(expressions)", lambda: x.dot([e, e, e])),
                        ("dot(variable)", lambda: x.dot(x[0])), ("@ expression array", lambda: x @ rows),
                        ("array dot(expressions)", lambda: rows.dot([1, e, 2])),
                        ("array dot(list of rows)", lambda: rows.dot(rows.to_list()))]:
        with pytest.raises(TypeError, match="^A sequence of numbers is expected for dot\\(\\): "):
            call()
    for label, call in [("matmul(expression array)", lambda: x.matmul(rows)), ("@ expression", lambda: x @ e),
                        ("@ variables", lambda: x @ [x[0], x[1], x[2]]),
                        ("array @ expressions", lambda: rows @ [e, e, e]),
                        ("expressions @ array", lambda: [e, e, e] @ rows),
                        ("array matmul(variables)", lambda: rows.matmul(x)),
                        ("numpy", lambda: np.asarray(e)), ("numpy list", lambda: np.array([x[1], 1.0]))]:
        with pytest.raises(TypeError, match="is not a number"):
            call()
    assert isinstance(x @ x, type(e * e)) and (2.0 * x[0]).lin_terms() == [(0, 2.0)]


def test_array_shape_names_bounds_and_block_info(model):
    model.add_var("pad")
    va = model.add_vars("x", (2, 3), lower_bound=[0, 1, 2, 3, 4, 5])
    s = 1
    assert isinstance(va, VariableArray)
    assert (va.shape, va.ndim, len(va), va.size, va.get_var_count(), va.get_block_shape()) == ((2, 3), 2, 2, 6, 6,
                                                                                                (2, 3))
    assert va.get_indexes() == list(range(s, s + 6))
    assert va.get_names() == ["x[%d,%d]" % (i, j) for i in range(2) for j in range(3)]
    assert (va.name, va.type, va.lb, va.ub) == ("x", T.floating, 0.0, INF)
    assert va.get_lower_bounds() == [0.0, 1.0, 2.0, 3.0, 4.0, 5.0]
    assert va.T.get_indexes() == [s, s + 3, s + 1, s + 4, s + 2, s + 5]
    assert va[1].get_block_shape() == (2, 3) and va[1].get_indexes() == [s + 3, s + 4, s + 5]
    b = model.add_vars("b", (3,), variable_type=T.binary, upper_bound=10)
    assert (b.lb, b.ub, b.type) == (0.0, 1.0, T.binary)
    assert model.add_vars("f", (4, 1, 3)).get_block_shape() == (4, 3)
    with pytest.raises(AttributeError):
        va.lb = 1
    te = va.to_expr_array()
    assert te.shape == (2, 3) and te.get_var_count() == model.get_variable_count()


def test_array_with_inner_size_one_keeps_the_user_shape(model):
    z = model.add_vars("z", (2, 1, 3))
    assert z.shape == (2, 1, 3)
    v = z[1, 0, 2]
    assert isinstance(v, Variable) and v.get_index() == 5 and v.get_name() == "z[1,2]"
    assert model.get_variable_block("z").shape == (2, 3)
    assert model.get_variable_names()[-1] == "z[1,2]"


def test_bulk_setters_and_views_share_the_store(model):
    va = model.add_vars("x", (2, 3))
    assert va.set_bounds(3, 3) and va.get_lower_bounds() == [3.0] * 6
    with pytest.raises(VariableError, match=r"^Lower bound \(5\.0\) > upper bound \(2\.0\) for variable array <x>$"):
        va.set_bounds(5, 2)
    assert va.get_upper_bounds() == [3.0] * 6
    assert va[:, 1:].set_free()
    assert va.get_lower_bounds() == [3.0, -INF, -INF, 3.0, -INF, -INF]
    v = va[1, 2]
    assert v.get_index() == va._bshift + 5
    v.set_upper_bound(9)
    assert va.get_upper_bounds()[5] == 9.0 and va[1][2].ub == 9.0
    assert va.set_type(T.binary) and va.get_lower_bounds() == [0.0] * 6
    assert va.set_integer() and all(w.is_integer() for w in va.tolist())
    assert va.set_continuous() and va.get_type() == T.floating
    empty = va[0:0]
    assert empty.size == 0 and empty.set_lower_bound(1) and bool(empty)
    with pytest.raises(VariableError):
        empty.set_bounds(5, 2)
    assert va.set_upper_bound(2) and va.set_lower_bound(5) and va.get_upper_bounds() == [2.0] * 6


def test_indexing_iteration_and_reshaping(model):
    va = model.add_vars("x", (2, 3))
    assert isinstance(va[1], VariableArray) and va[1].shape == (3,)
    assert va[1, 2].get_index() == va[1][2].get_index() == va[-1, -1].get_index() == 5
    assert va[:, 0].shape == (2,) and va[0:1].shape == (1, 3)
    with pytest.raises(IndexError):
        va[5]
    rows = list(va)
    assert len(rows) == 2 and all(isinstance(r, VariableArray) for r in rows)
    assert [w.get_index() for w in va.tolist()] == list(range(6))
    for shape in ((3, 2), ((3, 2),), ([3, 2],)):
        assert va.reshape(*shape).shape == (3, 2)
    assert va.reshape(-1).shape == (6,)
    with pytest.raises(ValueError):
        va.reshape(4, 2)
    for t in (va.T, va.transpose(), va.transpose(1, 0), va.transpose((1, 0))):
        assert t.shape == (3, 2)
    assert [w.get_index() for w in va.T.tolist()] == [0, 3, 1, 4, 2, 5]
    assert va.ravel().get_indexes() == va.flatten().get_indexes() == list(range(6))
    one = model.add_vars("y", (3,))
    assert isinstance(one[0], Variable) and one[0:1].shape == (1,)
    assert one[[2, 0]].get_indexes() == [8, 6]
    assert one[np.array([True, False, True])].shape == (2,)


def test_single_variables_of_an_array_are_wrapped_over_columns_the_store_has():
    # an array kept over a store that has since lost its columns hands out no variable on a missing column
    s = tsm.lp_storage()
    va = VariableArray(s)
    va._create("x", [2, 3])
    s.reset_data()
    for label, call in [("key", lambda: va[1, 2]), ("row item", lambda: va[0][1]), ("tolist", va.tolist),
                        ("iteration", lambda: list(va.ravel()))]:
        with pytest.raises(IndexError) as err:
            call()
        assert err.value.args[0].endswith("] is not valid index ( out of range [0, 0) )"), label


def test_values_after_a_solve(model):
    model.set_params({"vorn.algorithm_enable": "true"})
    va = model.add_vars("x", (2, 3), upper_bound=[1, 2, 3, 4, 5, 6])
    assert va.get_values() is None
    model.maximize(va[0, 0] + va[0, 1] + va[0, 2] + va[1, 0] + va[1, 1] + va[1, 2])
    model.add_constraint(va[0, 0] <= 10)
    assert model.solve() == 30
    want = np.arange(1.0, 7.0).reshape(2, 3)
    np.testing.assert_allclose(va.get_values(), want)
    np.testing.assert_allclose(va[1].get_values(), want[1])
    np.testing.assert_allclose(va.T.values, want.T)
    assert va[1, 2].value == pytest.approx(6.0)
    lone = VariableArray(model.storage)
    lone._wrap(0, np.arange(2, dtype=np.uint64))
    assert lone.get_values() is None


def test_unbound_wrappers_refuse_queries(model):
    model.add_var("x")
    calls = [lambda: Variable(model.storage).get_name(), lambda: Variable(model.storage).lb,
             lambda: Variable(model.storage).set_upper_bound(1), lambda: Variable(model.storage) + 1,
             lambda: Variable(model.storage) <= 1, lambda: Variable(model.storage).get_block_name(),
             lambda: VariableArray(model.storage).get_name(), lambda: VariableArray(model.storage).lb,
             lambda: VariableArray(model.storage).get_block_shape(),
             lambda: VariableArray(model.storage).set_lower_bound(1),
             lambda: VariableArray(model.storage).to_expr_array(), lambda: VariableArray(model.storage)[0]]
    for call in calls:
        with pytest.raises(VariableError) as err:
            call()
        assert err.value.args == ("Variable is not bound to a column of the model",)
    assert model.storage.get_lower_var_bound(0) == 0.0
    assert Variable(model.storage).get_index() == -1 and VariableArray(model.storage).shape == (0,)


def test_module_frame():
    assert lp_variable.__doc__ is None and not hasattr(lp_variable, "__all__")
    assert Variable.__doc__ == ("One task variable (one column {x} of the LP problem).\n\n"
                                "    Variable is the owner of data (variable_block) - _create()\n"
                                "    or the wrapper of data - _wrap()")
    assert VariableArray.__doc__.startswith("Array of task variables (a group of columns {x} with a common "
                                            "variable block).\n\n")
    assert Variable.__radd__ is Variable.__add__ and Variable.__rmul__ is Variable.__mul__
    assert VariableArray.flatten is VariableArray.ravel and VariableArray.__array_ufunc__ is None
    assert Variable.__hash__ is object.__hash__ and VariableArray.__hash__ is object.__hash__
    for cls, props in ((Variable, ("index", "name", "type", "value")),
                       (VariableArray, ("shape", "ndim", "size", "name", "type", "lb", "ub", "T", "values"))):
        for p in props:
            assert isinstance(inspect.getattr_static(cls, p), property) and cls.__dict__[p].fset is None, p
    assert Variable.lb.fset is not None and Variable.ub.fset is not None
    for name in ("__lt__", "__gt__", "__matmul__", "__iter__", "__getitem__", "__rtruediv__"):
        assert name not in Variable.__dict__
    for name in ("__setitem__", "__contains__", "__lt__", "__gt__"):
        assert name not in VariableArray.__dict__
    assert inspect.signature(Variable._create).parameters["upper_bound"].default == math.inf
    assert Variable.get_value.__doc__ == "value of the variable in the found solution (None if there is no solution)"
    assert VariableArray.tolist.__doc__ == "flat list of Variable wrappers"
    assert VariableArray.get_values.__annotations__["return"] == "Optional[np.ndarray]"
    # the operators in class order, those that hand on to the expression form annotated with its class
    members = [m for m in VariableArray.__dict__ if m.startswith("__") and m.endswith("__")]
    operators = ["__pos__", "__neg__", "__add__", "__radd__", "__sub__", "__rsub__", "__mul__", "__rmul__",
                 "__truediv__", "__matmul__", "__rmatmul__", "__eq__", "__le__", "__ge__", "__ne__", "__repr__"]
    assert [m for m in members if m in operators] == operators
    for name in operators:
        want = {} if name in ("__matmul__", "__rmatmul__", "__ne__") else \
            {"return": "str" if name == "__repr__" else "LinearExpressionArray"}
        assert VariableArray.__dict__[name].__annotations__ == want, name
