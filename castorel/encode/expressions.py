from __future__ import annotations

import typing as tp
from numbers import Integral

from .indexes import pasted
from .._exceptions import FormulaError
from ..core.cst_logger import *
from ..core.texts import check_name, grouped, int_text, plain, refuse_type

_OPERATORS = "write x | y for a disjunction, x & y for a conjunction and ~x for a negation"
_CHAIN = ("A comparison has no truth value, so a chained comparison such as 1 <= e <= 2 would keep only its"
          " last part (write (e >= 1) & (e <= 2) instead), and Python's and, or, not and if would keep one operand: "
          + _OPERATORS + ". Comparison <")
_TRUTH = ("An expression has no truth value, so Python's and, or, not and if would keep one operand and drop the"
          " other: " + _OPERATORS + ". Expression <")

# What an operator result is made of; its text is written when it is first read. A chain of one
# connective or of sums and differences is written as one list, so neither its building nor its text
# nests with its length.
_AND, _OR, _XOR = "bx.and_s([", "bx.or_s([", "bx.xor_s(["
_ADD, _SUB = " + ", " - "
_NOT, _SCALE, _TIMES, _COMPARE, _MAXSAT = "not", "scale", "times", "compare", "maxsat"
_BOOL = "bool"  # the Boolean text of the operand, which a double negation is
_LISTS = (_AND, _OR, _XOR)
_SUMS = (_ADD, _SUB)


class Expression:
    # numpy operands on the left hand the operation to the reflected method, as a number does
    __array_ufunc__ = None
    _is_comparison = False  # the text compares a sum with a border
    _op = None  # the operation of an operator result, None for an expression made from its text
    _args = ()  # its operands (and, for some operations, an int or a flag)
    _terms = 1  # the number of terms of a sum or difference, once its chains are flattened
    _text = None

    def __init__(self, expr: str = '', soft: bool = True):
        self._expr = plain(expr)
        self._soft = soft

    @property
    def _expr(self) -> str:
        text = self._text
        if text is None:
            text = self._text = _written(self)
        return text

    @_expr.setter
    def _expr(self, text: str) -> None:
        self._text = text

    @property
    def _is_sum(self) -> bool:
        """The text is a sum or difference at its top level."""
        return self._terms == 2 and self._op in _SUMS

    def __str__(self) -> str:
        return self._expr

    @property
    def soft(self) -> bool:
        return self._soft

    def __add__(self, other: Expression) -> Expression:
        _need_expression(other)
        return _made(_ADD, (self, other), True)

    def __sub__(self, other: Expression) -> Expression:
        _need_expression(other)
        return _made(_SUB, (self, other), True)

    def __mul__(self, other: tp.Union[int, Expression]) -> Expression:
        if isinstance(other, Integral):
            return _made(_SCALE, (_number_text(other), self), True)
        if isinstance(other, Expression):
            return _made(_TIMES, (self, other), True)
        refuse_type("Type 'Expression' or 'int' is expected for expression")

    def __rmul__(self, other: tp.Union[int, Expression]) -> Expression:
        return self.__mul__(other)

    def __compared(self, other: int, comparator: str) -> Expression:
        if not isinstance(other, Integral):
            refuse_type("Type 'int' is expected for left side of expression")
        result = _made(_COMPARE, (self, comparator, _number_text(other)), False)
        result._is_comparison = True
        return result

    def __le__(self, other: int) -> Expression:
        return self.__compared(other, "LEQ")

    def __ge__(self, other: int) -> Expression:
        return self.__compared(other, "GEQ")

    def __eq__(self, other: int) -> Expression:
        return self.__compared(other, "BOTH")

    def __ne__(self, other: int) -> bool:
        # not a constraint builder: the operand is tested as by ==, the answer is False
        self.__compared(other, "BOTH")
        return False

    __hash__ = None

    def __bool__(self) -> bool:
        # and, or, not and if would keep one operand and drop the other without a word
        message = (_CHAIN if self._is_comparison else _TRUTH) + self._expr + ">"
        log_e(message)
        raise FormulaError(message)

    def __connected(self, other: Expression, connective: str) -> Expression:
        _need_expression(other)
        return _made(connective, (self, other), False)

    def __and__(self, other: Expression) -> Expression:
        return self.__connected(other, _AND)

    def __or__(self, other: Expression) -> Expression:
        return self.__connected(other, _OR)

    def __xor__(self, other: Expression) -> Expression:
        return self.__connected(other, _XOR)

    def __invert__(self) -> Expression:
        if self._op is _NOT:
            # a double negation is written as its operand's Boolean text, so that a chain of negations does not
            # nest with its length; it is a Boolean formula like every negation
            inner = self._args[0]
            return _made(_BOOL, (inner._args[0] if inner._op is _BOOL else inner,), False)
        return _made(_NOT, (self,), False)

    def maxsat(self, minimization: bool) -> Expression:
        return _made(_MAXSAT, (self, "True" if minimization else "False"), True)


