"""Constraint texts in the exact shapes the modelling package writes (element
calls with .to_pb() and .to_bx(), index arithmetic, sums, products with a
coefficient, powers, comprehensions, the comparisons and the bx functions,
foralls lines, soft constraints and targets), each checked by brute force: the
store's models projected on the block are exactly the assignments under which
Python, evaluating the same text, finds the constraint true. Shapes that the
encoder has no rule for are refused with a clear log line."""

import ast
import gc
import itertools
import re

import pytest

import norlet.tesmire as tsm
from sat_helpers import hard_clauses

QUIET = {"log_console_enable": "false", "cdst.algorithm_enable": "true"}


@pytest.fixture(scope="module")
def manager():
    # Made before any test's working folder: it writes no log file.
    m = tsm.manager()
    assert m.init({**QUIET, "log_file_enable": "false"})
    yield m
    m.stop()
    del m
    gc.collect()


# ---- Python's reading of the texts ----

class B:
    """A truth value with the negation operator of the Boolean texts."""

    def __init__(self, value):
        self.value = bool(value)

    def __invert__(self):
        return B(not self.value)

    def __bool__(self):
        return self.value


class Element:
    def __init__(self, value):
        self.value = value

    def to_pb(self):
        return int(self.value)

    def to_bx(self):
        return B(self.value)

    def __bool__(self):
        return bool(self.value)

    def __invert__(self):
        return B(not self.value)


class Comparator:
    LEQ, GEQ, BOTH = "LEQ", "GEQ", "BOTH"


class Pb:
    Comparator_type = Comparator


class FormulaPB:
    def __init__(self, expression, comparator, *border):
        self.expression, self.comparator, self.border = expression, comparator, border

    def to_bx(self, manager):
        s, k = self.expression, self.border[0]
        return B(s <= k if self.comparator == "LEQ" else s >= k if self.comparator == "GEQ" else s == k)


class Bx:
    @staticmethod
    def and_s(items):
        return B(all(bool(b) for b in items))

    @staticmethod
    def or_s(items):
        return B(any(bool(b) for b in items))

    @staticmethod
    def xor_s(items):
        return B(sum(bool(b) for b in items) % 2 == 1)

    @staticmethod
    def eq_s(items):
        return B(len({bool(b) for b in items}) <= 1)

    @staticmethod
    def impl_s(a, b):
        return B((not a) or bool(b))

    @staticmethod
    def ite_s(c, a, b):
        return B(bool(a) if c else bool(b))

    @staticmethod
    def one():
        return B(True)

    @staticmethod
    def zero():
        return B(False)


def python_sum(*terms):
    return sum(terms)


def namespace(dims, values, counters):
    class Block:
        """x(i, j) and x[i, j]: the element."""

        def __call__(self, *index):
            assert len(index) == len(dims)
            for i, d in zip(index, dims):
                if not 0 <= i < d:
                    raise IndexError(index)
            return Element(values[index])

        def __getitem__(self, index):
            return self(*(index if isinstance(index, tuple) else (index,)))

    x = Block()

    ns = {"x": x, "Sum": python_sum, "FormulaPB": FormulaPB, "pb": Pb, "bx": Bx, "manager": None}
    ns.update(counters)
    return ns


def foralls_of(text):
    """The combinations of a foralls line as dicts of counter values; an entry
    may read the counters before it, as nested loops do."""
    body = ast.parse(text[len("Foralls: "):], mode="eval").body
    entries = [(ast.literal_eval(k), ast.unparse(v)) for k, v in zip(body.keys, body.values)]

    def expand(at, bound):
        if at == len(entries):
            return [dict(bound)]
        name, values = entries[at]
        return [row for v in eval(values, {"range": range, **bound}) for row in expand(at + 1, {**bound, name: v})]

    return expand(0, {})


def holds(text, foralls, dims, values):
    return all(bool(eval(text, namespace(dims, values, c))) for c in foralls_of(foralls))


def pb_value(text, foralls, dims, values):
    total = 0
    for c in foralls_of(foralls):
        v = eval(text, namespace(dims, values, c))
        total += v.to_pb() if isinstance(v, Element) else int(v)
    return total


# ---- the store ----

