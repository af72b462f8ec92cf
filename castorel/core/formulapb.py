"""Pseudo-Boolean comparisons of castorel: range checks of their weights,
their clauses through pbct, the stand-in literals that wait for a statement's
polarity, and their weighted literals for MaxSAT."""

import itertools
import typing as tp

import norlet.tesmire.bxpr as bx
import norlet.tesmire.pbct as pb

from .cst_logger import *
from .dumper import WrittenClauses

_INT64 = (-2 ** 63, 2 ** 63 - 1)
_LEQ, _GEQ, _BOTH = pb.Comparator_type.LEQ, pb.Comparator_type.GEQ, pb.Comparator_type.BOTH
# names of the literals that stand for comparisons until a statement is complete; model names never begin with "_"
_STAND_IN = "_pbct_def_"


class WeightRangeError(ValueError):
    """A coefficient or a border that the engine's 64-bit pseudo-Boolean constraints cannot hold."""


def _in_range(kind: str, value) -> None:
    if not _INT64[0] <= value <= _INT64[1]:
        raise WeightRangeError(kind + " " + str(value) + " is outside the 64-bit range of pseudo-Boolean"
                               " constraints (-2^63 to 2^63 - 1)")


def _check_pairs(pairs) -> None:
    for _, coefficient in pairs:
        _in_range("Coefficient", coefficient)


def check_coefficients(expression) -> None:
    """Refuses a sum with a coefficient outside 64 bits (WeightRangeError)."""
    if hasattr(expression, "to_maxsat"):
        _check_pairs(expression.to_maxsat())


def _encoded(manager, weighted_lits, comparator, *border) -> tp.List[tp.List[int]]:
    """The encoder's clauses of one constraint; auxiliary numbers come from the manager."""
    constraint = pb.PBConstraint(weighted_lits, comparator, *border)
    database = pb.VectorClauseDatabase(manager.pb_config)
    try:
        pb.pb2cnf(manager.pb_config).encode2(constraint, database, manager.pb_var_manager)
        return database.get_clauses()
    except MemoryError:
        # the clauses made so far go before the error travels on, so that the caller has memory to go on with
        del database
        raise


def _bx_clause(manager, clause) -> bx.BaseExpr:
    get_pb_var = manager.get_pb_var
    return bx.or_s([get_pb_var(lit) if lit > 0 else ~get_pb_var(-lit) for lit in clause])


class _Definition:
    """A comparison whose clauses need auxiliary variables. Those clauses force the comparison but do not
    follow from it, so inside a formula it stands for a literal c defined by c -> comparison and, where c
    is also wanted false, ~c -> complement of the comparison."""

    def __init__(self, manager, pairs, comparator, border, clauses):
        self._manager = manager
        self._pairs = pairs
        self._clauses = clauses
        if len(border) == 1:
            upper = lower = border[0]
        else:
            upper, lower = border
        # the complement over integers, as a disjunction of one-sided parts
        if comparator == _LEQ:
            self._complement = [(_GEQ, upper + 1)]
        elif comparator == _GEQ:
            self._complement = [(_LEQ, lower - 1)]
        else:
            self._complement = [(_LEQ, lower - 1), (_GEQ, upper + 1)]

    def release(self) -> None:
        """Lets the clauses go once the statement's clauses are made."""
        self._clauses = []

    def forcing(self, guard: tp.Optional[int]) -> tp.List[tp.List[int]]:
        """Clauses of guard -> comparison (of the comparison itself without a guard)."""
        if guard is None:
            return self._clauses
        return [[-guard] + clause for clause in self._clauses]

    def refuting(self, guard: tp.Optional[int]) -> tp.List[tp.List[int]]:
        """Clauses of ~guard -> complement (of the complement itself without a guard)."""
        low = sum(w for _, w in self._pairs if w < 0)
        high = sum(w for _, w in self._pairs if w > 0)
        parts = []
        for comparator, bound in self._complement:
            if comparator == _GEQ:
                always, never = low >= bound, high < bound
            else:
                always, never = high <= bound, low > bound
            if always:
                return []
            if not never:
                parts.append(self._part(comparator, bound))
        lead = [] if guard is None else [guard]
        if len(parts) == 0:
            return [lead]
        if len(parts) == 1:
            return [lead + clause for clause in _encoded(self._manager, *parts[0])]
        selectors = [self._manager.pb_var_manager.get_variable() for _ in parts]
        clauses = [lead + selectors]
        for selector, part in zip(selectors, parts):
            clauses.extend([-selector] + clause for clause in _encoded(self._manager, *part))
        return clauses

    def _part(self, comparator, bound):
        """The encoder's arguments of sum <= bound or sum >= bound; a bound one past the 64-bit range is
        written over the negated literals (sum of w * ~x compared with the sum of all w minus the bound)."""
        if _INT64[0] <= bound <= _INT64[1]:
            return [pb.WeightedLit(v, w) for v, w in self._pairs], comparator, bound
        mirrored = sum(w for _, w in self._pairs) - bound
        _in_range("Border", mirrored)
        return [pb.WeightedLit(-v, w) for v, w in self._pairs], _LEQ if comparator == _GEQ else _GEQ, mirrored