def _number_text(value) -> str:
    """The text of an integral operand: True or False for a bool, else its decimal digits (written from its
    value, never from its own string form)."""
    if type(value) is bool:
        return "True" if value else "False"
    return int_text(value)


def _need_expression(other):
    if not isinstance(other, Expression):
        refuse_type("Type 'Expression' is expected for left side of expression")


def _made(op: str, args: tuple, soft: bool) -> Expression:
    result = Expression.__new__(Expression)
    result._op = op
    result._args = args
    result._soft = soft
    if op in _SUMS:
        result._terms = sum(a._terms if a._op in _SUMS else 1 for a in args)
    return result


class VariableProxy(Expression):
    def __init__(self, name: str):
        super().__init__(name)
        self.name = name

    def __repr__(self) -> str:
        return self.name


def _expr2bx(expr: Expression) -> str:
    if isinstance(expr, VariableProxy):
        return format(expr, "") + ".to_bx()"
    return str(expr)


def _expr2pb(expr: Expression) -> str:
    if isinstance(expr, VariableProxy):
        return format(expr, "") + ".to_pb()"
    return str(expr)


# ---------------------------------------------------------------- writing operator results

def _operand(expr: Expression, convert) -> tp.Union[str, Expression]:
    """An operand's converted text, or the operand itself while its text is not written yet."""
    return expr if expr._text is None else convert(expr)


def _own(expr: Expression) -> tp.Union[str, Expression]:
    return expr if expr._text is None else expr._text


def _list_terms(root: Expression) -> tp.List[Expression]:
    """The operands of a chain of one connective, left to right."""
    op, terms, stack = root._op, [], [root]
    while stack:
        e = stack.pop()
        if e._op is op:
            stack.extend(reversed(e._args))
        else:
            terms.append(e)
    return terms


def _sum_terms(root: Expression) -> tp.List[tp.Tuple[Expression, bool]]:
    """The terms of a chain of sums and differences, left to right, each with whether it is subtracted."""
    terms, stack = [], [(root, False)]
    while stack:
        e, negative = stack.pop()
        if e._op in _SUMS:
            left, right = e._args
            stack.append((right, negative != (e._op is _SUB)))
            stack.append((left, negative))
        else:
            terms.append((e, negative))
    return terms


def _joined(prefix: str, parts: tp.List[list]) -> list:
    """A list text: the prefix, the parts (each a list of pieces) separated by commas, the closing brackets."""
    out = [prefix]
    for part in parts:
        out += part
        out.append(", ")
    if parts:
        out.pop()
    out.append("])")
    return out


# The engine writes 2^n clauses for an exclusive or of n operands and flattens nested ones, so a longer list
# is built bottom up: exclusive ors of a few operands, joined in pairs by an equivalence with one side
# negated (a ^ b is eq(a, ~b), which the engine neither flattens nor expands), those joined a few at a
# time by exclusive ors again, and so on; the nesting grows with the logarithm of the length.
_XOR_FLAT = 8  # a list up to this length is written as it is
_XOR_LEAF = 4  # operands of an innermost exclusive or
_XOR_WIDE = 4  # equivalences under one exclusive or


