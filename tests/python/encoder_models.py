"""Seeded random models for the formula encoder, their brute-force truth and
their runs on the SAT solvers and MaxSAT.

A model declares y[n] and holds hard constraints, soft constraints with
weights and now and then a target. Formulas nest the Boolean functions, ~ and
comparisons (unit, weighted and mixed-sign coefficients, written or through
FormulaPB) in every place, with constant-false and constant-true parts; a
constraint may run over a counter i. Coefficients and constant terms of a
comparison may read the counter i or a comprehension's j (`(i + 2) *
(y(j).to_pb())`, `... + i`), and a comprehension's range its bound
(`range(0, i + 1)`, `range(0, i)`, empty at i = 0: an operator over no values
is its identity), a second for clause may read the first one's counter, a
for-all entry the counter before it, an element may stand in brackets, and
every soft shape may carry minimization=True. Some models name an element that y does not have
inside a constant part (`bx.or_s([bx.ONE(), y[n]])`), which the encoder must
refuse. `check_model` builds the store once and judges every run against brute
force: the verdict, the witness, the optimum, and for hard models that each
assignment of y, fixed by unit clauses, is satisfiable exactly when it
satisfies the statement. It returns the number of runs and the faults found.
"""

import collections
import itertools
import random

import norlet.tesmire as tsm

from sat_helpers import hard_clauses

QUIET = {"log_console_enable": "false", "log_file_enable": "false"}
SAT_SOLVERS = ("cdst", "glcs", "ksat")
ALGO = {"cdst": tsm.algorithm_type.cdst, "glcs": tsm.algorithm_type.glcs, "ksat": tsm.algorithm_type.ksat,
        "msat": tsm.algorithm_type.msat}
COEFFICIENTS = ("unit", "weighted", "mixed")
INT32_MAX = 2 ** 31 - 1
# the largest sum of soft weights a MaxSAT run takes
WEIGHT_SUM_MAX = 2 ** 63 - 2


# ---- formulas: text and value ----

class Ref:
    """y[k], or y[c + k] under a counter c: the constraint's i or a comprehension's j."""

    def __init__(self, k, counted, counter="i"):
        self.k, self.counted, self.counter = k, counted, counter

    def index(self, i, j=None):
        return (j if self.counter == "j" else i) + self.k if self.counted else self.k

    def bracket(self):
        return "%s + %d" % (self.counter, self.k) if self.counted else str(self.k)


class Coef:
    """A coefficient or constant term that reads a counter: sign * (counter + base),
    the counter i, a comprehension's j or their sum."""

    def __init__(self, counter, base, sign):
        self.counter, self.base, self.sign = counter, base, sign

    def at(self, i, j=None):
        v = {"i": i, "j": j, "i + j": (i or 0) + (j or 0)}[self.counter]
        return self.sign * (v + self.base)

    def magnitude(self):
        return self.counter if self.base == 0 and self.counter != "i + j" else \
            "(%s + %d)" % (self.counter, self.base)

    def text(self):
        return ("-" if self.sign < 0 else "") + self.magnitude()


def coef_at(c, i, j=None):
    return c.at(i, j) if isinstance(c, Coef) else c


