"""Writing values into generated expression texts, and the namespace those
texts are evaluated in.  A value is written from its type, never from its
own string form, so nothing but numbers and ranges reaches a text."""
import keyword
import operator
import re
from numbers import Integral

from .cst_logger import log_e

_RANGE_TEXT = re.compile(r"range\( *[+-]?[0-9]+ *(?:, *[+-]?[0-9]+ *){0,2}\)", re.ASCII)
_SINGLE_TERM = re.compile(r"[0-9]+|[A-Za-z_][A-Za-z_0-9]*", re.ASCII)


def plain(text):
    """A str (of a subclass too) as a plain str, read from the str itself and never from the object's own
    methods; anything else as it is."""
    return str.__str__(text) if isinstance(text, str) else text


def plain_int(value, what: str) -> int:
    """An integer read once, as a plain int (an int subclass by its stored value, a numpy integer through
    its index); TypeError for a bool or anything that is not an integer."""
    if isinstance(value, bool) or not isinstance(value, Integral):
        refuse_type(what + " must be an int, not " + type(value).__name__)
    return operator.index(value)


def is_name(name) -> bool:
    """An ASCII identifier that is not a Python keyword and does not begin with '_': Python reads it back
    as itself, and it names neither a special attribute nor a private one."""
    return isinstance(name, str) and name.isascii() and name.isidentifier() and not keyword.iskeyword(name) \
        and not name.startswith("_")


def name_text(name) -> str:
    """A name as a refusal shows it: between angle brackets, escapes for what does not print."""
    text = plain(name) if isinstance(name, str) else repr(name)
    return "<" + (text if text.isprintable() else repr(text)[1:-1]) + ">"


def check_name(name, kind: str = "Index") -> str:
    """The name as a plain str when it is one; else ValueError naming it."""
    name = plain(name)
    if not is_name(name):
        message = kind + " name " + name_text(name) + " is not a valid identifier"
        if isinstance(name, str) and name.startswith("_"):
            message += " of a model: it begins with '_'"
        log_e(message)
        raise ValueError(message)
    return name


def int_text(value) -> str:
    """Decimal text of an integral value (a bool gives 0 or 1)."""
    return int.__repr__(operator.index(value))


def value_text(value):
    """Text of an int, a range or a list or tuple of ints; None for anything else."""
    if isinstance(value, Integral):
        return int_text(value)
    if type(value) is range:
        return repr(value)
    if isinstance(value, (list, tuple)):
        if not all(isinstance(v, Integral) for v in value):
            return None
        items = ", ".join(int_text(v) for v in value)
        if isinstance(value, list):
            return "[" + items + "]"
        return "(" + items + ("," if len(value) == 1 else "") + ")"
    return None


def plain_values(values):
    """For-all values read once: a range as it is, a list or tuple as one of plain ints; None for anything
    else."""
    if type(values) is range:
        return values
    if isinstance(values, (list, tuple)) and all(isinstance(v, Integral) for v in values):
        items = [operator.index(v) for v in values]
        return items if isinstance(values, list) else tuple(items)
    return None


def is_range_text(value) -> bool:
    """True for a text of the exact form range(<int>[, <int>[, <int>]])."""
    return isinstance(value, str) and _RANGE_TEXT.fullmatch(value) is not None


def grouped(text: str) -> str:
    """The text itself when it is a single name or digit string, else the text in parentheses."""
    return text if _SINGLE_TERM.fullmatch(text) else "(" + text + ")"


def refuse_type(message: str):
    log_e(message)
    raise TypeError(message)


def eval_namespace(names=None) -> dict:
    """A new evaluation namespace over names whose only builtin is range."""
    ns = dict(names) if names else {}
    ns["__builtins__"] = {"range": range}
    return ns
