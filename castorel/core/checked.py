"""The check that every text castorel builds passes before it is evaluated.

A text is compiled once; its code may read only the plain names it is
allowed and the attributes it is allowed, holds no constant but ints, truth
values, None and tuples of ints (and texts where they are allowed), defines
nothing but list comprehensions, and stores, deletes and imports nothing.
The scan reads the bytecode with numpy, so that its cost stays small beside
the compile itself however long the text is."""
import dis
import opcode
import resource
import sys
import typing as tp

import numpy as np

from .cst_logger import log_e

_ATTRIBUTE, _PLAIN, _LOCAL = "attribute", "plain", "local"
_KINDS_BY_NAME = {**{op: _ATTRIBUTE for op in ("LOAD_ATTR", "LOAD_METHOD", "LOAD_SUPER_ATTR", "STORE_ATTR",
                                               "DELETE_ATTR")},
                  **{op: _PLAIN for op in ("LOAD_NAME", "LOAD_GLOBAL", "STORE_NAME", "STORE_GLOBAL", "DELETE_NAME",
                                           "DELETE_GLOBAL", "IMPORT_NAME", "IMPORT_FROM",
                                           "LOAD_FROM_DICT_OR_GLOBALS")},
                  **{op: _LOCAL for op in ("LOAD_FAST", "STORE_FAST", "DELETE_FAST", "LOAD_DEREF", "STORE_DEREF",
                                           "DELETE_DEREF", "LOAD_CLOSURE", "LOAD_CLASSDEREF", "LOAD_FAST_CHECK",
                                           "LOAD_FAST_AND_CLEAR", "LOAD_FROM_DICT_OR_DEREF", "MAKE_CELL")}}
_KINDS = {opcode.opmap[name]: kind for name, kind in _KINDS_BY_NAME.items() if name in opcode.opmap}
_NAME_OPS = np.array(sorted(_KINDS), dtype=np.uint8)
# how far an instruction's argument is shifted past the index of its name
_SHIFTS = {opcode.opmap[name]: shift for name, shift, since in (
    ("LOAD_GLOBAL", 1, (3, 11)), ("LOAD_ATTR", 1, (3, 12)), ("LOAD_SUPER_ATTR", 2, (3, 12)))
    if name in opcode.opmap and sys.version_info[:2] >= since}
# a text reads names; storing, deleting and importing have no place in it
_FORBIDDEN = np.array(sorted(opcode.opmap[name] for name in (
    "STORE_NAME", "STORE_GLOBAL", "STORE_ATTR", "STORE_SUBSCR", "DELETE_NAME", "DELETE_GLOBAL", "DELETE_ATTR",
    "DELETE_SUBSCR", "DELETE_FAST", "DELETE_DEREF", "IMPORT_NAME", "IMPORT_FROM", "IMPORT_STAR")
    if name in opcode.opmap), dtype=np.uint8)
_EXTENDED_ARG = opcode.opmap["EXTENDED_ARG"]

# what Python's parser says of a text nested past its limits
_NESTING_ERRORS = frozenset({"too many nested parentheses"})
# the head of a statement that a refusal shows
_HEAD = 60


def _fail(exception, message: str):
    log_e(message)
    raise exception(message)


def head(text: str) -> str:
    return text if len(text) <= _HEAD else text[:_HEAD] + "..."


def too_deep(text: str) -> str:
    """The refusal of a statement nested too deeply to be compiled; it shows the statement's head only."""
    return ("Statement <" + head(text) + "> is nested too deeply to be compiled: write long chains as one OrIt,"
            " AndIt, XorIt or SumIt over the list of their operands")


def too_large(text: str) -> str:
    """The refusal of a text whose compiled form does not fit in memory."""
    return ("Statement <" + head(text) + "> is too large to be compiled in the memory left (" + str(len(text))
            + " characters): split it into smaller statements")


# what the compile of a statement holds at its peak, per character of the text (its parse tree and its
# code), and what a tree of Python objects of the text (ast.parse) holds; both measured on long chains
COMPILE_BYTES_PER_CHARACTER = 200
TREE_BYTES_PER_CHARACTER = 300
# texts below this length are compiled without asking how much memory is left
_SIZE_CHECKED = 1 << 20


def memory_left() -> tp.Optional[int]:
    """The bytes this process may still take: the smaller of what its address-space limit leaves and what the
    system has available; None when neither is known."""
    left = []
    try:
        limit = resource.getrlimit(resource.RLIMIT_AS)[0]
        if limit != resource.RLIM_INFINITY:
            with open("/proc/self/status") as status:
                for line in status:
                    if line.startswith("VmSize:"):
                        left.append(limit - int(line.split()[1]) * 1024)
                        break
        with open("/proc/meminfo") as info:
            for line in info:
                if line.startswith("MemAvailable:"):
                    left.append(int(line.split()[1]) * 1024)
                    break
    except (OSError, ValueError):
        pass
    return min(left) if left else None


