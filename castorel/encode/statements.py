"""Checks a statement's expression text before a model takes it: only the
shapes the expression classes write (calls of the namespace's functions and
of declared variables, their conversion methods, ints, the arithmetic and
Boolean operators, lists and comprehensions over int ranges) may appear,
every element reference has as many indexes as its variable has dimensions,
and every value an index takes lies inside its dimension."""
import ast
import itertools
import operator
import typing as tp

from .indexes import INDEX_OPERATORS, INDEX_SIGNS, index_expression_error
from ..core.cst_logger import *
from ..core.texts import is_name

# functions of the formula namespace that a text may call, and the other names it may use
_CALLABLE = frozenset({"Sum", "FormulaPB"})
_VALUES = frozenset({"bx", "pb", "manager"})
_ATTRIBUTES = frozenset({"to_bx", "to_pb", "to_maxsat", "and_s", "or_s", "xor_s", "eq_s", "impl_s", "ite_s", "one",
                         "zero", "Comparator_type", "LEQ", "GEQ", "BOTH"})
_OPERATORS = INDEX_OPERATORS + (ast.Pow,)
_SIGNS = INDEX_SIGNS + (ast.Invert,)
_APPLY = {ast.Add: operator.add, ast.Sub: operator.sub, ast.Mult: operator.mul}


class Dims(tp.NamedTuple):
    names: tp.Sequence[str]
    sizes: tp.Sequence[int]


def _fail(exception, message: str):
    log_e(message)
    raise exception(message)


def _int_constant(node: ast.AST) -> tp.Optional[int]:
    sign = 1
    while isinstance(node, ast.UnaryOp) and isinstance(node.op, INDEX_SIGNS):
        sign = -sign if isinstance(node.op, ast.USub) else sign
        node = node.operand
    if isinstance(node, ast.Constant) and type(node.value) is int:
        return sign * node.value
    return None


def _loop_values(node: ast.AST):
    """The values of a comprehension loop: range(<ints>) or a list or tuple of ints; None otherwise."""
    if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id == "range" \
            and not node.keywords and 1 <= len(node.args) <= 3:
        bounds = [_int_constant(a) for a in node.args]
        if all(b is not None for b in bounds) and (len(bounds) < 3 or bounds[2] != 0):
            return range(*bounds)
    if isinstance(node, (ast.List, ast.Tuple)):
        values = [_int_constant(e) for e in node.elts]
        if all(v is not None for v in values):
            return values
    return None


def _extremes(values) -> tp.Optional[tp.Tuple[int, int]]:
    if len(values) == 0:
        return None
    if isinstance(values, range):
        first, last = values[0], values[-1]
        return (first, last) if first <= last else (last, first)
    return min(values), max(values)


def _fold(node: ast.AST, leaf, apply):
    """Post-order evaluation of index arithmetic without recursion."""
    stack, out = [(node, False)], []
    while stack:
        n, done = stack.pop()
        if isinstance(n, ast.BinOp):
            if done:
                right = out.pop()
                out.append(apply(n.op, out.pop(), right))
            else:
                stack.extend(((n, True), (n.right, False), (n.left, False)))
        elif isinstance(n, ast.UnaryOp):
            if done:
                out.append(apply(n.op, out.pop(), None))
            else:
                stack.extend(((n, True), (n.operand, False)))
        else:
            out.append(leaf(n))
    return out[0]


def _interval(op, a, b):
    if isinstance(op, ast.USub):
        return -a[1], -a[0]
    if isinstance(op, ast.UAdd):
        return a
    if isinstance(op, ast.Add):
        return a[0] + b[0], a[1] + b[1]
    if isinstance(op, ast.Sub):
        return a[0] - b[1], a[1] - b[0]
    products = [p * q for p in a for q in b]
    return min(products), max(products)


def _value(op, a, b):
    if isinstance(op, ast.USub):
        return -a
    if isinstance(op, ast.UAdd):
        return a
    return _APPLY[type(op)](a, b)


def _index_range(node: ast.AST, scope: tp.Mapping[str, tp.Any]) -> tp.Optional[tp.Tuple[int, int]]:
    """Smallest and largest value of an index over the values of its counters; None when it takes none."""
    names = [n.id for n in ast.walk(node) if isinstance(n, ast.Name)]
    extremes = {}
    for name in set(names):
        found = _extremes(scope[name])
        if found is None:
            return None
        extremes[name] = found
    if len(names) == len(extremes):
        # each counter appears once: the index is linear in each, its extremes lie on the corners
        return _fold(node, lambda n: extremes[n.id] if isinstance(n, ast.Name) else (n.value, n.value), _interval)
    distinct = sorted(extremes)
    lo = hi = None
    for combination in itertools.product(*(scope[name] for name in distinct)):
        bound = dict(zip(distinct, combination))
        v = _fold(node, lambda n: bound[n.id] if isinstance(n, ast.Name) else n.value, _value)
        lo = v if lo is None or v < lo else lo
        hi = v if hi is None or v > hi else hi
    return lo, hi