def _uses_auxiliaries(pairs, clauses) -> bool:
    """Whether the clauses hold a variable that is not the sum's own. The encoder draws its auxiliaries
    after the sum's variables were numbered, so they are the numbers above the largest own one."""
    top = max((v for v, _ in pairs), default=0)
    # an encoding that has auxiliaries mostly shows one in its first clauses
    for clause in itertools.islice(clauses, 64):
        for lit in clause:
            if lit > top or -lit > top:
                return True
    filled = [clause for clause in clauses if clause]
    return bool(filled) and (max(map(max, filled)) > top or -min(map(min, filled)) > top)


class FormulaPB:
    def __init__(self, expression, comparator, *border):
        self.expression = expression
        self.comparator = comparator
        self.border = border

    def to_bx(self, manager):
        log_d("FormulaPB before to_bx: " + str(self.expression))
        clauses = _encoded(manager, self.expression.to_pb(), self.comparator, *self.border)
        pairs = None if manager.definitions is None else self.expression.to_maxsat()
        if pairs is not None and _uses_auxiliaries(pairs, clauses):
            result = manager.bx_context.get_var(_STAND_IN + str(len(manager.definitions)))
            manager.definitions[result] = _Definition(manager, pairs, self.comparator, self.border, clauses)
        else:
            # the clauses themselves; over the sum's own variables alone they say exactly the comparison anywhere
            result = bx.and_s([_bx_clause(manager, clause) for clause in clauses])
        log_d("Bx formula from FormulaPB: " + str(result))
        return result

    def to_maxsat(self, manager, minimization):
        log_d("FormulaPB before to_maxsat: " + str(self.expression))
        weights = []
        literals = []
        minimization = bool(minimization)
        for pb_var, weight in self.expression.to_maxsat():
            weights.append(abs(weight))
            v = manager.get_pb_var(pb_var)
            literals.append(~v if (weight > 0) == minimization else v)
        return bx.and_(literals), weights


_POS, _NEG, _TWO = 1, 2, 3
_FLIP = {_POS: _NEG, _NEG: _POS, _TWO: _TWO}


def _argument_polarities(node, polarity):
    """The polarity of each argument of an operator that stands in the given polarity."""
    args = node.get_args()
    flip = _FLIP[polarity]
    if isinstance(node, (bx.And, bx.Or)):
        return [(a, polarity) for a in args]
    if isinstance(node, (bx.Nand, bx.Nor)):
        return [(a, flip) for a in args]
    if isinstance(node, bx.Implies):
        return [(args[0], flip), (args[1], polarity)]
    if isinstance(node, bx.NotImplies):
        return [(args[0], polarity), (args[1], flip)]
    if isinstance(node, bx.IfThenElse):
        return [(args[0], _TWO), (args[1], polarity), (args[2], polarity)]
    if isinstance(node, bx.NotIfThenElse):
        return [(args[0], _TWO), (args[1], flip), (args[2], flip)]
    # Xor, Xnor, Equal, Unequal and anything else: both ways
    return [(a, _TWO) for a in args]