def _unequal(left: list, right: list) -> list:
    return ["bx.eq_s(["] + left + [", ~("] + right + [")])"]


def _groups(items: list, size: int) -> tp.List[list]:
    """The items cut into runs of at most size, of lengths as even as they can be."""
    n, count = len(items), -(-len(items) // size)
    return [items[n * k // count: n * (k + 1) // count] for k in range(count)]


def _xor_pieces(operands: tp.List[list]) -> list:
    if len(operands) <= _XOR_FLAT:
        return _joined(_XOR, operands)
    level = [_joined(_XOR, group) for group in _groups(operands, _XOR_LEAF)]
    while len(level) > 1:
        pairs = [_unequal(level[k], level[k + 1]) for k in range(0, len(level) - 1, 2)]
        if len(level) % 2:
            pairs[-1] = _unequal(pairs[-1], level[-1])
        level = [group[0] if len(group) == 1 else _joined(_XOR, group) for group in _groups(pairs, _XOR_WIDE)]
    return level[0]


def _pieces(e: Expression) -> list:
    """The text of one operator result as texts and operands still to write."""
    op, args = e._op, e._args
    if op in _LISTS:
        terms = [[_operand(term, _expr2bx)] for term in _list_terms(e)]
        return _xor_pieces(terms) if op is _XOR else _joined(op, terms)
    if op in _SUMS:
        terms = _sum_terms(e)
        if len(terms) == 2:
            return [_operand(terms[0][0], _expr2pb), _SUB if terms[1][1] else _ADD, _operand(terms[1][0], _expr2pb)]
        # as SumIt writes it, a subtracted term multiplied by -1
        return _joined("Sum(*[", [["-1 * (", _operand(term, _expr2pb), ")"] if negative else [_operand(term, _expr2pb)]
                                  for term, negative in terms])
    if op is _NOT:
        return ["~(", _operand(args[0], _expr2bx), ")"]
    if op is _BOOL:
        return [_operand(args[0], _expr2bx)]
    if op is _SCALE:
        return [args[0] + " * (", _operand(args[1], _expr2pb), ")"]
    if op is _TIMES:
        left = ["(", _own(args[0]), ")"] if args[0]._is_sum else [_own(args[0])]
        return left + [" * (", _operand(args[1], _expr2pb), ")"]
    if op is _COMPARE:
        return ["FormulaPB(", _operand(args[0], _expr2pb), ", pb.Comparator_type." + args[1] + ", "
                + args[2] + ").to_bx(manager)"]
    return ["FormulaPB(", _operand(args[0], _expr2pb), ", None, None).to_maxsat(manager, " + args[1] + ")"]


def _written(root: Expression) -> str:
    """The text of an operator result, written without recursion, however deep its operands nest."""
    out, stack = [], _pieces(root)[::-1]
    while stack:
        piece = stack.pop()
        if type(piece) is str:
            out.append(piece)
        else:
            stack.extend(reversed(_pieces(piece)))
    return "".join(out)


One = Expression("bx.one()", True)
Zero = Expression("bx.zero()", True)


def _clause(name, values) -> str:
    name = check_name(name)
    return "for " + name + " in " + pasted(values, "Range of index '" + name + "' must be a range, a list or tuple"
                                           " of ints or a text range(...) of ints", range_text=True)


def _clauses(indexes: tp.Dict[str, tp.Any]) -> str:
    return " ".join(_clause(name, values) for name, values in indexes.items())


def _indexed_text(prefix: str, expr, indexes, convert) -> str:
    if not isinstance(expr, Expression):
        refuse_type("Type 'Expression' is expected for variable 'expression'")
    clauses = _clauses(indexes)
    return prefix + convert(expr) + " " + clauses + "])"


class Sum(Expression):
    def __init__(self, expr: Expression, **indexes):
        super().__init__(soft=True)
        self._expr = _indexed_text("Sum(*[", expr, indexes, _expr2pb)


class And(Expression):
    def __init__(self, expr: Expression, **indexes):
        super().__init__(soft=False)
        self._expr = _indexed_text("bx.and_s([", expr, indexes, _expr2bx)


class Or(Expression):
    def __init__(self, expr: Expression, **indexes):
        super().__init__(soft=False)
        self._expr = _indexed_text("bx.or_s([", expr, indexes, _expr2bx)


class Xor(Expression):
    def __init__(self, expr: Expression, **indexes):
        super().__init__(soft=False)
        self._expr = _indexed_text("bx.xor_s([", expr, indexes, _expr2bx)


def _all_expressions(expressions) -> None:
    for e in expressions:
        if not isinstance(e, Expression):
            refuse_type("Variable 'expressions' must contain only objects of type 'Expression'")


class Equiv(Expression):
    def __init__(self, *expressions: Expression):
        super().__init__(soft=False)
        _all_expressions(expressions)
        self._expr = "bx.eq_s([" + ", ".join(_expr2bx(e) for e in expressions) + "])"


class Implication(Expression):
    def __init__(self, if_expr: Expression, then_expr: Expression):
        super().__init__(soft=False)
        if not isinstance(if_expr, Expression) or not isinstance(then_expr, Expression):
            refuse_type("Type 'Expression' is expected for variables 'if_expr' and 'then_expr'")
        self._expr = "bx.impl_s(" + _expr2bx(if_expr) + ", " + _expr2bx(then_expr) + ")"


class IfThenElse(Expression):
    def __init__(self, if_expr: Expression, then_expr: Expression, else_expr: Expression):
        super().__init__(soft=False)
        if not (isinstance(if_expr, Expression) and isinstance(then_expr, Expression)
                and isinstance(else_expr, Expression)):
            refuse_type("Type 'Expression' is expected for variables 'if_expr', 'then_expr' and 'else_expr'")
        self._expr = ("bx.ite_s(" + _expr2bx(if_expr) + ", " + _expr2bx(then_expr) + ", " + _expr2bx(else_expr)
                      + ")")


def _check_sequence(name: str, expressions, logged: bool) -> None:
    if not isinstance(expressions, tp.Sequence):
        message = "Use an iterable sequence as " + name + " input argument"
        if logged:
            log_e(message)
        raise TypeError(message)
    if len(expressions) == 0:
        log_w("The input sequence has zero length")
    _all_expressions(expressions)


def _listed_text(prefix: str, name: str, expressions, convert, logged: bool) -> str:
    _check_sequence(name, expressions, logged)
    return prefix + ", ".join(convert(e) for e in expressions) + "])"


class SumIt(Expression):
    def __init__(self, expressions: tp.Sequence[Expression]):
        super().__init__(soft=True)
        text = _listed_text("Sum(*[", "SumIt", expressions, _expr2pb, True)
        self.ability_use_for_target = True
        self._expr = text


class AndIt(Expression):
    def __init__(self, expressions: tp.Sequence[Expression]):
        super().__init__(soft=False)
        self._expr = _listed_text("bx.and_s([", "AndIt", expressions, _expr2bx, False)


class OrIt(Expression):
    def __init__(self, expressions: tp.Sequence[Expression]):
        super().__init__(soft=False)
        self._expr = _listed_text("bx.or_s([", "OrIt", expressions, _expr2bx, False)


class XorIt(Expression):
    def __init__(self, expressions: tp.Sequence[Expression]):
        super().__init__(soft=False)
        _check_sequence("XorIt", expressions, False)
        self._expr = "".join(_xor_pieces([[_expr2bx(e)] for e in expressions]))


def pow_expression(base: int, exp) -> Expression:
    message = "Type 'int' or 'Index' is expected for pow_expression arguments"
    return Expression(grouped(pasted(base, message)) + " ** " + grouped(pasted(exp, message)), True)
