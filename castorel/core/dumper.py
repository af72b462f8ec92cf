import itertools
import re
import typing as tp
from abc import ABC, abstractmethod
from dataclasses import dataclass
from functools import reduce
from numbers import Integral
from operator import ior

import numpy as np
import norlet.tesmire as tsm

from .checked import checked_code
from .cst_logger import *
from .texts import check_name, eval_namespace, refuse_type, value_text
from .._exceptions import BuildError


@dataclass
class DumpArgs:
    template_constraint: tp.Sequence[tp.Sequence[str]]
    weights: tp.Optional[tp.Sequence[int]]
    foralls: tp.Dict[str, tp.Sequence[int]]
    num_formula: int
    init_shift_variable: int
    shift_pb_variable: int
    shift_bx_variable: int
    offset_shift_for_formula: int
    eval_state: tp.Dict[str, tp.Any]
    cnf_stor: tsm.wcnf_storage


def reduce_ex(mappings) -> tp.Dict[str, int]:
    return reduce(ior, mappings, {})


def forall_clauses(foralls: tp.Dict[str, tp.Sequence[int]]) -> str:
    """The comprehension clauses of for-all bindings; each value is a range or a list or tuple of ints."""
    parts = []
    for name, values in foralls.items():
        text = None if isinstance(values, Integral) else value_text(values)
        if text is None:
            refuse_type("For-all values of '" + str(name) + "' must be a range or a list or tuple of ints")
        parts.append("for " + check_name(name) + " in " + text)
    return " ".join(parts)


_BXPR_AUX, _PBCT_AUX = "_bxpr_aux", "_pbct_aux"
# an element text with plain int indexes, x(3,0)
_PLAIN_ELEMENT = re.compile(r"([A-Za-z]+)\(([0-9]+(?:,[0-9]+)*)\)\Z")


def _no_store(*clause) -> None:
    pass


def _refuse(message: str):
    log_e(message)
    raise BuildError(message)


class _AuxiliaryNumbers(dict):
    """An instance's auxiliary literals by text, each numbered in the instance's block when first met."""

    def __init__(self, base: int, instance_text: str, num_formula: int, shift_pb_variable: int,
                 shift_bx_variable: int, mapping: tp.Dict[str, int]):
        super().__init__()
        self.base, self.instance_text, self.num_formula = base, instance_text, num_formula
        self.shift_pb_variable, self.shift_bx_variable, self.mapping = shift_pb_variable, shift_bx_variable, mapping

    def __missing__(self, lit: str) -> int:
        # a name is numbered with both its literals, so a literal missing here is of a name not numbered yet
        sign, name = (-1, lit[1:]) if "~" in lit else (1, lit)
        if _PBCT_AUX in name:
            prefix, shift, offset = _PBCT_AUX, self.shift_pb_variable, 0
        elif _BXPR_AUX in name:
            prefix, shift, offset = _BXPR_AUX, self.shift_bx_variable, self.shift_pb_variable
        else:
            _refuse("Index is not pbct or bxpr: " + lit)
        # an index that is not a decimal number raises the ValueError of int
        index = int(name[name.rindex("_") + 1:])
        if not 0 <= index < shift:
            # refused rather than warned about and numbered anyway: past its block the number
            # is an auxiliary of the next instance or constraint, and the dump would tie two unrelated literals
            _refuse("Auxiliary index out of its block: " + lit + " in constraint " + str(self.num_formula))
        number = self.base + offset + index
        key = prefix + self.instance_text + str(index) + "]"
        if self.mapping.get(key, number) != number:
            log_w("Bad index for pbct" if prefix is _PBCT_AUX else "Bad index for bxpr")
        self.mapping[key] = number
        # the other polarity of the same name is found without reading it again
        self[name], self["~" + name] = number, -number
        return sign * number


class WrittenClauses(list):
    """Clauses that go with a template's own: each literal a clause text, or an encoder literal (an int) whose
    clause text is in texts. The encoder's clauses are kept as they come, so that millions of them are not
    written out again literal by literal."""

    def __init__(self):
        super().__init__()
        self.texts: tp.Dict[int, str] = {}


class _Instance:
    """The clauses of one instance: each clause of the template with its literals' values (an element literal's
    signed number, an auxiliary literal's text)."""
    __slots__ = ("template", "value_of")

    def __init__(self, template, value_of: tp.Dict[tp.Union[str, int], tp.Union[int, str]]):
        self.template, self.value_of = template, value_of

    def __iter__(self):
        value = self.value_of.__getitem__
        return (map(value, clause) for clause in self.template)