def satisfiable(clauses, fixed):
    """Small DPLL over the clauses with the fixed literals."""
    assign = dict(fixed)

    def propagate(assign):
        changed = True
        while changed:
            changed = False
            for c in clauses:
                free = None
                count = 0
                sat = False
                for lit in c:
                    v = assign.get(abs(lit))
                    if v is None:
                        free = lit
                        count += 1
                    elif v == (lit > 0):
                        sat = True
                        break
                if sat:
                    continue
                if count == 0:
                    return False
                if count == 1:
                    assign[abs(free)] = free > 0
                    changed = True
        return True

    def search(assign):
        if not propagate(assign):
            return False
        for c in clauses:
            for lit in c:
                if abs(lit) not in assign:
                    for value in (lit > 0, lit < 0):
                        trial = dict(assign)
                        trial[abs(lit)] = value
                        if search(trial):
                            return True
                    return False
        return True

    return search(assign)


def block_serials(e, dims):
    names = e.get_var_mapping().get_var_map()
    serials = {}
    for index in itertools.product(*(range(d) for d in dims)):
        serials[index] = names["x[" + ",".join(map(str, index)) + "]"]
    return serials


def assignments(dims):
    cells = list(itertools.product(*(range(d) for d in dims)))
    for bits in itertools.product([False, True], repeat=len(cells)):
        yield dict(zip(cells, bits))


def build(manager, dims, rows):
    """rows: (kind, text, foralls, weight, minimization)."""
    e = manager.create_formula_encoder("shapes")
    assert e is not None
    e.create_variables("x", list(dims))
    for kind, text, foralls, weight, minimization in rows:
        if kind == "hard":
            e.add_constraint(text, foralls)
        elif kind == "soft":
            e.add_soft_constraint(text, foralls, weight, minimization)
        else:
            e.add_target(text)
    return e


NO = "Foralls: {}"
FI3 = "Foralls: {'i': range(0, 3)}"