class Node:
    def __init__(self, kind, args=(), **kw):
        self.kind, self.args = kind, list(args)
        self.__dict__.update(kw)

    def text(self):
        k, a = self.kind, self.args
        if k == "lit":
            # now and then in brackets: (y[k]), (y(k).to_bx())
            form = {"plain": "y[%s]", "paren": "(y[%s])", "paren_to_bx": "(y(%s).to_bx())"}[self.form]
            return ("~" if self.neg else "") + form % self.ref.bracket()
        if k == "const":
            b = self.ref.bracket()
            return {"one": "bx.ONE()", "zero": "bx.ZERO()", "empty_or": "bx.or_s([y[j] for j in range(0, 0)])",
                    "contradiction": "bx.and_s([y[%s], ~y[%s]])" % (b, b),
                    "tautology": "bx.or_s([y[%s], ~y[%s]])" % (b, b),
                    # an element y does not have, in a part that folds away
                    "or_one_bad": "bx.or_s([bx.ONE(), y[%s]])" % b,
                    "and_zero_bad": "bx.and_s([bx.ZERO(), ~y[%s]])" % b,
                    "impl_zero_bad": "bx.impl_s(bx.ZERO(), y[%s])" % b,
                    "pb_bad": "FormulaPB(Sum(*[1 * (y(0).to_pb()), 2 * (y(%s).to_pb())]), pb.Comparator_type.LEQ, "
                              "3).to_bx(manager)" % b}[self.which]
        if k == "cmp":
            return self.cmp_text()
        if k == "not":
            return "~(" + a[0].text() + ")"
        if k in ("and", "or", "xor", "eq"):
            return "bx.%s_s([%s])" % (k, ", ".join(x.text() for x in a))
        if k == "impl":
            return "bx.impl_s(%s, %s)" % (a[0].text(), a[1].text())
        if k == "ite":
            return "bx.ite_s(%s, %s, %s)" % (a[0].text(), a[1].text(), a[2].text())
        if k == "sum":
            return "Sum(*[y[j] for j in range(%d, %d)])" % (self.lo, self.hi)
        if k == "comp":
            hi = ("i + %d" % self.hi_off if self.hi_off else "i") if self.hi_counter else str(self.hi)
            if self.nested:
                # a first for clause whose counter the second range reads
                return "bx.%s_s([%s for l in range(0, 2) for j in range(l + %d, %s)])" % (self.fn, a[0].text(),
                                                                                          self.lo, hi)
            return "bx.%s_s([%s for j in range(%d, %s)])" % (self.fn, a[0].text(), self.lo, hi)
        raise ValueError(k)

    def cmp_text(self):
        if self.written:
            # a written comparison stands as the direct operand of a Boolean function
            parts = []
            for n, (c, r) in enumerate(self.terms):
                if isinstance(c, Coef):
                    sign = "-" if c.sign < 0 else "+"
                    term = "%s*y[%s]" % (c.magnitude() if n else c.text(), r.bracket())
                else:
                    sign = "-" if c < 0 else "+"
                    term = ("%d*y[%s]" % (abs(c), r.bracket())) if abs(c) != 1 else "y[%s]" % r.bracket()
                parts.append(term if n == 0 else " %s %s" % (sign, term))
            if self.constant is not None:
                parts.append(" %s %s" % ("-" if self.constant.sign < 0 else "+", self.constant.magnitude()))
            op = {"LEQ": "<", "GEQ": ">", "BOTH": "=="}[self.op]
            bound = self.bound + 1 if self.op == "LEQ" else self.bound - 1 if self.op == "GEQ" else self.bound
            return "bx.%s(%s %s %d, %s)" % (self.wrap, "".join(parts), op, bound,
                                           "bx.ONE()" if self.wrap == "and_s" else "bx.ZERO()")
        terms = ", ".join("%s * (y(%s).to_pb())" % (c.text() if isinstance(c, Coef) else c, r.bracket())
                          for c, r in self.terms)
        constant = "" if self.constant is None else " + " + self.constant.text()
        return "FormulaPB(Sum(*[%s])%s, pb.Comparator_type.%s, %d).to_bx(manager)" % (terms, constant, self.op,
                                                                                      self.bound)

    def value(self, y, i, j=None):
        k, a = self.kind, self.args
        if k == "lit":
            return y[self.ref.index(i, j)] != self.neg
        if k == "const":
            return self.which in ("one", "tautology", "or_one_bad", "impl_zero_bad", "pb_bad")
        if k == "cmp":
            s = sum(coef_at(c, i, j) * y[r.index(i, j)] for c, r in self.terms)
            s += 0 if self.constant is None else self.constant.at(i, j)
            return s <= self.bound if self.op == "LEQ" else s >= self.bound if self.op == "GEQ" else s == self.bound
        if k == "not":
            return not a[0].value(y, i, j)
        if k == "comp":
            hi = i + self.hi_off if self.hi_counter else self.hi
            v = [a[0].value(y, i, jj) for l in range(2 if self.nested else 1)
                 for jj in range(self.lo + (l if self.nested else 0), hi)]
            k = self.fn
            if not v:
                # over no argument each function is its identity, as all([]) and any([])
                return k in ("and", "eq")
        else:
            v = [x.value(y, i, j) for x in a]
        if k == "and":
            return all(v)
        if k == "or":
            return any(v)
        if k == "xor":
            return sum(v) % 2 == 1
        if k == "eq":
            return all(x == v[0] for x in v)
        if k == "impl":
            return (not v[0]) or v[1]
        if k == "ite":
            return v[1] if v[0] else v[2]
        raise ValueError(k)

    def has_cmp(self):
        return self.kind == "cmp" or any(x.has_cmp() for x in self.args)

    def has_bad(self):
        """Whether an element y does not have is named (a comprehension over no
        values names none)."""
        if self.kind == "const":
            return self.which.endswith("_bad")
        if self.kind == "comp" and not self.hi_counter and self.lo >= self.hi:
            return False
        return any(x.has_bad() for x in self.args)

    def reads_counters(self):
        if self.kind == "comp" and self.hi_counter:
            return True
        if self.kind == "cmp":
            return self.constant is not None or any(isinstance(c, Coef) for c, _ in self.terms)
        return any(x.reads_counters() for x in self.args)

    def has_constant(self):
        """A constant part: bx.ONE() and the like, a comparison no assignment
        changes, or one operand written twice."""
        if self.kind == "const":
            return True
        if self.kind == "cmp" and self.reads_counters():
            return False
        if self.kind == "cmp":
            lo = sum(c for c, _ in self.terms if c < 0)
            hi = sum(c for c, _ in self.terms if c > 0)
            b = self.bound
            return (b < lo or b >= hi) if self.op == "LEQ" else (b <= lo or b > hi) if self.op == "GEQ" else \
                not lo <= b <= hi
        return (len(self.args) == 2 and self.args[0] is self.args[1]) or any(x.has_constant() for x in self.args)


