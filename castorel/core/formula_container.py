import typing as tp
from functools import reduce
from operator import mul, ior

import norlet.tesmire as tsm
import norlet.tesmire.bxpr as bx

from .dumper import DumpArgs, One2OneDumper, WrittenClauses, reduce_ex, forall_clauses


_TSEYTIN = "_bxpr_aux"
# variable names under which an element's text would read as an operator of the expression's text
_READ_AS_TEXT = frozenset({"Or", "And"})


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
                            shift_pb_variable: int, shift_bx_variable: tp.Optional[int],
                            written: tp.Sequence[tp.Sequence[str]] = ()) -> None:
        """written: clause texts that go with the template's own clauses."""
        self.__dump_hard_constraints()
        args, offset, count = self.__inner_add_constraint(template_constraint, None, foralls, shift_pb_variable,
                                                          shift_bx_variable, written)
        self._cur_count_clauses_hard_constraints += count
        self.__queue(self._list_hard_constraint_dump_args, args, offset, count)

    def add_target_constraint(self, template_constraint: bx.BaseExpr, foralls: tp.Dict[str, tp.Sequence[int]],
                              shift_pb_variable: int, shift_bx_variable: tp.Optional[int],
                              written: tp.Sequence[tp.Sequence[str]] = ()) -> None:
        args, _, count = self.__inner_add_constraint(template_constraint, None, foralls, shift_pb_variable,
                                                     shift_bx_variable, written)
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

    def __inner_add_constraint(self, template_constraint, weights, foralls, shift_pb_variable, shift_bx_variable,
                               written=()):
        clauses, tseytin_count = self.__bx2list_clauses(template_constraint)
        if written:
            # the encoder's clauses keep their int literals, with the table of their texts
            template = WrittenClauses()
            template.extend(clauses)
            template.extend(written)
            template.texts = getattr(written, "texts", template.texts)
            clauses = template
        if shift_bx_variable is None:
            # one past the largest Tseytin auxiliary index, so that gaps keep every instance in its block
            shift_bx_variable = tseytin_count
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

    def __bx2list_clauses(self, bx_clauses: bx.BaseExpr) -> tp.Tuple[tp.Sequence[tp.Sequence[str]], int]:
        """The clause texts, and one past the largest index of a Tseytin auxiliary among them."""
        # each distinct literal is written once: its text is shared by every clause that holds it
        texts: tp.Dict[str, str] = {}
        if isinstance(bx_clauses, bx.One):
            clauses = []
        elif isinstance(bx_clauses, bx.Zero):
            clauses = [[]]
        elif _READ_AS_TEXT.isdisjoint(self._target_variables):
            clauses = FormulaContainer.__read_clauses(bx_clauses, texts)
        else:
            clauses = FormulaContainer.__walked_clauses(bx_clauses, texts)
        last = -1
        for text in texts.values():
            if _TSEYTIN in text:
                tail = text[text.rindex("_") + 1:-1]
                last = max(last, int(tail) if tail.isdigit() else 0)
        return clauses, last + 1

    @staticmethod
    def __literal_text(text: str, texts: tp.Dict[str, str]) -> str:
        written = texts[text] = text.replace("~", "-") if "(" in text else "'" + text + "'"
        return written

    @staticmethod
    def __read_clauses(bx_clauses: bx.BaseExpr, texts: tp.Dict[str, str]) -> tp.List[tp.List[str]]:
        """The clauses read from the expression's text, And(Or(a, ~b), c, ...), in one pass. A literal's name
        holds no ", " and balanced parentheses, so the text splits at ", " into literals, the first of a
        clause after "Or(" and its last before the clause's own closing parenthesis."""
        body = str(bx_clauses)
        if isinstance(bx_clauses, bx.And):
            body = body[4:-1]
        known = texts.get
        literal = FormulaContainer.__literal_text
        clauses = []
        clause = None
        for token in body.split(", "):
            if clause is None:
                if not token.startswith("Or("):
                    clauses.append([known(token) or literal(token, texts)])
                    continue
                clause = []
                token = token[3:]
            elif token[-1] == ")" and token.count("(") < token.count(")"):
                token = token[:-1]
                clause.append(known(token) or literal(token, texts))
                clauses.append(clause)
                clause = None
                continue
            clause.append(known(token) or literal(token, texts))
        return clauses

    @staticmethod
    def __walked_clauses(bx_clauses: bx.BaseExpr, texts: tp.Dict[str, str]) -> tp.List[tp.List[str]]:
        """The clauses read operand by operand (for variables whose names read as the operators' own)."""
        literal = FormulaContainer.__literal_text

        def parsing_clause(clause) -> tp.List[str]:
            if isinstance(clause, bx.Or):
                return [literal(str(lit), texts) for lit in clause.get_args()]
            return [literal(str(clause), texts)]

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