# (text, foralls, dims), hard constraints in the package's exact texts.
HARD = [
    ("FormulaPB(x(0).to_pb(), pb.Comparator_type.LEQ, 0).to_bx(manager)", NO, (4,)),
    ("FormulaPB(x(0).to_pb() + x(1).to_pb(), pb.Comparator_type.BOTH, 1).to_bx(manager)", NO, (4,)),
    ("FormulaPB(x(0).to_pb() - 2 * (x(1).to_pb()), pb.Comparator_type.GEQ, 0).to_bx(manager)", NO, (4,)),
    ("FormulaPB(3 * (x(0).to_pb()), pb.Comparator_type.LEQ, 2).to_bx(manager)", NO, (4,)),
    ("FormulaPB(x(0).to_pb() + x(1).to_pb() + x(2).to_pb() + x(3).to_pb(), pb.Comparator_type.GEQ, 2).to_bx(manager)",
     NO, (4,)),
    ("FormulaPB(Sum(*[x(i).to_pb() for i in range(0, 4)]), pb.Comparator_type.LEQ, 2).to_bx(manager)", NO, (4,)),
    ("FormulaPB(Sum(*[x(0).to_pb(), x(1).to_pb()]), pb.Comparator_type.LEQ, 1).to_bx(manager)", NO, (4,)),
    ("FormulaPB(Sum(*[x(0).to_pb() ]), pb.Comparator_type.GEQ, 1).to_bx(manager)", NO, (4,)),
    ("FormulaPB(Sum(*[2 ** i * (x(i).to_pb()) for i in range(0, 3)]), pb.Comparator_type.BOTH, 5).to_bx(manager)", NO,
     (4,)),
    ("FormulaPB(Sum(*[x(i).to_pb() for i in [0, 2, 3]]), pb.Comparator_type.GEQ, 2).to_bx(manager)", NO, (4,)),
    ("FormulaPB(x(i).to_pb() + x(i + 1).to_pb(), pb.Comparator_type.LEQ, 1).to_bx(manager)", FI3, (4,)),
    ("FormulaPB(2 * (x(0).to_pb() + x(1).to_pb()) - x(2).to_pb(), pb.Comparator_type.LEQ, 1).to_bx(manager)", NO,
     (4,)),
    ("FormulaPB(x(0).to_pb() - x(1).to_pb() + x(2).to_pb(), pb.Comparator_type.BOTH, 0).to_bx(manager)", NO, (4,)),
    ("FormulaPB(Sum(*[x(i).to_pb() for i in range(0, 4)]), pb.Comparator_type.LEQ, -1).to_bx(manager)", NO, (4,)),
    ("FormulaPB(x(3).to_pb() - x(0).to_pb() - x(1).to_pb() - x(2).to_pb(), pb.Comparator_type.GEQ, -1).to_bx(manager)",
     NO, (4,)),
    ("FormulaPB(x(0).to_pb() - (x(1).to_pb() + x(2).to_pb()), pb.Comparator_type.LEQ, -1).to_bx(manager)", NO, (4,)),
    ("FormulaPB(x(0).to_pb() - x(1).to_pb() + x(2).to_pb(), pb.Comparator_type.GEQ, 1).to_bx(manager)", NO, (4,)),
    ("bx.xor_s([x(0).to_bx(), bx.zero()])", NO, (4,)),
    ("bx.and_s([x(0).to_bx(), x(1).to_bx()])", NO, (4,)),
    ("bx.or_s([x(0).to_bx(), x(1).to_bx()])", NO, (4,)),
    ("bx.xor_s([x(0).to_bx(), x(1).to_bx()])", NO, (4,)),
    ("bx.xor_s([x(0).to_bx(), bx.one()])", NO, (4,)),
    ("~(x(0).to_bx())", NO, (4,)),
    ("~(bx.and_s([x(0).to_bx(), x(1).to_bx()]))", NO, (4,)),
    ("bx.and_s([FormulaPB(x(0).to_pb(), pb.Comparator_type.LEQ, 0).to_bx(manager), x(1).to_bx()])", NO, (4,)),
    ("bx.eq_s([x(0).to_bx(), x(1).to_bx(), x(2).to_bx()])", NO, (4,)),
    ("bx.impl_s(x(0).to_bx(), x(1).to_bx())", NO, (4,)),
    ("bx.ite_s(x(0).to_bx(), x(1).to_bx(), x(2).to_bx())", NO, (4,)),
    ("bx.or_s([x(0).to_bx() ])", NO, (4,)),
    ("bx.and_s([x(i).to_bx() for i in range(0, 4)])", NO, (4,)),
    ("bx.or_s([x(i).to_bx() for i in [1, 3]])", NO, (4,)),
    ("bx.xor_s([bx.one() for k in [0, 1]])", NO, (4,)),
    ("bx.and_s([bx.or_s([x(i).to_bx() for i in range(0, 2)]) for j in range(0, 3)])", NO, (4,)),
    ("bx.impl_s(x(i).to_bx(), x(i + 1).to_bx())", FI3, (4,)),
    ("x(0)", NO, (4,)),
    ("x(i)", "Foralls: {'i': [1, 3]}", (4,)),
    ("bx.one()", NO, (4,)),
    ("bx.zero()", NO, (4,)),
    ("bx.impl_s(x(3).to_bx(), FormulaPB(x(0).to_pb() + x(1).to_pb(), pb.Comparator_type.BOTH, 1).to_bx(manager))", NO,
     (4,)),
    ("bx.ite_s(x(0).to_bx(), FormulaPB(x(1).to_pb() + x(2).to_pb(), pb.Comparator_type.GEQ, 2).to_bx(manager), "
     "~(x(3).to_bx()))", NO, (4,)),
    ("bx.or_s([~(x(i).to_bx()), ~(x(i + 1).to_bx())])", FI3, (4,)),
    ("bx.and_s([bx.or_s([x(0).to_bx(), x(1).to_bx()]), bx.xor_s([x(2).to_bx(), x(3).to_bx()])])", NO, (4,)),
    ("bx.eq_s([x(0).to_bx(), ~(x(1).to_bx())])", NO, (4,)),
    ("bx.and_s([x(i + j).to_bx() ])", "Foralls: {'i': range(0, 2), 'j': range(0, 2)}", (4,)),
    ("bx.or_s([x(3 - i).to_bx(), x(i).to_bx()])", "Foralls: {'i': range(0, 2)}", (4,)),
    ("FormulaPB(Sum(*[x(i,j).to_pb() for j in range(0, 3)]), pb.Comparator_type.BOTH, 1).to_bx(manager)", FI3, (3, 3)),
    ("bx.and_s([x(i,j).to_bx() for i in range(0, 2) for j in range(0, 3)])", NO, (3, 3)),
    ("bx.impl_s(x(i,j).to_bx(), ~(x(i + 1,j + 1).to_bx()))", "Foralls: {'i': range(0, 2), 'j': range(0, 2)}", (3, 3)),
    ("bx.or_s([~(x(i,j).to_bx()), ~(x(i,j + 1).to_bx())])", "Foralls: {'i': range(0, 3), 'j': range(0, 2)}", (3, 3)),
    ("FormulaPB(Sum(*[x(i,j).to_pb() for i in range(0, 3) for j in range(0, 3)]), pb.Comparator_type.LEQ, 2)"
     ".to_bx(manager)", NO, (3, 3)),
    ("bx.impl_s(x(i,j).to_bx(), x(j,i).to_bx())", "Foralls: {'i': range(0, 3), 'j': range(0, 3)}", (3, 3)),
    ("FormulaPB(x(i,0).to_pb() + x(i,1).to_pb() - x(i,2).to_pb(), pb.Comparator_type.GEQ, 0).to_bx(manager)",
     "Foralls: {'i': [0, 2]}", (3, 3)),
    ("x(i,2 * i)", "Foralls: {'i': range(0, 2)}", (3, 3)),
    ("bx.or_s([x(i - 1,j).to_bx(), x(i,j).to_bx()])", "Foralls: {'i': range(1, 3), 'j': [0]}", (3, 3)),
    ("bx.or_s([x(i,j,k).to_bx() for k in range(0, 2)])", "Foralls: {'i': range(0, 2), 'j': range(0, 2)}", (2, 2, 2)),
    ("FormulaPB(Sum(*[x(i,j,k).to_pb() for i in range(0, 2) for j in range(0, 2) for k in range(0, 2)]), "
     "pb.Comparator_type.BOTH, 4).to_bx(manager)", NO, (2, 2, 2)),
    ("bx.xor_s([x(0,0,0).to_bx(), x(1,1,1).to_bx(), x(0,1,0).to_bx()])", NO, (2, 2, 2)),
    ("bx.impl_s(x(i,j,0).to_bx(), x(i,j,1).to_bx())", "Foralls: {'i': range(0, 2), 'j': range(0, 2)}", (2, 2, 2)),
    # a second for clause whose range reads the first counter
    ("FormulaPB(Sum(*[x(k,l).to_pb() for k in range(0, 3) for l in range(k, 3)]), pb.Comparator_type.GEQ, 4)"
     ".to_bx(manager)", NO, (3, 3)),
    ("bx.or_s([x(k,l).to_bx() for k in range(0, 3) for l in range(k + 1, 3)])", NO, (3, 3)),
    ("bx.and_s([bx.or_s([x(k,l).to_bx() for l in range(0, k)]) for k in range(1, 3)])", NO, (3, 3)),
    # foralls entries that read the counters before them
    ("x(i,j)", "Foralls: {'i': range(0, 3), 'j': range(0, i)}", (3, 3)),
    ("bx.or_s([x(i,j).to_bx(), x(j,i).to_bx()])", "Foralls: {'i': range(0, 3), 'j': range(i + 1, 3)}", (3, 3)),
    ("x(i,j)", "Foralls: {'i': [0, 2], 'j': [i, 2 - i]}", (3, 3)),
    ("FormulaPB(Sum(*[x(i,l).to_pb() for l in range(0, j)]), pb.Comparator_type.LEQ, 1).to_bx(manager)",
     "Foralls: {'i': range(0, 2), 'j': range(i + 1, 3)}", (3, 3)),
    # coefficients, constant terms and bounds that read the counters: one template serves the
    # combinations whose comparisons mean the same (signs, zeros and saturation change with i)
    ("FormulaPB((i - 1) * (x(0).to_pb()) + x(1).to_pb() - i, pb.Comparator_type.GEQ, 0).to_bx(manager)",
     "Foralls: {'i': range(0, 4)}", (4,)),
    ("bx.or_s([FormulaPB(Sum(*[(i + j) * (x(j).to_pb()) for j in range(0, 3)]), pb.Comparator_type.BOTH, i + 1)"
     ".to_bx(manager), x(3).to_bx()])", "Foralls: {'i': range(0, 3)}", (4,)),
    ("~(FormulaPB(Sum(*[(2 - i) * (x(i).to_pb()), x(3).to_pb()]), pb.Comparator_type.LEQ, 1).to_bx(manager))",
     "Foralls: {'i': range(0, 3)}", (4,)),
    ("bx.xor_s([FormulaPB(i * j * (x(0).to_pb()) - x(1).to_pb(), pb.Comparator_type.LEQ, j - 1).to_bx(manager), "
     "x(2).to_bx()])", "Foralls: {'i': range(0, 3), 'j': [0, 2]}", (4,)),
    ("FormulaPB(Sum(*[(i + 1) * (x(0).to_pb()), x(1).to_pb(), x(2).to_pb()]), pb.Comparator_type.GEQ, 2).to_bx(manager)",
     "Foralls: {'i': range(0, 6)}", (4,)),
    # elements in brackets
    ("(x[0])", NO, (4,)),
    ("(x(1).to_bx())", NO, (4,)),
    ("~(x[2])", NO, (4,)),
    ("bx.or_s([(x(0).to_bx()), (x[1]), ~(x(2).to_bx())])", NO, (4,)),
    ("bx.impl_s((x[i]), (x(i + 1).to_bx()))", FI3, (4,)),
    # an empty comprehension is its operator's identity: and, eq true; or, xor false; an empty sum gives no term,
    # which a sum with other terms (a constant too) takes
    ("bx.and_s([x(i).to_bx() for i in range(0, 0)])", NO, (4,)),
    ("bx.eq_s([x(i).to_bx() for i in range(2, 2)])", NO, (4,)),
    ("bx.or_s([x(i).to_bx() for i in range(3, 1)])", NO, (4,)),
    ("bx.xor_s([x(i).to_bx() for i in range(0, 0)])", NO, (4,)),
    ("bx.or_s([x(1).to_bx(), bx.and_s([x(i).to_bx() for i in range(0, 0)])])", NO, (4,)),
    ("bx.xor_s([x(1).to_bx(), bx.eq_s([x(i).to_bx() for i in range(0, 0)])])", NO, (4,)),
    ("bx.and_s([x(j).to_bx() for j in range(0, i)])", "Foralls: {'i': range(0, 3)}", (4,)),
    ("bx.eq_s([x(j).to_bx() for j in range(0, i)])", "Foralls: {'i': range(0, 4)}", (4,)),
    ("bx.impl_s(x(i).to_bx(), bx.or_s([x(j).to_bx() for j in range(0, i)]))", "Foralls: {'i': range(0, 4)}", (4,)),
    ("bx.ite_s(x(0).to_bx(), bx.xor_s([x(j).to_bx() for j in range(1, i)]), bx.and_s([x(j).to_bx() for j in "
     "range(1, i)]))", "Foralls: {'i': range(1, 4)}", (4,)),
    ("FormulaPB(Sum(*[x(j).to_pb() for j in range(0, i)]) + x(3).to_pb(), pb.Comparator_type.GEQ, 1).to_bx(manager)",
     "Foralls: {'i': range(0, 3)}", (4,)),
    ("FormulaPB(Sum(*[x(j).to_pb() for j in range(2, 2)]) + 3, pb.Comparator_type.GEQ, 3).to_bx(manager)", NO, (4,)),
    ("FormulaPB(2 * Sum(*[x(j).to_pb() for j in range(2, 2)]) + x(1).to_pb(), pb.Comparator_type.GEQ, 1).to_bx(manager)",
     NO, (4,)),
    # a power of a 0/1 element: x ** n is x (n >= 1), x ** 0 is 1, b ** x is 1 + (b - 1) x
    ("FormulaPB(x(0).to_pb() ** 2 + x(1).to_pb(), pb.Comparator_type.LEQ, 1).to_bx(manager)", NO, (4,)),
    ("FormulaPB(3 ** x(0).to_pb() + x(1).to_pb(), pb.Comparator_type.GEQ, 3).to_bx(manager)", NO, (4,)),
    ("FormulaPB(x(0).to_pb() ** 0 + x(1).to_pb(), pb.Comparator_type.BOTH, 1).to_bx(manager)", NO, (4,)),
    ("FormulaPB(2 * (x(i).to_pb() ** (i + 1)) - 0 ** x(i + 1).to_pb(), pb.Comparator_type.GEQ, 0).to_bx(manager)",
     FI3, (4,)),
]