class Generator:
    def __init__(self, rng, n, counted, bad=False):
        self.rng, self.n, self.counted = rng, n, counted
        self.inner = False
        self.bad = bad

    def ref(self):
        # under a counter i over range(0, n - 1), y[i + 0] and y[i + 1] exist;
        # inside a comprehension over j in range(0, n - 1) likewise y[j + 0], y[j + 1]
        if self.inner and self.rng.random() < 0.7:
            return Ref(self.rng.randint(0, 1), True, "j")
        if self.counted and self.rng.random() < 0.7:
            return Ref(self.rng.randint(0, 1), True)
        return Ref(self.rng.randrange(self.n), False)

    def lit(self):
        form = self.rng.choice(["plain", "plain", "plain", "paren", "paren_to_bx"])
        return Node("lit", ref=self.ref(), neg=self.rng.random() < 0.4, form=form)

    def bad_const(self):
        # y[n + k], or y[i + n] under the counter: no element of y in any iteration
        k = self.rng.randint(0, 2)
        ref = Ref(self.n, True) if self.counted and self.rng.random() < 0.5 else Ref(self.n + k, False)
        return Node("const", which=self.rng.choice(["or_one_bad", "and_zero_bad", "impl_zero_bad", "pb_bad"]),
                    ref=ref)

    def const(self):
        # a comprehension may have no values in some iteration: no element is refused inside one
        if self.bad and not self.inner and self.rng.random() < 0.5:
            return self.bad_const()
        return Node("const", which=self.rng.choice(["one", "zero", "empty_or", "contradiction", "tautology"]),
                    ref=self.ref())

    def counter_coef(self, c):
        """Now and then a coefficient that reads i or j in place of c."""
        counters = (["i"] if self.counted else []) + (["j"] if self.inner else []) + \
            (["i + j"] if self.counted and self.inner else [])
        if not counters or self.rng.random() < 0.6:
            return c
        return Coef(self.rng.choice(counters), self.rng.randint(0, 2), -1 if c < 0 else 1)

    def cmp(self):
        rng = self.rng
        family = rng.choice(COEFFICIENTS)
        refs, seen = [], set()
        for _ in range(rng.randint(1, 4)):
            r = self.ref()
            key = (r.k, r.counted)
            if key not in seen:
                seen.add(key)
                refs.append(r)
        big = rng.random() < 0.1
        terms = []
        for r in refs:
            c = 1 if family == "unit" else rng.randint(1, 6)
            if big and family != "unit":
                # sums past 2^31 with every coefficient and the bound inside the signed 32-bit range
                c = min(c << rng.randint(10, 28), INT32_MAX)
            if family == "mixed" and rng.random() < 0.5:
                c = -c
            terms.append((c, r))
        lo = sum(c for c, _ in terms if c < 0)
        hi = sum(c for c, _ in terms if c > 0)
        # bounds past both ends make the comparison constant
        bound = rng.randint(lo - 1, hi + 1) if not big else rng.choice([lo - 1, hi + 1, rng.randint(lo, hi)])
        bound = max(-INT32_MAX, min(INT32_MAX, bound))
        op = rng.choice(["LEQ", "GEQ", "BOTH"])
        written = not big and rng.random() < 0.3 and terms[0][0] > 0 and len(terms) > 1
        constant = None
        if not big and (self.counted or self.inner):
            # coefficients and a constant term that read the counters
            terms = [(self.counter_coef(c), r) for c, r in terms]
            if rng.random() < 0.25:
                constant = self.counter_coef(rng.choice([-1, 1]))
                constant = constant if isinstance(constant, Coef) else None
        return Node("cmp", terms=terms, op=op, bound=bound, written=written, constant=constant,
                    wrap=rng.choice(["and_s", "or_s"]))

    def formula(self, depth):
        rng = self.rng
        if depth == 0 or rng.random() < 0.25:
            x = rng.random()
            return self.cmp() if x < 0.55 else self.lit() if x < 0.9 else self.const()
        kind = rng.choice(["not", "not", "and", "or", "xor", "eq", "impl", "ite", "comp"])
        if kind == "comp" and not self.inner:
            # a Boolean function over a comprehension whose body holds a comparison
            self.inner = True
            body = self.cmp() if rng.random() < 0.6 else self.formula(depth - 1)
            self.inner = False
            lo = rng.randint(0, 1)
            # now and then range(0, i + 1) or range(0, i): a bound that reads the
            # counter, the second empty at i = 0; fixed ranges may be empty too
            hi_counter = self.counted and rng.random() < 0.3
            return Node("comp", [body], fn=rng.choice(["and", "or", "xor", "eq"]), lo=0 if hi_counter else lo,
                        hi=rng.randint(lo, self.n - 1), hi_counter=hi_counter, hi_off=rng.randint(0, 1),
                        nested=rng.random() < 0.25)
        if kind == "comp":
            kind = "not"
        if kind in ("and", "or", "xor", "eq") and rng.random() < 0.1:
            # one subformula written twice
            f = self.formula(depth - 1)
            return Node(kind, [f, f])
        if kind == "not":
            return Node("not", [self.formula(depth - 1)])
        if kind == "impl":
            return Node("impl", [self.formula(depth - 1), self.formula(depth - 1)])
        if kind == "ite":
            return Node("ite", [self.formula(depth - 1) for _ in range(3)])
        return Node(kind, [self.formula(depth - 1) for _ in range(rng.randint(2, 3))])

    def soft_formula(self):
        """Soft shapes whose price is defined: a literal or clause, a formula
        holding a comparison, a constant (each paid once per iteration when
        false), or a ranged sum (each element paid on its own)."""
        rng = self.rng
        x = rng.random()
        if x < 0.15:
            return self.lit()
        if x < 0.25:
            return Node("or", [self.lit() for _ in range(rng.randint(2, 3))])
        if x < 0.35:
            return self.const()
        if x < 0.42 and not self.counted:
            lo = rng.randrange(self.n)
            return Node("sum", lo=lo, hi=rng.randint(lo, self.n))
        if x < 0.6:
            # any Boolean shape: xor_s, eq_s, impl_s, ite_s, ~, comprehensions; an
            # and_s of elements alone is paid per clause, so it comes with a comparison
            while True:
                f = self.formula(rng.randint(1, 2))
                if f.kind not in ("and", "comp") or f.has_cmp():
                    return f
        while True:
            f = self.formula(rng.randint(0, 2))
            if f.has_cmp():
                return f


