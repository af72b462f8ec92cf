from __future__ import annotations

import typing as tp
from numbers import Integral

from .indexes import pasted
from .._exceptions import FormulaError
from ..core.cst_logger import *
from ..core.texts import check_name, grouped, int_text, refuse_type

_OPERATORS = "write x | y for a disjunction, x & y for a conjunction and ~x for a negation"
_CHAIN = ("A comparison has no truth value, so a chained comparison such as 1 <= e <= 2 would keep only its"
          " last part (write (e >= 1) & (e <= 2) instead), and Python's and, or, not and if would keep one operand: "
          + _OPERATORS + ". Comparison <")
_TRUTH = ("An expression has no truth value, so Python's and, or, not and if would keep one operand and drop the"
          " other: " + _OPERATORS + ". Expression <")


def _sum_of(text: str) -> Expression:
    result = Expression(text, True)
    result._is_sum = True
    return result


def _grouped_sum(expr: Expression, text: str) -> str:
    """A sum or difference in parentheses, where Python would regroup it."""
    return "(" + text + ")" if expr._is_sum else text


class Expression:
    _is_sum = False  # the text is a sum or difference at its top level
    # numpy operands on the left hand the operation to the reflected method, as a number does
    __array_ufunc__ = None
    _is_comparison = False  # the text compares a sum with a border

    def __init__(self, expr: str = '', soft: bool = True):
        self._expr = expr
        self._soft = soft

    def __str__(self) -> str:
        return self._expr

    @property
    def soft(self) -> bool:
        return self._soft

    def __add__(self, other: Expression) -> Expression:
        _need_expression(other)
        return _sum_of(_expr2pb(self) + " + " + _expr2pb(other))

    def __sub__(self, other: Expression) -> Expression:
        _need_expression(other)
        return _sum_of(_expr2pb(self) + " - " + _grouped_sum(other, _expr2pb(other)))

    def __mul__(self, other: tp.Union[int, Expression]) -> Expression:
        if isinstance(other, Integral):
            return Expression(int_text(other) + " * (" + _expr2pb(self) + ")", True)
        if isinstance(other, Expression):
            return Expression(_grouped_sum(self, str(self)) + " * (" + _expr2pb(other) + ")", True)
        refuse_type("Type 'Expression' or 'int' is expected for expression")

    def __rmul__(self, other: tp.Union[int, Expression]) -> Expression:
        return self.__mul__(other)

    def __compared(self, other: int, comparator: str) -> Expression:
        if not isinstance(other, Integral):
            refuse_type("Type 'int' is expected for left side of expression")
        result = Expression("FormulaPB(" + _expr2pb(self) + ", pb.Comparator_type." + comparator + ", "
                            + int_text(other) + ").to_bx(manager)", False)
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

    def __connected(self, other: Expression, function: str) -> Expression:
        _need_expression(other)
        return Expression(function + "([" + _expr2bx(self) + ", " + _expr2bx(other) + "])", False)

    def __and__(self, other: Expression) -> Expression:
        return self.__connected(other, "bx.and_s")

    def __or__(self, other: Expression) -> Expression:
        return self.__connected(other, "bx.or_s")

    def __xor__(self, other: Expression) -> Expression:
        return self.__connected(other, "bx.xor_s")

    def __invert__(self) -> Expression:
        return Expression("~(" + _expr2bx(self) + ")", False)

    def maxsat(self, minimization: bool) -> Expression:
        flag = "True" if minimization else "False"
        return Expression("FormulaPB(" + _expr2pb(self) + ", None, None).to_maxsat(manager, " + flag + ")", True)


def _need_expression(other):
    if not isinstance(other, Expression):
        refuse_type("Type 'Expression' is expected for left side of expression")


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


One = Expression("bx.one()", True)
Zero = Expression("bx.zero()", True)


def _clauses(indexes: tp.Dict[str, tp.Any]) -> str:
    return " ".join("for " + check_name(name) + " in "
                    + pasted(values, "Range of index '" + name + "' must be a range, a list or tuple of ints"
                              " or a text range(...) of ints", range_text=True)
                    for name, values in indexes.items())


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


def _listed_text(prefix: str, name: str, expressions, convert, logged: bool) -> str:
    if not isinstance(expressions, tp.Sequence):
        message = "Use an iterable sequence as " + name + " input argument"
        if logged:
            log_e(message)
        raise TypeError(message)
    if len(expressions) == 0:
        log_w("The input sequence has zero length")
    _all_expressions(expressions)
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
        self._expr = _listed_text("bx.xor_s([", "XorIt", expressions, _expr2bx, False)


def pow_expression(base: int, exp) -> Expression:
    message = "Type 'int' or 'Index' is expected for pow_expression arguments"
    return Expression(grouped(pasted(base, message)) + " ** " + grouped(pasted(exp, message)), True)