@pytest.mark.parametrize("text, foralls, dims", HARD)
def test_hard_texts_have_the_models_python_gives_them(manager, text, foralls, dims):
    e = build(manager, dims, [("hard", text, foralls, 0, False)])
    assert e.generate_cnf() is True, text
    store = e.get_cnf_storage()
    clauses = hard_clauses(store)
    serials = block_serials(e, dims)
    for values in assignments(dims):
        fixed = {serials[c]: v for c, v in values.items()}
        assert satisfiable(clauses, fixed) == holds(text, foralls, dims, values), (text, values)


# Soft texts: (text, foralls, dims, weight, minimization). The cost of an
# assignment is the weight times the distance of the sum from its best value.
SOFT = [
    ("x(0)", NO, (3,), 3, True),
    ("x(0)", NO, (3,), 3, False),
    ("x(i)", FI3, (3,), 2, False),
    ("x(i)", "Foralls: {'i': [0, 2]}", (3,), 2, True),
    ("Sum(*[x(i).to_pb() for i in range(0, 3)])", NO, (3,), 5, True),
    ("Sum(*[x(i).to_pb() for i in range(0, 3)])", NO, (3,), 1, False),
    ("Sum(*[x(i,j).to_pb() for j in range(0, 2)])", "Foralls: {'i': range(0, 2)}", (2, 2), 4, True),
    ("Sum(*[x(i,j).to_pb() for i in range(0, 2) for j in range(0, 2)])", NO, (2, 2), 7, False),
]