# ---- models ----

class Constraint:
    def __init__(self, formula, counter, weight=None, minimization=False):
        self.formula, self.counter, self.weight, self.minimization = formula, counter, weight, minimization

    def foralls(self):
        if self.counter is None:
            return "Foralls: {}"
        if isinstance(self.counter, tuple):
            # an entry that reads the counter before it: i over range(h, m) for h in 0, 1
            return "Foralls: {'h': range(0, 2), 'i': range(h, %d)}" % self.counter[1]
        if isinstance(self.counter, list):
            return "Foralls: {'i': %s}" % self.counter
        return "Foralls: {'i': range(0, %d)}" % self.counter

    def values(self):
        if self.counter is None:
            return [0]
        if isinstance(self.counter, tuple):
            return [i for h in range(2) for i in range(h, self.counter[1])]
        return list(self.counter) if isinstance(self.counter, list) else list(range(self.counter))

    def holds(self, y):
        return all(self.formula.value(y, i) for i in self.values())

    def price(self, y):
        """What a soft constraint costs under y: paid where it is false, or with
        minimization where it holds (each element of a sum on its own)."""
        f = self.formula
        if f.kind == "sum":
            return self.weight * sum(1 for j in range(f.lo, f.hi) if y[j] == self.minimization)
        return self.weight * sum(1 for i in self.values() if f.value(y, i) == self.minimization)