def _stand_in_uses(root, definitions):
    """For each stand-in literal of the expression: the polarities it occurs in and how often."""
    polarity = {}
    count = {}
    stack = [(root, _POS)]
    seen = set()
    alive = []  # keeps the visited operators, so that their ids stay theirs
    while stack:
        node, pol = stack.pop()
        if isinstance(node, bx.Operator):
            key = (id(node), pol)
            if key in seen:
                continue
            seen.add(key)
            alive.append(node)
            stack.extend(_argument_polarities(node, pol))
            continue
        if isinstance(node, bx.Complement):
            node, pol = node.not_(), _FLIP[pol]
        if node in definitions:
            polarity[node] = polarity.get(node, 0) | pol
            count[node] = count.get(node, 0) + 1
    return polarity, count


def literal_text(name: str, negative: bool) -> str:
    """A literal as a clause text of the formula container: an element's name is code (x(i,2), -x(i,2)), an
    auxiliary's a quoted name ('_pbct_aux_3', '~_pbct_aux_3')."""
    if "(" in name:
        return "-" + name if negative else name
    return "'~" + name + "'" if negative else "'" + name + "'"


def _written_clauses(manager, clauses, written: WrittenClauses) -> bool:
    """Adds encoder clauses and the clause text of each distinct literal; False when one is empty."""
    if not all(clauses):
        return False
    name_of, named, texts = manager.pb_var_name, manager.pb2name.get, written.texts
    # the literals in the order they first appear, which numbers the auxiliaries; written as literal_text
    # writes them
    for lit in dict.fromkeys(itertools.chain.from_iterable(clauses)):
        if lit > 0:
            name = named(lit) or name_of(lit)
            texts[lit] = name if "(" in name else "'" + name + "'"
        else:
            name = named(-lit) or name_of(-lit)
            texts[lit] = "-" + name if "(" in name else "'~" + name + "'"
    written.extend(clauses)
    return True


def clause_form(result, manager, aux_name: str, written: tp.Optional[WrittenClauses] = None) -> bx.BaseExpr:
    """The clauses of an evaluated statement: its Tseytin form, and the definitions of the comparisons
    that stand in it as literals. A comparison that is a conjunct of the statement (or its negation)
    gives its clauses (or those of its complement) directly. With written, the clauses of the
    definitions go there as clause texts, and the expression holds the rest."""
    definitions = manager.definitions
    if not definitions:
        return result.tseytin(manager.bx_context, aux_name)
    polarity, count = _stand_in_uses(result, definitions)
    tops = list(result.get_args()) if isinstance(result, bx.And) else [result]
    kept = []
    clauses = []
    for top in tops:
        var, negated = (top.not_(), True) if isinstance(top, bx.Complement) else (top, False)
        if var in definitions and count[var] == 1:
            d = definitions[var]
            clauses.extend(d.refuting(None) if negated else d.forcing(None))
            del polarity[var]
        else:
            kept.append(top)
    rest = result if len(kept) == len(tops) else bx.and_s(kept)
    names = {}
    for var, pol in polarity.items():
        d = definitions[var]
        guard = manager.pb_var_manager.get_variable()
        names[var] = manager.get_pb_var(guard)
        if pol & _POS:
            clauses.extend(d.forcing(guard))
        if pol & _NEG:
            clauses.extend(d.refuting(guard))
    if names:
        rest = rest.compose(names)
    rest = rest.tseytin(manager.bx_context, aux_name)
    parts = [] if isinstance(rest, bx.One) else list(rest.get_args()) if isinstance(rest, bx.And) else [rest]
    if written is None:
        return bx.and_s(parts + [_bx_clause(manager, clause) for clause in clauses])
    for d in definitions.values():
        d.release()
    if not _written_clauses(manager, clauses, written):
        written.clear()
        return bx.zero()
    return bx.and_s(parts)