@pytest.mark.parametrize("text, foralls, dims, weight, minimization", SOFT)
def test_soft_texts_cost_their_weight_per_unit_of_the_sum(manager, text, foralls, dims, weight, minimization):
    hard = "bx.or_s([x(0).to_bx() ])" if len(dims) == 1 else "bx.or_s([x(0,0).to_bx() ])"
    e = build(manager, dims, [("hard", hard, NO, 0, False), ("soft", text, foralls, weight, minimization)])
    assert e.generate_cnf() is True, text
    store = e.get_cnf_storage()
    serials = block_serials(e, dims)
    soft = [(c.weight, list(c.lits)) for c in store.get_soft_clauses()]
    used = {abs(lit) for _, lits in soft for lit in lits}
    assert used <= set(serials.values()), text
    clauses = hard_clauses(store)
    values_of = list(assignments(dims))
    sums = [pb_value(text, foralls, dims, v) for v in values_of]
    best = min(sums) if minimization else max(sums)
    for values, s in zip(values_of, sums):
        fixed = {serials[c]: v for c, v in values.items()}
        truth = {serials[c]: v for c, v in values.items()}
        cost = sum(w for w, lits in soft if not any(truth[abs(l)] == (l > 0) for l in lits))
        assert cost == weight * abs(s - best), (text, values)
        assert satisfiable(clauses, fixed) == holds(hard, NO, dims, values)