# below this many encoder clauses an instance's clauses are numbered one by one
_ARRAY_CLAUSES = 256
# clauses of one size put in order at a time, so that the scratch arrays stay small
_ARRAY_ROWS = 1 << 16


def _numbered_clauses(template, value_of: tp.Dict[tp.Union[str, int], int]):
    """The clauses of one hard instance, in parts for the store's add_clauses: each clause's literals numbered
    by value_of and put in order of their variables (ties as they stand). The encoder's clauses (int
    literals, after the template's own) are numbered as one array, empty clauses left out."""
    texts = getattr(template, "texts", None)
    number_of = value_of.__getitem__
    own = list(itertools.takewhile(lambda clause: not clause or clause[0].__class__ is str, template)) \
        if texts and len(template) >= _ARRAY_CLAUSES else template
    rest = template[len(own):]
    lits = np.fromiter(texts, np.int64, len(texts)) if len(rest) >= _ARRAY_CLAUSES else None
    numbers = None if lits is None else np.fromiter(map(number_of, texts), np.int64, len(texts))
    # the array's literal plus its top stays an int32 index
    if lits is None or int(np.abs(lits).max()) >= 2 ** 30 or int(np.abs(numbers).max()) >= 2 ** 31:
        yield [sorted(map(number_of, clause), key=abs) for clause in template]
        return
    if own:
        yield [sorted(map(number_of, clause), key=abs) for clause in own]
    top = int(np.abs(lits).max())
    number = np.zeros(2 * top + 1, np.int32)
    number[lits + top] = numbers
    del lits, numbers
    sizes = np.fromiter(map(len, rest), np.int32, len(rest))
    values = np.fromiter(itertools.chain.from_iterable(rest), np.int32, int(sizes.sum()))
    values += top
    values = number[values]
    # each clause at its place in the output, its 0 after it; an empty clause takes no place
    taken = sizes + (sizes > 0)
    out = np.zeros(int(taken.sum()), np.int32)
    offset = np.int32 if len(out) < 2 ** 31 else np.int64
    out_start = np.cumsum(taken, dtype=offset) - taken
    in_start = np.cumsum(sizes, dtype=offset) - sizes
    del taken
    for size in np.unique(sizes):
        if size == 0:
            continue
        step = np.arange(size, dtype=offset)
        rows = np.flatnonzero(sizes == size)
        for first in range(0, len(rows), _ARRAY_ROWS):
            which = rows[first:first + _ARRAY_ROWS]
            block = values[in_start[which, None] + step]
            if size > 1:
                block = np.take_along_axis(block, np.argsort(np.abs(block), axis=1, kind="stable"), axis=1)
            out[out_start[which, None] + step] = block
    del values, in_start, out_start
    yield out