# soft weights near the limits of a double and of 64 bits, for --big-weights
BIG_WEIGHTS = (2 ** 53 - 1, 2 ** 52 + 1, 1 << 62, (1 << 62) - (1 << 20), 3 * 2 ** 60)


def make_model(seed, index, big_weights=False):
    """A model: n, hard constraints, soft constraints (None for a SAT model), a target text or None."""
    rng = random.Random("%d/%d" % (seed, index))
    n = rng.randint(3, 5)
    maxsat = rng.random() < 0.4

    def counter():
        x = rng.random()
        if x < 0.7:
            return None
        if x < 0.8:
            return n - 1
        if x < 0.9:
            return ("nested", n - 1)
        return sorted(rng.sample(range(n - 1), rng.randint(1, n - 1)))

    # some models name an element y does not have inside a constant part
    bad = rng.random() < 0.12

    def generator(c):
        return Generator(rng, n, c is not None, bad)

    hard = []
    for _ in range(rng.randint(1, 3) if not maxsat else rng.randint(0, 2)):
        c = counter()
        hard.append(Constraint(generator(c).formula(rng.randint(1, 3)), c))
    soft = None
    if maxsat:
        soft = []
        for _ in range(rng.randint(1, 4)):
            c = counter()
            w = rng.choice([rng.randint(1, 20), rng.randint(1, 20), 1 << rng.randint(30, 40)])
            if big_weights:
                w = rng.choice(BIG_WEIGHTS + (rng.randint(1, 9),))
            f = generator(c).soft_formula()
            # the flag on every shape
            soft.append(Constraint(f, c if f.kind != "sum" else None, w, rng.random() < 0.5))
    if bad and rng.random() < 0.7:
        c = counter()
        g = generator(c)
        hard.append(Constraint(Node(rng.choice(["and", "or", "xor", "eq"]), [g.formula(1), g.bad_const()]), c))
    # a constraint written twice
    if hard and rng.random() < 0.1:
        hard.append(rng.choice(hard))
    if soft and rng.random() < 0.1:
        soft.append(rng.choice(soft))
    target = None
    if not maxsat and rng.random() < 0.2:
        target = rng.choice(["bx.ZERO()", "bx.ONE()", "Sum(*[y[j] for j in range(0, %d)])" % n])
    return n, hard, soft, target