TARGETS = [
    ("Sum(*[x(i).to_pb() for i in range(0, 3)])", (3,)),
    ("Sum(*[x(i,j).to_pb() for i in range(0, 2) for j in range(0, 2)])", (2, 2)),
    ("x(1)", (3,)),
]


@pytest.mark.parametrize("text, dims", TARGETS)
def test_targets_compile_and_add_no_clause(manager, text, dims):
    e = build(manager, dims, [("target", text, NO, 0, False)])
    assert e.generate_cnf() is True, text
    store = e.get_cnf_storage()
    assert hard_clauses(store) == [] and len(store.get_soft_clauses()) == 0


# Shapes the package writes for which the encoder has no rule: each fails its
# constraint, names it in the log, and the other constraints keep their clauses.
REFUSED = [
    ("soft", "x(0).to_pb() + x(1).to_pb()", NO, "Unsupported element: <x(0).to_pb() + x(1).to_pb()>"),
    ("soft", "3 * (x(0).to_pb())", NO, "Unsupported element: <3 * (x(0).to_pb())>"),
    ("soft", "Sum(*[x(0).to_pb(), x(1).to_pb()])", NO, "unsupported formula <Sum>"),
    ("soft", "Sum(*[2 ** i * (x(i).to_pb()) for i in range(0, 3)])", NO, "unsupported formula <Sum>"),
    ("soft", "FormulaPB(x(0).to_pb() + x(1).to_pb(), None, None).to_maxsat(manager, True)", NO,
     "Unsupported element: <FormulaPB(x(0).to_pb() + x(1).to_pb(), None, None).to_maxsat(manager, True)>"),
    ("target", "x(0).to_pb() + x(1).to_pb()", NO, "Unsupported element: <x(0).to_pb() + x(1).to_pb()>"),
    ("hard", "FormulaPB(x(0) * (x(1).to_pb()), pb.Comparator_type.LEQ, 0).to_bx(manager)", NO,
     "a product of two elements"),
    ("hard", "bx.eq_s([])", NO, "Unsupported element: <bx.eq_s([])>"),
    ("hard", "bx.and_s([])", NO, "Unsupported element: <bx.and_s([])>"),
    ("hard", "bx.or_s([x(i).to_bx() for i in range(0, 4, 2)])", NO, "Unsupported element: <range(0, 4, 2)>"),
    ("hard", "x(i)", "Foralls: {'i': range(0, 4, 2)}", "Unsupported element: <range(0, 4, 2)>"),
    # a bound is read with the counters in force when the comprehension is compiled
    ("hard", "bx.or_s([x(i).to_bx() for i in range(n)])", NO, "counter <n> in a number is bound nowhere"),
    ("hard", "bx.or_s([x(i).to_bx() for i in range(f(2))])", NO, "Unsupported element: <f(2)>"),
    ("hard", "bx.or_s([x(0).to_bx(), x(1).to_bx(), x(7).to_bx()])", NO, "unresolved element"),
    ("hard", "bx.or_s([x(0).to_maxsat(), x(1).to_bx()])", NO, "Unsupported element: <x(0).to_maxsat()>"),
    ("hard", "bx.or_s([x(0)(1).to_bx(), x(1).to_bx()])", NO, "Unsupported element: <x(0)(1).to_bx()>"),
    # Booleans as numbers: a border or a coefficient written True.
    ("hard", "FormulaPB(x(0).to_pb(), pb.Comparator_type.LEQ, True).to_bx(manager)", NO, "unsupported element in <"),
    ("hard", "FormulaPB(True * (x(0).to_pb()), pb.Comparator_type.LEQ, 0).to_bx(manager)", NO,
     "Unsupported element: <True>"),
    # powers that are no sum of elements
    ("hard", "FormulaPB(x(0).to_pb() ** -1, pb.Comparator_type.LEQ, 0).to_bx(manager)", NO, "a power of an element"),
    ("hard", "FormulaPB((x(0).to_pb() + x(1).to_pb()) ** 2, pb.Comparator_type.LEQ, 1).to_bx(manager)", NO,
     "a power of an element"),
    ("hard", "FormulaPB(x(0).to_pb() ** x(1).to_pb(), pb.Comparator_type.LEQ, 0).to_bx(manager)", NO,
     "a power of an element"),
    # statements the grammar leaves out refuse the whole constraint
    ("hard", "x(0).to_pb() + x(1).to_pb() >= 1", NO, "Unsupported element: <x(0).to_pb() + x(1).to_pb() >= 1>"),
    ("hard", "z = x(0)", NO, "Unsupported element: <z = x(0)>"),
    ("hard", "x(0); x(1)", NO, "Unsupported element: <x(0); x(1)>"),
    # a sum that gives no term at all (an empty comprehension, alone, scaled or added to another) does not
    # compile, nor does a constraint one of whose combinations gives such a sum
    *[("hard", "FormulaPB(%s, pb.Comparator_type.GEQ, 0).to_bx(manager)" % side, foralls,
       "a sum that gives no terms (its list of terms must not be empty)") for side, foralls in [
        ("Sum(*[x(j).to_pb() for j in range(2, 2)])", NO),
        ("Sum(*[])", NO),
        ("2 * Sum(*[x(j).to_pb() for j in range(2, 2)])", NO),
        ("Sum(*[x(j).to_pb() for j in range(2, 2)]) * 2", NO),
        ("Sum(*[x(j).to_pb() for j in range(2, 2)]) + Sum(*[x(j).to_pb() for j in range(3, 1)])", NO),
        ("Sum(*[x(j).to_pb() for j in range(0, i)])", "Foralls: {'i': range(0, 3)}")]],
    # a foralls entry that reads a counter bound after it, or nowhere
    ("hard", "x(i)", "Foralls: {'i': range(0, j), 'j': range(0, 2)}", "counter <j> in the foralls entry of <i> is not "
     "bound before it"),
]


