"""Index symbols and the values that may be written into an expression text.
The expression classes and the indexed variables both build on this module,
which imports neither of them."""
from __future__ import annotations

import ast
import typing as tp

from ..core.cst_logger import *
from ..core.texts import check_name, grouped, is_name, is_range_text, plain, refuse_type, value_text

_ARITHMETIC = "Type 'int' or 'Index' is expected for index arithmetic"
# the operators an index expression may use
INDEX_OPERATORS = (ast.Add, ast.Sub, ast.Mult)
INDEX_SIGNS = (ast.USub, ast.UAdd)


def index_expression_error(node: ast.AST) -> tp.Optional[str]:
    """None when the tree is index arithmetic (names, ints, + - * and signs), else what is not."""
    stack = [node]
    while stack:
        n = stack.pop()
        if isinstance(n, ast.Name):
            if not is_name(n.id):
                return "the name " + n.id
        elif isinstance(n, ast.Constant):
            if type(n.value) is not int:
                return "the constant " + repr(n.value)
        elif isinstance(n, ast.BinOp) and isinstance(n.op, INDEX_OPERATORS):
            stack.extend((n.left, n.right))
        elif isinstance(n, ast.UnaryOp) and isinstance(n.op, INDEX_SIGNS):
            stack.append(n.operand)
        else:
            return "a " + type(n).__name__ + " part"
    return None


def _check_expression(text) -> str:
    if not isinstance(text, str):
        refuse_type("The expression of an index must be a text")
    text = plain(text)
    if text == "":
        return text
    problem = "the text is not ASCII" if not text.isascii() else None
    if problem is None:
        try:
            problem = index_expression_error(ast.parse(text, mode="eval").body)
        except SyntaxError:
            problem = "it does not parse"
    if problem is not None:
        message = "Index expression <" + text + "> is not index arithmetic: " + problem
        log_e(message)
        raise ValueError(message)
    return text


class Index:
    def __init__(self, name: str, expression: tp.Optional[str] = None):
        name = check_name(name)
        self.name = name
        self.expression = name if expression is None else _check_expression(expression)

    @classmethod
    def _made(cls, name: str, expression: str) -> Index:
        """An index whose expression this module wrote from checked parts."""
        index = cls.__new__(cls)
        index.name = name
        index.expression = expression
        return index

    def __add__(self, shift: int) -> Index:
        return Index._made(self.name, self.expression + " + " + pasted(shift, _ARITHMETIC))

    def __sub__(self, shift: int) -> Index:
        return Index._made(self.name, self.expression + " - " + grouped(pasted(shift, _ARITHMETIC)))

    def __rmul__(self, shift: int) -> Index:
        return Index._made(self.name, grouped(pasted(shift, _ARITHMETIC)) + " * " + grouped(self.expression))

    def __str__(self) -> str:
        return self.expression


def pasted(value, message: str, range_text: bool = False, char: bool = False) -> str:
    """Text of a value pasted into an expression text, written from its type."""
    text = value_text(value)
    if text is not None:
        return text
    if isinstance(value, Index):
        return plain(Index.__str__(value))
    value = plain(value)
    if range_text and is_range_text(value):
        return value
    if char and isinstance(value, str) and len(value) == 1 and is_name(value):
        return value
    refuse_type(message)
