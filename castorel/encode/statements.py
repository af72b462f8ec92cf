"""Checks of a statement's expression text before a model takes it.

The text is compiled once; its code may name only the formula namespace's
own names, the model's variables and indexes, the statement's for-all
names and the methods the expression classes call, holds no constant but
ints, truth values and None, and stores nothing. Evaluated, every element
reference goes through a checking variable: it needs one index per
dimension, and every value an index takes, over the for-all values, lies
inside its dimension. The encoder road evaluates the code over stand-ins,
which build nothing."""
import ast
import itertools
import operator
import typing as tp

from .indexes import Index, index_expression_error
from ..core.checked import COMPILE_BYTES_PER_CHARACTER, TREE_BYTES_PER_CHARACTER, checked_code, refuse_when_too_large, \
    too_large
from ..core.cst_logger import *

FIXED_NAMES = ("Sum", "FormulaPB", "bx", "pb", "manager", "range")
# the attributes that the expression texts call, apart from the plain names a statement may read
_ATTRIBUTES = frozenset({"to_bx", "to_pb", "to_maxsat", "and_s", "or_s", "xor_s", "eq_s", "impl_s", "ite_s", "one",
                         "zero", "Comparator_type", "LEQ", "GEQ", "BOTH"})
_APPLY = {ast.Add: operator.add, ast.Sub: operator.sub, ast.Mult: operator.mul}


class Dims(tp.NamedTuple):
    names: tp.Sequence[str]
    sizes: tp.Sequence[int]


def _fail(exception, message: str):
    log_e(message)
    raise exception(message)


def compiled(text: str, allowed: tp.Collection[str], encoder: bool = False):
    """The code of a statement text, refused unless it holds only what the expression classes write; for the
    formula encoder, its syntax check's tree of the text is made while the code is kept."""
    per_character = COMPILE_BYTES_PER_CHARACTER + (TREE_BYTES_PER_CHARACTER if encoder else 0)
    return checked_code(text, allowed, _ATTRIBUTES, bytes_per_character=per_character)


# ---------------------------------------------------------------- index values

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


def _index_range(node: ast.AST, values: tp.Mapping[str, tp.Any]) -> tp.Optional[tp.Tuple[int, int]]:
    """Smallest and largest value of an index over the values of its counters; None when it takes none."""
    names = [n.id for n in ast.walk(node) if isinstance(n, ast.Name)]
    extremes = {}
    for name in set(names):
        found = _extremes(values[name])
        if found is None:
            return None
        extremes[name] = found
    if len(names) == len(extremes):
        # each counter appears once: the index is linear in each, its extremes lie on the corners
        return _fold(node, lambda n: extremes[n.id] if isinstance(n, ast.Name) else (n.value, n.value), _interval)
    distinct = sorted(extremes)
    lo = hi = None
    for combination in itertools.product(*(values[name] for name in distinct)):
        bound = dict(zip(distinct, combination))
        v = _fold(node, lambda n: bound[n.id] if isinstance(n, ast.Name) else n.value, _value)
        lo = v if lo is None or v < lo else lo
        hi = v if hi is None or v > hi else hi
    return lo, hi


def _element_text(name: str, items) -> str:
    return name + "(" + ",".join(str(item) for item in items) + ")"


def _out_of_range(value, dim: str, size: int, name: str, items):
    _fail(IndexError, "Index " + str(value) + " is out of range for dimension '" + dim + "' of size " + str(size)
          + " of variable " + name + " (element " + _element_text(name, items) + ")")


class Recorder:
    """The index expressions that element references of one statement took, by variable and dimension."""

    def __init__(self):
        self.pending: tp.Dict[tp.Tuple[str, str, int, str], tp.Tuple[str, tuple]] = {}


class CheckedVariable:
    """Stands for a variable in the formula namespace: checks every element reference, then makes it."""
    __slots__ = ("name", "dims", "make", "recorder")

    def __init__(self, name: str, dims: Dims, make, recorder: Recorder):
        self.name = name
        self.dims = dims
        self.make = make
        self.recorder = recorder

    def __call__(self, *items):
        sizes = self.dims.sizes
        if len(items) != len(sizes):
            _fail(IndexError, "Element " + _element_text(self.name, items) + " of variable " + self.name + " takes "
                  + str(len(sizes)) + " indexes, not " + str(len(items)))
        for item, dim, size in zip(items, self.dims.names, sizes):
            if type(item) is int:
                if not 0 <= item < size:
                    _out_of_range(item, dim, size, self.name, items)
            elif isinstance(item, Index):
                self.recorder.pending.setdefault((self.name, dim, size, item.expression), (item.expression, items))
            elif isinstance(item, bool) or not isinstance(item, _Anything):
                _fail(TypeError, "Index " + repr(item) + " of element " + _element_text(self.name, items)
                      + " is neither an int nor index arithmetic")
        return self.make(*items)