@pytest.mark.parametrize("kind, text, foralls, reason", REFUSED)
def test_shapes_without_a_rule_are_refused(manager, tmp_path, kind, text, foralls, reason):
    m = tsm.manager()
    assert m.init(dict(QUIET))
    e = build(m, (4,), [("hard", "bx.or_s([x(2).to_bx(), x(3).to_bx()])", NO, 0, False),
                        (kind, text, foralls, 1, True)])
    assert e.generate_cnf() is False, text
    store = e.get_cnf_storage()
    assert hard_clauses(store) == [[3, 4]] and len(store.get_soft_clauses()) == 0
    m.stop()
    del e, m
    gc.collect()
    written = "".join(p.read_text() for p in (tmp_path / "logs").glob("*.log"))
    assert reason in written, written[-2000:]
    assert "Constraint [1] failed: " + text in written


# ---- whole models through the manager ----

def queens_model(n):
    rng = f"range(0, {n})"
    rows = [(f"FormulaPB(Sum(*[x(i,j).to_pb() for j in {rng}]), pb.Comparator_type.BOTH, 1).to_bx(manager)",
             f"Foralls: {{'i': {rng}}}"),
            (f"FormulaPB(Sum(*[x(i,j).to_pb() for i in {rng}]), pb.Comparator_type.BOTH, 1).to_bx(manager)",
             f"Foralls: {{'j': {rng}}}")]
    for d in range(1, n):
        f = f"Foralls: {{'i': range(0, {n - d}), 'j': range(0, {n - d})}}"
        rows.append((f"bx.or_s([~(x(i,j).to_bx()), ~(x(i + {d},j + {d}).to_bx())])", f))
        rows.append((f"bx.or_s([~(x(i,j + {d}).to_bx()), ~(x(i + {d},j).to_bx())])", f))
    return rows