class _Checker:
    def __init__(self, text: str, variables: tp.Mapping[str, Dims], indexes, foralls: tp.Mapping[str, tp.Any]):
        self.text = text
        self.variables = variables
        self.indexes = indexes
        self.foralls = foralls

    def refuse(self, what: str):
        _fail(ValueError, "Statement <" + self.text + "> holds " + what + ", which no expression of the model writes")

    def unbound(self, name: str, node: ast.AST):
        if name in self.indexes:
            _fail(ValueError, "Index " + name + " of " + ast.unparse(node) + " takes no values: name it as a for-all"
                  " keyword of the statement (" + name + "=range(...))")
        _fail(NameError, "name '" + name + "' is not defined")

    def element(self, node: ast.Call, scope) -> None:
        name = node.func.id
        dims = self.variables[name]
        if node.keywords or len(node.args) != len(dims.sizes):
            _fail(IndexError, "Element " + ast.unparse(node) + " of variable " + name + " takes "
                  + str(len(dims.sizes)) + " indexes, not " + str(len(node.args)))
        for arg, dim, size in zip(node.args, dims.names, dims.sizes):
            problem = index_expression_error(arg)
            if problem is not None or isinstance(arg, ast.Starred):
                self.refuse("the index " + ast.unparse(arg) + " of " + ast.unparse(node))
            for n in ast.walk(arg):
                if isinstance(n, ast.Name) and n.id not in scope:
                    self.unbound(n.id, node)
            found = _index_range(arg, scope)
            if found is not None and (found[0] < 0 or found[1] >= size):
                bad = found[0] if found[0] < 0 else found[1]
                _fail(IndexError, "Index " + str(bad) + " is out of range for dimension '" + str(dim) + "' of size "
                      + str(size) + " of variable " + name + " (element " + ast.unparse(node) + ")")

    def run(self, tree: ast.Expression) -> None:
        stack = [(tree.body, dict(self.foralls))]
        while stack:
            node, scope = stack.pop()
            if isinstance(node, ast.Call):
                func = node.func
                if isinstance(func, ast.Name) and func.id in self.variables and func.id not in scope:
                    self.element(node, scope)
                    continue
                if node.keywords:
                    self.refuse("a call with keywords")
                if isinstance(func, ast.Name):
                    if func.id not in _CALLABLE:
                        if func.id in scope or func.id in _VALUES or func.id in self.indexes:
                            self.refuse("a call of " + func.id)
                        self.unbound(func.id, node)
                elif isinstance(func, ast.Attribute):
                    stack.append((func, scope))
                else:
                    self.refuse("a call of " + ast.unparse(func))
                for arg in node.args:
                    stack.append((arg.value if isinstance(arg, ast.Starred) else arg, scope))
            elif isinstance(node, ast.Attribute):
                if node.attr not in _ATTRIBUTES:
                    self.refuse("the attribute " + node.attr)
                stack.append((node.value, scope))
            elif isinstance(node, ast.Name):
                if node.id in scope or node.id in _VALUES or node.id in _CALLABLE:
                    continue
                if node.id in self.variables:
                    self.refuse("the variable " + node.id + " without its indexes")
                self.unbound(node.id, node)
            elif isinstance(node, ast.Constant):
                if node.value is not None and type(node.value) not in (int, bool):
                    self.refuse("the constant " + repr(node.value))
            elif isinstance(node, ast.BinOp) and isinstance(node.op, _OPERATORS):
                stack.extend(((node.left, scope), (node.right, scope)))
            elif isinstance(node, ast.UnaryOp) and isinstance(node.op, _SIGNS):
                stack.append((node.operand, scope))
            elif isinstance(node, (ast.List, ast.Tuple)):
                stack.extend((e, scope) for e in node.elts)
            elif isinstance(node, ast.ListComp):
                inner = dict(scope)
                for loop in node.generators:
                    values = _loop_values(loop.iter)
                    if not isinstance(loop.target, ast.Name) or not is_name(loop.target.id) or loop.ifs \
                            or loop.is_async or values is None:
                        self.refuse("the loop " + ast.unparse(loop).strip())
                    inner[loop.target.id] = values
                stack.append((node.elt, inner))
            else:
                self.refuse("a " + type(node).__name__ + " part")


def checked_statement(text: str, variables: tp.Mapping[str, Dims], indexes: tp.Collection[str],
                      foralls: tp.Mapping[str, tp.Any]) -> ast.Expression:
    """The parsed statement when it passes every check; refuses it otherwise (nothing is evaluated)."""
    if not isinstance(text, str) or not text.isascii():
        _fail(ValueError, "Statement <" + str(text) + "> is not an ASCII text")
    try:
        tree = ast.parse(text, mode="eval")
    except (SyntaxError, ValueError) as error:
        _fail(ValueError, "Statement <" + text + "> does not parse: " + str(error))
    _Checker(text, variables, indexes, foralls).run(tree)
    return tree