def describe(model):
    n, hard, soft, target = model
    lines = ["y[%d]" % n]
    lines += ["hard %s %s" % (c.formula.text(), c.foralls()) for c in hard]
    lines += ["soft %d%s %s %s" % (c.weight, " min" if c.minimization else "", c.formula.text(), c.foralls())
              for c in soft or []]
    if target:
        lines.append("target " + target)
    return "\n".join(lines)


def truth(model):
    """Per assignment of y: whether the hard constraints hold and the soft price."""
    n, hard, soft, _ = model
    out = []
    for bits in itertools.product([False, True], repeat=n):
        y = list(bits)
        out.append((all(c.holds(y) for c in hard), sum(c.price(y) for c in soft or [])))
    return out


# ---- runs ----

def encode(model, params=None):
    """The model's store through a fresh encoder: (ok, last error, hard clauses, soft clauses)."""
    n, hard, soft, target = model
    m = tsm.manager()
    assert m.init({**QUIET, **(params or {})})
    e = m.create_formula_encoder("random")
    e.create_variables("y", [n])
    for c in hard:
        e.add_constraint(c.formula.text(), c.foralls())
    for c in soft or []:
        e.add_soft_constraint(c.formula.text(), c.foralls(), c.weight, c.minimization)
    if target:
        e.add_target(target)
    ok = e.generate_cnf()
    error = e.get_last_error()
    store = e.get_cnf_storage()
    clauses = hard_clauses(store)
    softs = [(int(sc.weight), list(sc.lits)) for sc in store.get_soft_clauses()]
    m.stop()
    del m
    return ok, error, clauses, softs


def run_store(algo, n, hard, soft, units=(), params=None):
    """One run of a fresh manager on a store: (status, witness values, optimum)."""
    nvars = max([n] + [abs(l) for c in hard for l in c] + [abs(l) for _, c in soft for l in c])
    s = tsm.wcnf_storage() if algo == "msat" else tsm.cnf_storage()
    count = 0
    for c in list(hard) + [[u] for u in units]:
        (s.add_hard_clause if algo == "msat" else s.add_clause)(list(c))
        count += 1
    for w, c in soft:
        s.add_soft_clause(list(c), float(w))
        count += 1
    s.set_variable_count(max(nvars, 1))
    s.set_clause_count(count)
    m = tsm.manager()
    assert m.init({**QUIET, algo + ".algorithm_enable": "true", **(params or {})})
    m.set_input_cnf_storage(s)
    status = m.run()
    wd = m.get_witness_data(ALGO[algo])
    values = list(wd.get_witness()) if wd and status in (10, 30) else None
    optimum = wd.get_optimum_value() if wd and algo == "msat" and status == 30 else None
    m.stop()
    del m  # no gc.collect here: with many objects alive it costs ten times the run
    return status, values, optimum


def assignment_of(values, n):
    truth_of = {abs(v): v > 0 for v in values}
    return [truth_of.get(k + 1, False) for k in range(n)]


MSAT_SETTINGS = ({}, {"msat.msat_algorithm_type": "5", "msat.use_c_solver": "false"},
                 {"msat.msat_algorithm_type": "2", "msat.use_c_solver": "false"})


# encoder settings in turn: the defaults, simplification on, several threads per stage
ENCODER_SETTINGS = ({}, {"encd.enable_simplification": "true"},
                    {"encd.multithreading_auto": "false", "encd.generate_template_threads": "2",
                     "encd.generate_constraint_threads": "4"})

# solvers of the runs with one assignment fixed, in turn (KSAT's runs take longest)
FIXED_TURN = ("cdst", "glcs", "cdst", "glcs", "ksat", "glcs")