class Dumper(ABC):
    __BXPR_AUX: str = _BXPR_AUX
    __PBCT_AUX: str = _PBCT_AUX

    @classmethod
    @abstractmethod
    def dump(cls, dump_args: tp.Sequence[DumpArgs]):
        return None

    @staticmethod
    def _dump_cnf(a: DumpArgs) -> tp.Dict[str, int]:
        mapping: tp.Dict[str, int] = {}
        if a.cnf_stor is None:
            return mapping
        # each distinct literal text of the template once, in the order they first appear: an element's number
        # is evaluated once for all instances, an auxiliary stays its text, numbered per instance by the writer
        elements: tp.Dict[str, int] = {}  # element text -> its position
        codes: tp.Dict[str, int] = {}  # element literal text -> its element's position from 1, negative when negated
        auxiliaries: tp.Dict[str, str] = {}  # auxiliary literal text -> the auxiliary's text, "~" in front when negated
        # encoder literals (ints) stand after the template's own clause texts; the template's table gives their
        # texts, in the order they first appear
        table = getattr(a.template_constraint, "texts", None) or {}
        own = itertools.takewhile(lambda clause: not clause or clause[0].__class__ is str, a.template_constraint)
        literals = dict.fromkeys(itertools.chain.from_iterable(own)) if table else \
            dict.fromkeys(itertools.chain.from_iterable(a.template_constraint))
        literals.update(dict.fromkeys(table))
        for lit in literals:
            if lit.__class__ is str:
                text = lit
            elif lit in table:
                text = table[lit]
            else:
                raise TypeError("A literal of a clause template must be a str, not " + type(lit).__name__)
            if text[0] == "'":
                auxiliaries[lit] = text[1:-1]
                continue
            negative = text[0] == "-"
            position = elements.setdefault(text[1:] if negative else text, len(elements)) + 1
            codes[lit] = -position if negative else position
        temp_cnf = Dumper.__instances(a, Dumper.__element_numbers(list(elements), a), codes, auxiliaries)
        Dumper.__print_all_formula(temp_cnf, a.weights, a.num_formula, a.init_shift_variable, a.shift_pb_variable,
                                   a.shift_bx_variable, a.offset_shift_for_formula, mapping, a.cnf_stor)
        return mapping

    @staticmethod
    def __instances(a: DumpArgs, instances: tp.List[tp.List[int]], codes: tp.Dict[str, int],
                    auxiliaries: tp.Dict[str, str]) -> tp.Iterator[_Instance]:
        """The clauses of each instance in turn, one clause at a time: an element literal as its signed
        number, an auxiliary literal as its text (the auxiliaries first in the instance's table of values, in
        the order they first appear)."""
        template = a.template_constraint
        for numbers in instances:
            for number in numbers:
                if type(number) is not int or number <= 0:
                    _refuse("Literal " + str(number) + " in constraint " + str(a.num_formula))
            value_of = dict(auxiliaries)
            for lit, code in codes.items():
                value_of[lit] = numbers[code - 1] if code > 0 else -numbers[-code - 1]
            yield _Instance(template, value_of)

    @staticmethod
    def __print_all_formula(temp_cnf: tp.Iterable[tp.Sequence[tp.Sequence[tp.Union[int, str]]]],
                            weights: tp.Optional[tp.Sequence[int]], num_formula: int, init_shift_variable: int,
                            shift_pb_variable: int, shift_bx_variable: int, offset_shift_formulas: int,
                            mapping: tp.Dict[str, int], cnf_stor: tp.Optional[tsm.wcnf_storage]) -> None:
        block = shift_pb_variable + shift_bx_variable
        head = "[" + str(num_formula) + ","
        if cnf_stor is None:
            add_hard = add_soft = add_clauses = _no_store
        else:
            add_hard, add_soft, add_clauses = cnf_stor.add_hard_clause, cnf_stor.add_soft_clause, cnf_stor.add_clauses
        for num_offset, instance in enumerate(temp_cnf):
            base = init_shift_variable + num_offset * block
            instance_text = head + str(num_offset) + ","
            numbers = _AuxiliaryNumbers(base, instance_text, num_formula, shift_pb_variable, shift_bx_variable,
                                        mapping)
            if weights is None and instance.__class__ is _Instance:
                # every literal of a hard template is written: its number is found once per instance, the
                # auxiliaries numbered in the order they first appear, as the clauses meet them
                value_of = instance.value_of
                for lit, value in value_of.items():
                    if value.__class__ is not int:
                        value_of[lit] = numbers[value]
                for part in _numbered_clauses(instance.template, value_of):
                    add_clauses(part)
                continue
            if weights is None:
                for clause in instance:
                    add_hard(sorted([lit if lit.__class__ is int else numbers[lit] for lit in clause], key=abs))
                continue
            for idx_clause, clause in enumerate(instance):
                # one weight per clause, the same list for every instance: a shorter list raises IndexError
                weight = weights[idx_clause]
                if weight == 0:
                    # a soft clause that costs nothing when it fails adds nothing (made hard, it would bind)
                    continue
                lits = [lit if lit.__class__ is int else numbers[lit] for lit in clause]
                lits.sort(key=abs)
                add_soft(lits, weight)

    @staticmethod
    def __element_numbers(texts: tp.List[str], a: DumpArgs) -> tp.List[tp.List[int]]:
        """For each instance of the for-all values, the numbers of the element texts; the text that lists them
        is checked as a statement text is before it is evaluated."""
        if not a.foralls and a.eval_state:
            # one instance whose elements all read name(int, ...) of a model variable: numbered by the
            # variable itself, without compiling a text of them all
            variables, numbers = a.eval_state, []
            for text in texts:
                match = _PLAIN_ELEMENT.match(text)
                variable = match and variables.get(match[1])
                if not variable:
                    break
                numbers.append(variable(*map(int, match[2].split(","))))
            else:
                return [numbers]
        text = "[[" + ",".join(texts) + "] " + forall_clauses(a.foralls) + "]"
        allowed = set(a.eval_state or ())
        allowed.update(a.foralls)
        allowed.add("range")
        code = checked_code(text, allowed, ())
        return eval(code, eval_namespace(a.eval_state))

class One2OneDumper(Dumper):
    @classmethod
    def dump(cls, list_dump_args: tp.Sequence[DumpArgs]) -> tp.Dict[str, int]:
        return reduce_ex([cls._dump_cnf(a) for a in list_dump_args])
