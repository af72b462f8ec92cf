import itertools
import typing as tp
from abc import ABC, abstractmethod
from dataclasses import dataclass
from functools import reduce
from numbers import Integral
from operator import ior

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


def _refuse(message: str):
    log_e(message)
    raise BuildError(message)


class Dumper(ABC):
    __BXPR_AUX: str = "_bxpr_aux"
    __PBCT_AUX: str = "_pbct_aux"

    @classmethod
    @abstractmethod
    def dump(cls, dump_args: tp.Sequence[DumpArgs]):
        return None

    @staticmethod
    def _dump_cnf(a: DumpArgs) -> tp.Dict[str, int]:
        mapping: tp.Dict[str, int] = {}
        if a.cnf_stor is None:
            return mapping
        pbct_aux, bxpr_aux = Dumper.__PBCT_AUX, Dumper.__BXPR_AUX
        # every distinct literal of the template has a slot, in the order they first appear; an element's
        # number is evaluated once for all instances, an auxiliary's is its instance's block plus its offset
        elements: tp.Dict[str, int] = {}
        auxiliaries: tp.List[tp.Tuple[str, int, int]] = []
        slots: tp.Dict[tp.Tuple[bool, str], int] = {}
        kinds: tp.List[int] = []  # per slot: the element's position, or ~ the auxiliary's
        codes: tp.Dict[str, int] = {}  # literal text -> its slot from 1, negative when negated

        def code_of(lit: str) -> int:
            if lit[0] == "'":
                negative = lit[1] == "~"
                name = lit[2 if negative else 1:-1]
                key = (False, name)
                if key not in slots:
                    if pbct_aux in name:
                        prefix, shift, offset = pbct_aux, a.shift_pb_variable, 0
                    elif bxpr_aux in name:
                        prefix, shift, offset = bxpr_aux, a.shift_bx_variable, a.shift_pb_variable
                    else:
                        _refuse("Index is not pbct or bxpr: " + lit[1:-1])
                    tail = name[name.rindex("_") + 1:]
                    index = int(tail) if tail.isdigit() else -1
                    if not 0 <= index < shift:
                        _refuse("Auxiliary index out of its block: " + lit[1:-1] + " in constraint "
                                + str(a.num_formula))
                    slots[key] = len(kinds)
                    kinds.append(~len(auxiliaries))
                    auxiliaries.append((prefix, index, index + offset))
            else:
                negative = lit[0] == "-"
                name = lit[1:] if negative else lit
                key = (True, name)
                if key not in slots:
                    slots[key] = len(kinds)
                    kinds.append(elements.setdefault(name, len(elements)))
            code = codes[lit] = -(slots[key] + 1) if negative else slots[key] + 1
            return code

        for lit in dict.fromkeys(itertools.chain.from_iterable(a.template_constraint)):
            code_of(lit)
        instances = Dumper.__element_numbers(list(elements), a)
        heads = [(prefix + "[" + str(a.num_formula) + ",", "," + str(index) + "]") for prefix, index, _ in auxiliaries]
        offsets = [offset for _, _, offset in auxiliaries]
        block = a.shift_pb_variable + a.shift_bx_variable
        weights = a.weights
        for num_offset, numbers in enumerate(instances):
            for number in numbers:
                if type(number) is not int or number <= 0:
                    _refuse("Literal " + str(number) + " in constraint " + str(a.num_formula))
            base = a.init_shift_variable + num_offset * block
            instance = str(num_offset)
            for (head, tail), offset in zip(heads, offsets):
                mapping[head + instance + tail] = base + offset
            values = [0] + [numbers[k] if k >= 0 else base + offsets[~k] for k in kinds]
            # each literal text's number in this instance
            number_of = {lit: values[code] if code > 0 else -values[-code] for lit, code in codes.items()}
            if weights is None:
                add = a.cnf_stor.add_hard_clause
                for clause in a.template_constraint:
                    lits = [number_of[lit] for lit in clause]
                    if len(lits) > 1:
                        lits.sort(key=abs)
                    add(lits)
                continue
            for clause, weight in zip(a.template_constraint, weights):
                if weight != 0:
                    lits = [number_of[lit] for lit in clause]
                    lits.sort(key=abs)
                    a.cnf_stor.add_soft_clause(lits, weight)
        return mapping

    @staticmethod
    def __element_numbers(texts: tp.List[str], a: DumpArgs) -> tp.List[tp.List[int]]:
        """For each instance of the for-all values, the numbers of the element texts; the text that lists them
        is checked as a statement text is before it is evaluated."""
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