def refuse_when_too_large(text: str, bytes_per_character: int) -> None:
    """Refuses a long text whose compile would need more memory than is left, before any of it is taken."""
    if len(text) < _SIZE_CHECKED:
        return
    left = memory_left()
    if left is not None and len(text) * bytes_per_character > left:
        _fail(MemoryError, too_large(text))


def _constant_ok(value, texts: bool) -> bool:
    if value is None or type(value) in (int, bool) or texts and type(value) is str:
        return True
    if type(value) is tuple:
        return all(type(v) is int for v in value)
    return False


def _names(code) -> tp.Iterator[tp.Tuple[str, str]]:
    """(kind, name) of every distinct instruction of the code that names something."""
    raw = np.frombuffer(code.co_code, dtype=np.uint8)
    ops, args = raw[0::2], raw[1::2].astype(np.int64)
    extended = ops == _EXTENDED_ARG
    full = args
    if extended.any():
        for _ in range(3):
            carried = np.zeros_like(full)
            carried[1:] = np.where(extended[:-1], full[:-1] << 8, 0)
            full = args + carried
    named = np.isin(ops, _NAME_OPS)
    pairs = np.unique(ops[named].astype(np.int64) << 32 | full[named])
    for pair in pairs.tolist():
        op, arg = pair >> 32, pair & 0xFFFFFFFF
        kind = _KINDS[op]
        if kind is _LOCAL:
            yield kind, code._varname_from_oparg(arg)
        else:
            yield kind, code.co_names[arg >> _SHIFTS.get(op, 0)]


def _slow_names(code) -> tp.Iterator[tp.Tuple[str, str]]:
    for instruction in dis.get_instructions(code):
        kind = _KINDS.get(instruction.opcode)
        if kind is not None:
            yield kind, instruction.argval


_SCAN = _names if hasattr(compile("0", "", "eval"), "_varname_from_oparg") else _slow_names


def checked_code(text: str, allowed: tp.Collection[str], attributes: tp.Collection[str], texts: bool = False,
                 bytes_per_character: int = COMPILE_BYTES_PER_CHARACTER):
    """The code of a text, refused unless it reads only the allowed names and attributes and holds only
    what the expression classes write (texts: also str constants). bytes_per_character: the memory the text
    needs per character, its compile and what its caller does with it after."""
    if isinstance(text, str):
        text = str.__str__(text)
    if type(text) is not str or not text.isascii():
        _fail(ValueError, "Statement <" + str(text) + "> is not an ASCII text")
    refuse_when_too_large(text, bytes_per_character)
    try:
        code = compile(text, "<statement>", "eval")
    except RecursionError:
        _fail(ValueError, too_deep(text))
    except MemoryError:
        _fail(MemoryError, too_large(text))
    except (SyntaxError, ValueError) as error:
        if isinstance(error, SyntaxError) and error.msg in _NESTING_ERRORS:
            _fail(ValueError, too_deep(text))
        _fail(ValueError, "Statement <" + text + "> does not parse: " + str(error))
    codes = [code]
    while codes:
        c = codes.pop()
        if np.isin(np.frombuffer(c.co_code, dtype=np.uint8)[0::2], _FORBIDDEN).any():
            _fail(ValueError, "Statement <" + text + "> stores or imports a name")
        for kind, name in _SCAN(c):
            if kind is _ATTRIBUTE:
                if name not in attributes:
                    _fail(ValueError, "Statement <" + text + "> reads the attribute " + str(name)
                          + ", which no expression of the model calls")
            elif name.startswith("_"):
                _fail(ValueError, "Statement <" + text + "> uses " + name + ", which no expression of the"
                      " model writes")
            elif kind is _PLAIN and name not in allowed:
                _fail(NameError, "name '" + name + "' is not defined: statement <" + text + "> names no variable,"
                      " index or for-all that the model declares")
        for value in c.co_consts:
            if hasattr(value, "co_code"):
                if value.co_name != "<listcomp>":
                    _fail(ValueError, "Statement <" + text + "> holds a " + value.co_name
                          + ", which no expression of the model writes")
                codes.append(value)
            elif not _constant_ok(value, texts):
                _fail(ValueError, "Statement <" + text + "> holds the constant " + repr(value)
                      + ", which no expression of the model writes")
    return code