def true_elements(e, manager, prefix):
    wd = manager.get_witness_data(tsm.algorithm_type.cdst)
    truth = {abs(v): v > 0 for v in wd.get_witness()}
    names = e.get_var_mapping().get_var_map()
    return [tuple(map(int, n[len(prefix) + 1:-1].split(","))) for n, s in names.items()
            if n.startswith(prefix + "[") and truth.get(s, False)]


@pytest.mark.parametrize("n, status", [(3, 20), (6, 10), (8, 10)])
def test_queens_in_the_package_texts(manager, n, status):
    e = manager.create_formula_encoder(f"queens{n}")
    e.create_variables("x", [n, n])
    for text, foralls in queens_model(n):
        e.add_constraint(text, foralls)
    assert e.generate_cnf() is True
    manager.set_input_cnf_storage(e.get_cnf_storage())
    assert manager.run() == status
    if status != 10:
        return
    queens = true_elements(e, manager, "x")
    assert len(queens) == n
    assert len({r for r, _ in queens}) == n and len({c for _, c in queens}) == n
    assert len({r - c for r, c in queens}) == n and len({r + c for r, c in queens}) == n


PETERSEN = ([(i, (i + 1) % 5) for i in range(5)] + [(i, i + 5) for i in range(5)] +
            [(5 + i, 5 + (i + 2) % 5) for i in range(5)])


def colouring(manager, colours):
    """The Petersen graph with the given number of colours: status and colour of each vertex."""
    e = manager.create_formula_encoder(f"petersen{colours}")
    e.create_variables("c", [10, colours])
    e.add_constraint(f"FormulaPB(Sum(*[c(v,k).to_pb() for k in range(0, {colours})]), pb.Comparator_type.BOTH, 1)"
                     ".to_bx(manager)", "Foralls: {'v': range(0, 10)}")
    for u, v in PETERSEN:
        e.add_constraint(f"bx.or_s([~(c({u},k).to_bx()), ~(c({v},k).to_bx())])",
                         f"Foralls: {{'k': range(0, {colours})}}")
    assert e.generate_cnf() is True
    manager.set_input_cnf_storage(e.get_cnf_storage())
    status = manager.run()
    return status, dict(true_elements(e, manager, "c")) if status == 10 else None


def test_petersen_graph_needs_three_colours(manager):
    status, colour = colouring(manager, 3)
    assert status == 10
    assert sorted(colour) == list(range(10))
    assert all(colour[u] != colour[v] for u, v in PETERSEN)
    assert colouring(manager, 2)[0] == 20