def check_recorded(recorder: Recorder, foralls: tp.Mapping[str, tp.Any]) -> None:
    """Every recorded index expression over the for-all values stays inside its dimension."""
    parsed: tp.Dict[str, ast.AST] = {}
    for (name, dim, size, expression), (_, items) in recorder.pending.items():
        node = parsed.get(expression)
        if node is None:
            try:
                node = ast.parse(expression, mode="eval").body
            except SyntaxError:
                node = None
            if node is None or index_expression_error(node) is not None:
                _fail(ValueError, "Index <" + expression + "> of element " + _element_text(name, items)
                      + " is not index arithmetic")
            parsed[expression] = node
        for n in ast.walk(node):
            if isinstance(n, ast.Name) and n.id not in foralls:
                _fail(ValueError, "Index " + n.id + " of " + _element_text(name, items) + " takes no values:"
                      " name it as a for-all keyword of the statement (" + n.id + "=range(...))")
        found = _index_range(node, foralls)
        if found is not None and (found[0] < 0 or found[1] >= size):
            _out_of_range(found[0] if found[0] < 0 else found[1], dim, size, name, items)
    recorder.pending.clear()


# ---------------------------------------------------------------- stand-ins of the encoder road

class _Anything:
    """Takes every operation and call a statement text makes and gives itself back."""
    __slots__ = ()

    def __getattr__(self, name):
        return self

    def __call__(self, *args, **kwargs):
        return self

    def _same(self, *args):
        return self

    __add__ = __radd__ = __sub__ = __rsub__ = __mul__ = __rmul__ = __pow__ = __rpow__ = _same
    __and__ = __rand__ = __or__ = __ror__ = __xor__ = __rxor__ = _same
    __invert__ = __neg__ = __pos__ = _same


ANYTHING = _Anything()


class Counter(Index):
    """A for-all counter of the encoder road: index arithmetic as an Index, anything else a stand-in."""

    def _other(self, *args):
        return ANYTHING

    __radd__ = __rsub__ = __mul__ = __pow__ = __rpow__ = __neg__ = __pos__ = __invert__ = _other
    __and__ = __rand__ = __or__ = __ror__ = __xor__ = __rxor__ = _other


def stand_ins(indexes: tp.Mapping[str, Index], foralls) -> dict:
    """The fixed names, the indexes and the for-all counters of a dry evaluation."""
    names = {name: ANYTHING for name in FIXED_NAMES if name != "range"}
    names.update(indexes)
    names.update({name: Counter._made(name, name) for name in foralls})
    return names


# ---------------------------------------------------------------- what the formula encoder takes

# its integer literals are 32-bit, the largest marking "no value"
ENCODER_INT_RANGE = (-2 ** 31, 2 ** 31 - 2)
# names its grammar reads as keywords besides Python's own
ENCODER_KEYWORDS = frozenset({"print", "exec"})
# an element's name, such as x[3,14], is kept to this many characters
ENCODER_ELEMENT_NAME = 194
# and a for-all name to this many
ENCODER_FORALL_NAME = 192
_ENCODER_LISTS = frozenset({"and_s", "or_s", "xor_s", "eq_s"})


def _literal(node: ast.AST) -> tp.Optional[int]:
    """The int a literal or a negated literal writes (the encoder reads the sign as part of the literal)."""
    if isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.USub):
        inner = _literal(node.operand)
        return None if inner is None else -inner
    if isinstance(node, ast.Constant) and type(node.value) is int:
        return node.value
    return None


def _range_step(values) -> tp.Optional[int]:
    return values.step if isinstance(values, range) and values.step != 1 else None


def _tree(text: str) -> ast.Expression:
    """The syntax tree of a statement text, refused before it is made when it would not fit in memory."""
    refuse_when_too_large(text, TREE_BYTES_PER_CHARACTER)
    try:
        return ast.parse(text, mode="eval")
    except MemoryError:
        _fail(MemoryError, too_large(text))


