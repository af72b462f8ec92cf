import typing as tp
from abc import ABC, abstractmethod
from dataclasses import dataclass
from functools import reduce
from numbers import Integral
from operator import ior

import norlet.tesmire as tsm

from .cst_logger import *
from .texts import eval_namespace, refuse_type, value_text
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
        parts.append("for " + name + " in " + text)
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
        clauses = ",".join("[" + ",".join(clause) + "]" for clause in a.template_constraint)
        text = "[[" + clauses + "] " + forall_clauses(a.foralls) + "]"
        temp_cnf = eval(text, eval_namespace(a.eval_state))
        Dumper.__print_all_formula(temp_cnf, a.weights, a.num_formula, a.init_shift_variable, a.shift_pb_variable,
                                   a.shift_bx_variable, a.offset_shift_for_formula, mapping, a.cnf_stor)
        return mapping

    @staticmethod
    def __print_all_formula(temp_cnf: tp.Sequence[tp.Sequence[tp.Union[int, str]]],
                            weights: tp.Optional[tp.Sequence[int]], num_formula: int, init_shift_variable: int,
                            shift_pb_variable: int, shift_bx_variable: int, offset_shift_formulas: int,
                            mapping: tp.Dict[str, int], cnf_stor: tsm.wcnf_storage) -> None:
        pbct_aux = Dumper.__PBCT_AUX
        bxpr_aux = Dumper.__BXPR_AUX
        block = shift_pb_variable + shift_bx_variable
        for num_offset, instance in enumerate(temp_cnf):
            base = init_shift_variable + num_offset * block
            for idx_clause, clause in enumerate(instance):
                weight = weights[idx_clause] if weights is not None else 0
                if weights is not None and weight == 0:
                    continue
                lits = []
                for lit in clause:
                    if not isinstance(lit, str):
                        if lit == 0:
                            _refuse("Literal 0 in constraint " + str(num_formula))
                        lits.append(lit)
                        continue
                    if "~" in lit:
                        sign, name = -1, lit[1:]
                    else:
                        sign, name = 1, lit
                    if pbct_aux in name:
                        prefix, shift, offset = pbct_aux, shift_pb_variable, 0
                    elif bxpr_aux in name:
                        prefix, shift, offset = bxpr_aux, shift_bx_variable, shift_pb_variable
                    else:
                        _refuse("Index is not pbct or bxpr: " + lit)
                    index = int(name[name.rindex("_") + 1:])
                    if not 0 <= index < shift:
                        _refuse("Auxiliary index out of its block: " + lit + " in constraint " + str(num_formula))
                    number = base + offset + index
                    key = prefix + "[" + str(num_formula) + "," + str(num_offset) + "," + str(index) + "]"
                    if mapping.get(key, number) != number:
                        log_w("Bad index for pbct" if prefix is pbct_aux else "Bad index for bxpr")
                    mapping[key] = number
                    lits.append(sign * number)
                lits.sort(key=abs)
                if weights is None:
                    cnf_stor.add_hard_clause(lits)
                else:
                    cnf_stor.add_soft_clause(lits, weight)


class One2OneDumper(Dumper):
    @classmethod
    def dump(cls, list_dump_args: tp.Sequence[DumpArgs]) -> tp.Dict[str, int]:
        return reduce_ex([cls._dump_cnf(a) for a in list_dump_args])
