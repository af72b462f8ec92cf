import typing as tp
from functools import reduce
from operator import mul, ior

import norlet.tesmire as tsm
import norlet.tesmire.bxpr as bx

from .dumper import DumpArgs, One2OneDumper, reduce_ex, forall_clauses


class FormulaContainer:
    def __init__(self, target_variables, shift_target_variable: int):
        self._target_variables = target_variables
        self._cur_init_shift_variable = shift_target_variable
        self._num_formula = 0
        self._num_clauses = 0
        self._target_num_clauses = 0
        self._cur_count_clauses_hard_constraints = 0
        self._cur_count_clauses_soft_constraints = 0
        self._list_hard_constraint_dump_args: tp.List[DumpArgs] = []
        self._list_soft_constraint_dump_args: tp.List[DumpArgs] = []
        self._cnf_stor = self.__create_cnf_storage()
        self._mappings: tp.List[tp.Dict[str, int]] = [v.map for v in target_variables.values()]
        self.hard_weight = 1
        # the current target stays apart from the hard and soft clauses
        self._target_stor: tp.Optional[tsm.wcnf_storage] = None
        self._target_mapping: tp.Dict[str, int] = {}
        # the store last built: hard and soft clauses plus the current target
        self._built_stor: tp.Optional[tsm.wcnf_storage] = None

    @property
    def mapping(self) -> tp.Dict[str, int]:
        return reduce_ex(self._mappings + [self._target_mapping])

    @property
    def num_clauses(self) -> int:
        return self._num_clauses

    @property
    def cnf_storage(self) -> tp.Optional[tsm.wcnf_storage]:
        return self._built_stor if self._built_stor is not None else self._cnf_stor

    def add_hard_constraint(self, template_constraint: bx.BaseExpr, foralls: tp.Dict[str, tp.Sequence[int]],
                            shift_pb_variable: int, shift_bx_variable: int) -> None:
        self.__dump_hard_constraints()
        args, offset, count = self.__inner_add_constraint(template_constraint, None, foralls, shift_pb_variable,
                                                          shift_bx_variable)
        self._cur_count_clauses_hard_constraints += count
        self.__queue(self._list_hard_constraint_dump_args, args, offset, count)

    def add_target_constraint(self, template_constraint: bx.BaseExpr, foralls: tp.Dict[str, tp.Sequence[int]],
                              shift_pb_variable: int, shift_bx_variable: int) -> None:
        args, _, count = self.__inner_add_constraint(template_constraint, None, foralls, shift_pb_variable,
                                                     shift_bx_variable)
        mapping = One2OneDumper.dump([args])
        self._target_stor = args.cnf_stor
        self._target_mapping = mapping
        self._target_num_clauses = count
        self._built_stor = None

    def reset_target(self) -> None:
        """Drops the clauses of the current target."""
        self._target_stor = None
        self._target_mapping = {}
        self._target_num_clauses = 0
        self._built_stor = None

    def add_soft_formula(self, template_constraint: bx.BaseExpr, weights: tp.Sequence[int],
                         foralls: tp.Dict[str, tp.Sequence[int]], shift_pb_variable: int,
                         shift_bx_variable: int) -> None:
        self.hard_weight += sum(weights) * self.__instances(foralls)
        self.__dump_soft_constraints()
        args, offset, count = self.__inner_add_constraint(template_constraint, weights, foralls, shift_pb_variable,
                                                          shift_bx_variable)
        self._cur_count_clauses_soft_constraints += count
        self.__queue(self._list_soft_constraint_dump_args, args, offset, count)

    def __queue(self, pending: tp.List[DumpArgs], args: DumpArgs, offset: int, count: int) -> None:
        pending.append(args)
        self._cur_init_shift_variable += offset
        self._num_clauses += count
        self._num_formula += 1

    def build_cnf_formula(self, name_formula: str) -> None:
        self.__dump_hard_constraints()
        stor = self.__output_storage()
        stor.set_model_name(name_formula)
        stor.set_variable_count(max(self.mapping.values()))
        stor.set_clause_count(self._num_clauses + self._target_num_clauses)

    def build_wcnf_formula(self, name_formula: str) -> None:
        self.__dump_hard_constraints()
        self.__dump_soft_constraints()
        stor = self.__output_storage()
        stor.set_model_name(name_formula)
        stor.set_variable_count(max(self.mapping.values()))
        stor.set_clause_count(self._num_clauses)
        stor.set_weight_limit(self.hard_weight)               # an int: the store keeps it exactly

    def __output_storage(self) -> tsm.wcnf_storage:
        if self._target_stor is None:
            self._built_stor = self._cnf_stor
        else:
            self._built_stor = self.__create_cnf_storage()
            self._built_stor.merge(self._cnf_stor)
            self._built_stor.merge(self._target_stor)
        return self._built_stor

    def __dump_hard_constraints(self) -> None:
        if self._cur_count_clauses_hard_constraints > 0:
            self.__dump(self._list_hard_constraint_dump_args)
            self._cur_count_clauses_hard_constraints = 0

    def __dump_soft_constraints(self) -> None:
        if self._cur_count_clauses_soft_constraints > 0:
            self.__dump(self._list_soft_constraint_dump_args)
            self._cur_count_clauses_soft_constraints = 0

    def __dump(self, list_dump_args: tp.List[DumpArgs]) -> None:
        # fresh stores, so that a dump that raised and runs again writes every clause once
        for args in list_dump_args:
            args.cnf_stor = self.__create_cnf_storage()
        self._mappings.append(One2OneDumper.dump(list_dump_args))
        self.__cnf_stor_merge(list_dump_args)
        list_dump_args.clear()
        self._built_stor = None

    @staticmethod
    def __instances(foralls: tp.Dict[str, tp.Sequence[int]]) -> int:
        return reduce(mul, (len(values) for values in foralls.values()), 1)

    def __inner_add_constraint(self, template_constraint, weights, foralls, shift_pb_variable, shift_bx_variable):
        clauses = self.__bx2list_clauses(template_constraint)
        forall_clauses(foralls)
        eval_state = {name: var.copy() for name, var in self._target_variables.items()}
        args = DumpArgs(clauses, weights, dict(foralls), self._num_formula, self._cur_init_shift_variable,
                        shift_pb_variable, shift_bx_variable, 0, eval_state, self.__create_cnf_storage())
        instances = self.__instances(foralls)
        if weights is None:
            kept = len(clauses)
        else:
            kept = sum(1 for w in weights[:len(clauses)] if w != 0)
        return args, instances * (shift_pb_variable + shift_bx_variable), instances * kept

    @staticmethod
    def __bx2list_clauses(bx_clauses: bx.BaseExpr) -> tp.Sequence[tp.Sequence[str]]:
        def literal_text(lit) -> str:
            text = str(lit)
            return text.replace("~", "-") if "(" in text else "'" + text + "'"

        def parsing_clause(clause) -> tp.List[str]:
            if isinstance(clause, bx.Or):
                return [literal_text(lit) for lit in clause.get_args()]
            return [literal_text(clause)]

        if isinstance(bx_clauses, bx.One):
            return []
        if isinstance(bx_clauses, bx.Zero):
            return [[]]
        if isinstance(bx_clauses, bx.And):
            return [parsing_clause(clause) for clause in bx_clauses.get_args()]
        return [parsing_clause(bx_clauses)]

    @staticmethod
    def __create_cnf_storage() -> tsm.wcnf_storage:
        return tsm.wcnf_storage()

    def __cnf_stor_merge(self, list_dump_args: tp.List[DumpArgs]) -> None:
        for args in list_dump_args:
            if args.cnf_stor is not None:
                self._cnf_stor.merge(args.cnf_stor)