def encoder_refusal(text: str, foralls: tp.Mapping[str, tp.Any]) -> tp.Optional[str]:
    """What of a statement text the formula encoder cannot take, or None."""
    for name, values in foralls.items():
        if name in ENCODER_KEYWORDS:
            return "the name " + name + ", which its grammar reads as a keyword"
        if len(name) > ENCODER_FORALL_NAME:
            return "the for-all name " + name[:40] + "... of " + str(len(name)) + " characters (it keeps " \
                + str(ENCODER_FORALL_NAME) + ")"
        if _range_step(values) is not None:
            return "range(" + str(values.start) + ", " + str(values.stop) + ", " + str(values.step) + ") (it takes" \
                " range(stop) and range(start, stop) only: write the values as a list)"
        if isinstance(values, (list, tuple)) and len(values) == 0:
            return "a for-all over no values (" + name + ")"
    lo, hi = ENCODER_INT_RANGE
    signed = set()
    for node in ast.walk(_tree(text)):
        if id(node) in signed:
            continue
        if isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.USub):
            signed.add(id(node.operand))
        value = _literal(node)
        if value is not None and not lo <= value <= hi:
            return "the integer " + str(value) + " (it takes integers from " + str(lo) + " to " + str(hi) + ")"
        if isinstance(node, ast.BinOp) and isinstance(node.op, ast.Pow):
            base, exponent = _literal(node.left), _literal(node.right)
            if base is not None and exponent is not None and exponent >= 0 \
                    and (abs(base) > 1 and exponent > 64 or not lo <= base ** exponent <= hi):
                return "the power " + ast.unparse(node) + " (it takes integers from " + str(lo) + " to " + str(hi) + ")"
        if isinstance(node, ast.BinOp) and isinstance(node.op, ast.Mult) and _literal(node.left) is None \
                and not (isinstance(node.left, ast.BinOp) and isinstance(node.left.op, ast.Pow)):
            return "the product " + ast.unparse(node) + " of two elements (it takes integer multiples only)"
        if isinstance(node, ast.Name) and node.id in ENCODER_KEYWORDS:
            return "the name " + node.id + ", which its grammar reads as a keyword"
        if isinstance(node, ast.comprehension):
            if isinstance(node.target, ast.Name) and node.target.id in ENCODER_KEYWORDS:
                return "the name " + node.target.id + ", which its grammar reads as a keyword"
            values = node.iter
            if isinstance(values, ast.Call) and isinstance(values.func, ast.Name) and values.func.id == "range" \
                    and len(values.args) == 3:
                step = _literal(values.args[2])
                if step != 1:
                    return "range(" + ", ".join(ast.unparse(a) for a in values.args) + ") (it takes range(stop)" \
                        " and range(start, stop) only: write the values as a list)"
            if isinstance(values, (ast.List, ast.Tuple)) and len(values.elts) == 0:
                return "an index over no values"
        if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute) and node.func.attr in _ENCODER_LISTS \
                and len(node.args) == 1 and isinstance(node.args[0], ast.List) and len(node.args[0].elts) == 0:
            return "an empty " + node.func.attr + " (AndIt, OrIt, XorIt or Equiv of no expression)"
    return None


def _values_count(node: ast.AST) -> tp.Optional[int]:
    """How many values a comprehension's literal iterable holds (a list, a tuple or a range of ints)."""
    if isinstance(node, (ast.List, ast.Tuple)):
        return len(node.elts)
    if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id == "range" \
            and not node.keywords and 1 <= len(node.args) <= 3:
        bounds = [_literal(a) for a in node.args]
        if None not in bounds and bounds[-1] != 0:
            return len(range(*bounds))
    return None


def encoder_soft_clauses(text: str) -> int:
    """The soft clauses one instance of a soft constraint gives on the encoder road: one per element of a
    Sum over variable elements, else one."""
    node = _tree(text).body
    if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id == "Sum" and node.args \
            and isinstance(node.args[0], ast.Starred) and isinstance(node.args[0].value, ast.ListComp):
        count = 1
        for generator in node.args[0].value.generators:
            values = _values_count(generator.iter)
            if values is None:
                return 1
            count *= values
        return count
    return 1


def _is_proxy(node: ast.AST) -> bool:
    """x(i, 2): a call of a variable name with index arguments"""
    return isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and not node.keywords


def encoder_function_refusal(text: str) -> tp.Optional[str]:
    """What of a soft constraint or target the formula encoder cannot take, or None: it takes a variable
    element, One, Zero and Sum over variable elements."""
    node = _tree(text).body
    if _is_proxy(node) and node.func.id != "Sum":
        return None
    if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute) and node.func.attr in ("one", "zero") \
            and isinstance(node.func.value, ast.Name) and node.func.value.id == "bx" and not node.args:
        return None
    if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id == "Sum" \
            and len(node.args) == 1 and isinstance(node.args[0], ast.Starred) \
            and isinstance(node.args[0].value, ast.ListComp):
        elt = node.args[0].value.elt
        if isinstance(elt, ast.Call) and isinstance(elt.func, ast.Attribute) and elt.func.attr == "to_pb" \
                and _is_proxy(elt.func.value):
            return None
    return "<" + text + "> (it takes a variable element, One, Zero or Sum(x[i], i=...) over variable elements)"