def check_model(model, turn=0, every_assignment=True):
    """Runs one model; (runs per solver, faults) with each fault a text."""
    n, hard, soft, _ = model
    faults = []
    runs = collections.Counter()
    ok, error, clauses, softs = encode(model, ENCODER_SETTINGS[turn % len(ENCODER_SETTINGS)])
    if any(c.formula.has_bad() for c in hard + (soft or [])):
        # refused, whatever the rest of the model holds
        runs["refused"] += 1
        if ok or not ("does not exist" in error or "unresolved element" in error):
            return runs, ["an element y does not have was taken: generate_cnf %s, %r" % (ok, error)]
        return runs, []
    if not ok and "the soft weights sum beyond 2^63 - 2" in error:
        # right when the weights, once per soft clause (one per iteration, one
        # per element of a sum, none where a formula is constant true), can pass it
        most = sum(c.weight * (c.formula.hi - c.formula.lo if c.formula.kind == "sum" else len(c.values()))
                   for c in soft or [])
        if most <= WEIGHT_SUM_MAX:
            return runs, ["refused for a weight sum of at most %d: %s" % (most, error)]
        runs["refused"] += 1
        return runs, []
    if not ok:
        return runs, ["generate_cnf failed: %s" % error]
    table = truth(model)
    feasible = [k for k, (holds, _) in enumerate(table) if holds]
    if soft is None:
        algo = SAT_SOLVERS[turn % len(SAT_SOLVERS)]
        status, values, _ = run_store(algo, n, clauses, [])
        runs[algo] += 1
        if status != (10 if feasible else 20):
            faults.append("%s answered %d, brute force %s" % (algo, status, "10" if feasible else "20"))
        elif status == 10 and not all(c.holds(assignment_of(values, n)) for c in hard):
            faults.append("%s witness %s breaks a hard constraint" % (algo, values[:n]))
        if every_assignment:
            for k, bits in enumerate(itertools.product([False, True], repeat=n)):
                units = [(j + 1) if b else -(j + 1) for j, b in enumerate(bits)]
                a = FIXED_TURN[(turn + k) % len(FIXED_TURN)]
                st, _, _ = run_store(a, n, clauses, [], units)
                runs[a] += 1
                if st != (10 if table[k][0] else 20):
                    faults.append("%s answered %d for y = %s, the statement is %s" % (a, st, list(bits), table[k][0]))
        # a hard-only model on MaxSAT: optimum 0, or 20
        status, values, optimum = run_store("msat", n, clauses, [])
        runs["msat"] += 1
        if status != (30 if feasible else 20) or (status == 30 and optimum != 0):
            faults.append("msat answered %d (optimum %s) on the hard model" % (status, optimum))
        return runs, faults
    best = min((table[k][1] for k in feasible), default=None)
    settings = MSAT_SETTINGS[turn % len(MSAT_SETTINGS)]
    status, values, optimum = run_store("msat", n, clauses, softs, params=settings)
    runs["msat"] += 1
    want = 20 if best is None else 30
    if status != want or (best is not None and optimum != best):
        faults.append("msat %s answered %d optimum %s, brute force %s" % (settings, status, optimum, best))
    elif status == 30:
        y = assignment_of(values, n)
        if not all(c.holds(y) for c in hard) or sum(c.price(y) for c in soft) != best:
            faults.append("msat witness %s pays %d, the optimum is %d" % (y, sum(c.price(y) for c in soft), best))
    if every_assignment:
        # each assignment fixed: the optimum is its own price, or 20
        for k, bits in enumerate(itertools.product([False, True], repeat=n)):
            if (turn + k) % 4:
                continue
            units = [(j + 1) if b else -(j + 1) for j, b in enumerate(bits)]
            st, _, opt = run_store("msat", n, clauses, softs, units)
            runs["msat"] += 1
            want = (30, table[k][1]) if table[k][0] else (20, None)
            if (st, opt) != want:
                faults.append("msat answered %d optimum %s for y = %s, brute force %s" % (st, opt, list(bits), want))
    return runs, faults
