#!/usr/bin/python3
"""Seeded random small pseudo-Boolean models through castorel on both roads,
checked against brute force over every assignment.

Each model is SAT (hard statements), MaxSAT (hard statements and weighted
soft functions, weights up to 2^62) or target-bounded (hard statements and
a target under or over a border). Statements mix every operator and place:
~ & | ^, Equiv, Implication, IfThenElse, the It and indexed combinators,
One and Zero, comparisons <= >= == over sums written with + - SumIt, Sum,
pow_expression and integer multiples, negated or nested, and for-all
statements. Coefficients and borders come from small, weighted and huge
families (near 2^31, 2^53, 2^62 and 2^63).

A road's run is right when its verdict (10/20, or 30 with the optimum) and
its witness agree with brute force. A road may refuse a model with a
reason; the refusal counts apart by the step that raised it (add or build).
The two roads must then agree or one of them refuse.

Usage: PYTHONPATH=<project root> /usr/bin/python3 bench/bench_castorel_pb_oracle.py [--models N] [--seed S]
       [--roads container,encoder] [--show N]
"""
import argparse
import collections
import itertools
import os
import random
import re
import sys
import tempfile
import time

import norlet.tesmire as tsm

from castorel import (And, AndIt, Equiv, IfThenElse, Implication, Model, One, Or, OrIt, Sum, SumIt, Xor, XorIt,
                      Zero, pow_expression)

ROADS = {"container": False, "encoder": True}
INT64 = (-2 ** 63, 2 ** 63 - 1)
# a right verdict whose witness the interpreter does not give back: counted apart from wrong answers
NO_WITNESS = "no witness values for x"


# ---------------------------------------------------------------- recipes
# A statement is a tree of tuples; make() writes it with castorel's classes, value() evaluates it.
# env holds the for-all value of "i" where a statement runs over it.

def make(node, x, ix):
    kind = node[0]
    if kind == "var":
        return x[node[1]]
    if kind == "nvar":
        return ~x[node[1]]
    if kind == "ivar":
        return x[ix["i"] + node[1]]
    if kind == "one":
        return One
    if kind == "zero":
        return Zero
    if kind == "not":
        return ~make(node[1], x, ix)
    if kind in ("and", "or", "xor"):
        a, b = make(node[1], x, ix), make(node[2], x, ix)
        return a & b if kind == "and" else a | b if kind == "or" else a ^ b
    if kind == "equiv":
        return Equiv(*[make(a, x, ix) for a in node[1]])
    if kind == "impl":
        return Implication(make(node[1], x, ix), make(node[2], x, ix))
    if kind == "ite":
        return IfThenElse(make(node[1], x, ix), make(node[2], x, ix), make(node[3], x, ix))
    if kind in ("andit", "orit", "xorit"):
        return {"andit": AndIt, "orit": OrIt, "xorit": XorIt}[kind]([make(a, x, ix) for a in node[1]])
    if kind in ("and_k", "or_k", "xor_k"):
        _, lo, hi, negated = node
        element = ~x[ix["k"]] if negated else x[ix["k"]]
        return {"and_k": And, "or_k": Or, "xor_k": Xor}[kind](element, k=range(lo, hi))
    if kind == "cmp":
        s = make(node[1], x, ix)
        border = node[3]
        return s <= border if node[2] == "<=" else s >= border if node[2] == ">=" else s == border
    # sums
    if kind == "term":
        return x[node[2]] if node[1] == 1 else node[1] * x[node[2]]
    if kind == "iterm":
        return node[1] * x[ix["i"] + node[2]]
    if kind == "add":
        return make(node[1], x, ix) + make(node[2], x, ix)
    if kind == "sub":
        return make(node[1], x, ix) - make(node[2], x, ix)
    if kind == "scaled":
        return node[1] * make(node[2], x, ix)
    if kind == "sumit":
        return SumIt([make(a, x, ix) for a in node[1]])
    if kind == "sum_k":
        return Sum(node[1] * x[ix["k"]], k=range(node[2], node[3]))
    if kind == "pow_k":
        return Sum(pow_expression(node[1], ix["k"]) * x[ix["k"]], k=range(node[2], node[3]))
    raise ValueError(kind)


def terms(node, env):
    """The (coefficient, element) pairs of a sum, in the order they are written."""
    kind = node[0]
    if kind == "term":
        return [(node[1], node[2])]
    if kind == "iterm":
        return [(node[1], env["i"] + node[2])]
    if kind == "add":
        return terms(node[1], env) + terms(node[2], env)
    if kind == "sub":
        return terms(node[1], env) + [(-c, j) for c, j in terms(node[2], env)]
    if kind == "scaled":
        return [(node[1] * c, j) for c, j in terms(node[2], env)]
    if kind == "sumit":
        return [t for a in node[1] for t in terms(a, env)]
    if kind == "sum_k":
        return [(node[1], k) for k in range(node[2], node[3])]
    if kind == "pow_k":
        return [(node[1] ** k, k) for k in range(node[2], node[3])]
    if kind == "var":
        return [(1, node[1])]
    raise ValueError(kind)


def value(node, v, env):
    kind = node[0]
    if kind == "var":
        return v[node[1]]
    if kind == "nvar":
        return not v[node[1]]
    if kind == "ivar":
        return v[env["i"] + node[1]]
    if kind == "one":
        return True
    if kind == "zero":
        return False
    if kind == "not":
        return not value(node[1], v, env)
    if kind == "and":
        return value(node[1], v, env) and value(node[2], v, env)
    if kind == "or":
        return value(node[1], v, env) or value(node[2], v, env)
    if kind == "xor":
        return value(node[1], v, env) != value(node[2], v, env)
    if kind == "equiv":
        return len({value(a, v, env) for a in node[1]}) == 1
    if kind == "impl":
        return (not value(node[1], v, env)) or value(node[2], v, env)
    if kind == "ite":
        return value(node[2], v, env) if value(node[1], v, env) else value(node[3], v, env)
    if kind == "andit":
        return all(value(a, v, env) for a in node[1])
    if kind == "orit":
        return any(value(a, v, env) for a in node[1])
    if kind == "xorit":
        return sum(value(a, v, env) for a in node[1]) % 2 == 1
    if kind in ("and_k", "or_k", "xor_k"):
        bits = [v[k] != node[3] for k in range(node[1], node[2])]
        return all(bits) if kind == "and_k" else any(bits) if kind == "or_k" else sum(bits) % 2 == 1
    if kind == "cmp":
        s = sum(c for c, j in terms(node[1], env) if v[j])
        return s <= node[3] if node[2] == "<=" else s >= node[3] if node[2] == ">=" else s == node[3]
    raise ValueError(kind)


# ---------------------------------------------------------------- generation

class Generator:
    def __init__(self, rng, n):
        self.rng = rng
        self.n = n
        self.family = rng.choice(("small", "small", "weighted", "weighted", "huge"))

    def coefficient(self):
        r = self.rng
        if self.family == "small":
            return r.randint(-5, 5)
        if self.family == "weighted":
            return r.randint(1, 9) * r.choice((1, 1, 1, -1))
        base = r.choice((2 ** 31, 2 ** 53, 2 ** 62, 2 ** 63 - 1, 3))
        return r.choice((1, -1)) * max(1, base + r.choice((-1, 0, 0, 1)) if base < 2 ** 63 - 1 else base)

    def sum_node(self, depth=0, forall=False):
        r = self.rng
        n = self.n
        roll = r.random()
        if forall and roll < 0.3:
            return ("add", ("iterm", self.coefficient(), 0), ("iterm", self.coefficient(), 1))
        if roll < 0.35 or depth > 1:
            return ("term", self.coefficient(), r.randrange(n))
        if roll < 0.55:
            return ("sumit", [("term", self.coefficient(), r.randrange(n)) for _ in range(r.randint(1, n + 1))])
        if roll < 0.7:
            lo = r.randrange(n)
            return ("sum_k", self.coefficient(), lo, r.randint(lo + 1, n))
        if roll < 0.76:
            lo = r.randrange(n)
            return ("pow_k", r.choice((2, 3)), lo, r.randint(lo + 1, n))
        if roll < 0.84:
            return ("scaled", r.choice((2, 3, -1, -2)), self.sum_node(depth + 1, forall))
        return (r.choice(("add", "sub")), self.sum_node(depth + 1, forall), self.sum_node(depth + 1, forall))

    def border(self, s):
        # a border where the sum can end on either side, now and then an extreme one
        r = self.rng
        cs = [c for c, _ in terms(s, {"i": 0})]
        low, high = sum(c for c in cs if c < 0), sum(c for c in cs if c > 0)
        if r.random() < 0.05:
            return r.choice(INT64)
        if r.random() < 0.3 and cs:
            pick = sum(c for c in cs if r.random() < 0.5)
            b = pick + r.choice((-1, 0, 0, 1))
        else:
            b = r.randint(low - 1, high + 1)
        return max(INT64[0], min(INT64[1], b))

    def comparison(self, forall=False):
        s = self.sum_node(forall=forall)
        return ("cmp", s, self.rng.choice(("<=", ">=", "==")), self.border(s))

    def formula(self, depth=0, forall=False):
        r = self.rng
        n = self.n
        roll = r.random()
        if depth >= 3 or roll < 0.2:
            pick = r.random()
            if forall and pick < 0.4:
                return ("ivar", r.choice((0, 1)))
            if pick < 0.03:
                return (r.choice(("one", "zero")),)
            return ("var" if pick < 0.6 else "nvar", r.randrange(n))
        if roll < 0.45:
            return self.comparison(forall)
        sub = lambda: self.formula(depth + 1, forall)  # noqa: E731
        if roll < 0.53:
            return ("not", sub())
        if roll < 0.73:
            return (r.choice(("and", "or", "xor")), sub(), sub())
        if roll < 0.78:
            return ("equiv", [sub() for _ in range(r.randint(2, 3))])
        if roll < 0.84:
            return ("impl", sub(), sub())
        if roll < 0.9:
            return ("ite", sub(), sub(), sub())
        if roll < 0.95:
            return (r.choice(("andit", "orit", "xorit")), [sub() for _ in range(r.randint(1, 3))])
        lo = r.randrange(n)
        return (r.choice(("and_k", "or_k", "xor_k")), lo, r.randint(lo + 1, n), r.random() < 0.3)

    def placed_comparison(self, forall=False):
        """A comparison negated or on both sides of an operator, beside a small formula."""
        r = self.rng
        c = self.comparison(forall)
        other = self.formula(2, forall)
        shape = r.randrange(6)
        if shape == 0:
            return ("not", c)
        if shape == 1:
            return ("xor", c, other) if r.random() < 0.5 else ("xor", other, c)
        if shape == 2:
            return ("equiv", [c, other])
        if shape == 3:
            return ("impl", c, other)
        if shape == 4:
            return ("ite", c, other, self.formula(2, forall))
        return ("not", ("xor", c, other))

    def soft_weight(self):
        r = self.rng
        roll = r.random()
        if roll < 0.5:
            return r.randint(1, 9)
        if roll < 0.8:
            return r.choice((1, 3, 5, 7)) * 2 ** r.randint(20, 59)
        return 2 ** r.randint(60, 62)


def generate(rng, number):
    n = rng.randint(2, 5)
    g = Generator(rng, n)
    kind = rng.choice(("sat", "sat", "maxsat", "target"))
    hard = []
    for _ in range(rng.randint(1 if kind == "sat" else 0, 3)):
        forall = rng.random() < 0.2
        statement = g.placed_comparison(forall) if rng.random() < 0.3 else g.formula(forall=forall)
        # for all i in range(n - 1): x[i] and x[i + 1] meet
        hard.append((statement, {"i": range(n - 1)} if forall else {}))
    softs = []
    if kind == "maxsat":
        for _ in range(rng.randint(1, 4)):
            if rng.random() < 0.2:
                softs.append((("iterm", rng.choice((1, 2, -1)), 0), g.soft_weight(), rng.random() < 0.5,
                              {"i": range(n - 1)}))
            else:
                s = g.sum_node() if rng.random() < 0.6 else ("var", rng.randrange(n))
                softs.append((s, g.soft_weight(), rng.random() < 0.5, {}))
    target = None
    if kind == "target":
        s = g.sum_node()
        minimization = rng.random() < 0.5
        target = (s, g.border(s), minimization)
    return {"number": number, "n": n, "kind": kind, "family": g.family, "hard": hard, "softs": softs,
            "target": target}


# ---------------------------------------------------------------- brute force

def instances(foralls):
    if not foralls:
        return [{}]
    return [{"i": i} for i in foralls["i"]]


def hard_holds(case, v):
    return all(value(node, v, env) for node, foralls in case["hard"] for env in instances(foralls))


def soft_cost(case, v):
    cost = 0
    for node, weight, minimization, foralls in case["softs"]:
        for env in instances(foralls):
            for c, j in terms(node, env):
                t = weight * c
                # the soft literal wants the element false when its term counts against the direction
                wants_false = (t > 0) == minimization
                if v[j] == wants_false:
                    cost += abs(t)
    return cost


def target_holds(case, v):
    s, border, minimization = case["target"]
    total = sum(c for c, j in terms(s, {}) if v[j])
    return total <= border if minimization else total >= border


def expected(case):
    points = [p for p in itertools.product((False, True), repeat=case["n"]) if hard_holds(case, p)]
    if case["kind"] == "maxsat":
        return (30, min(soft_cost(case, p) for p in points)) if points else (20, None)
    if case["kind"] == "target":
        points = [p for p in points if target_holds(case, p)]
    return (10 if points else 20), None


# ---------------------------------------------------------------- runs

class Refused(Exception):
    def __init__(self, step, error):
        super().__init__(step)
        self.step = step
        self.error = error


def _step(step, call, *args, **kwargs):
    try:
        return call(*args, **kwargs)
    except Exception as error:  # noqa: BLE001 - a refusal is recorded with its reason
        if "Contradiction" in str(error):
            raise
        raise Refused(step, error)


def run(manager, case, road):
    """('answer', status, optimum, witness) or ('refused', step, error)."""
    m = Model(manager, "oracle%d" % case["number"], use_formula_encoder=road)
    x = m.create_variables("x", k=case["n"])
    i, k = m.get_indexes(["i", "k"])
    ix = {"i": i, "k": k}
    family = "msat" if case["kind"] == "maxsat" else "cdst"
    try:
        for node, foralls in case["hard"]:
            _step("add", lambda: m.add_constraint(make(node, x, ix), **foralls))
        for node, weight, minimization, foralls in case["softs"]:
            _step("add", lambda: m.add_soft_constraint(make(node, x, ix), weight, minimization, **foralls))
        if case["target"] is not None:
            s, border, minimization = case["target"]
            _step("add", lambda: m.add_target(make(s, x, ix)))
            built = _step("build", m.build_cnf, border, minimization)
        elif case["kind"] == "maxsat":
            built = _step("build", m.build_wcnf)
        else:
            built = _step("build", m.build_cnf)
    except Refused as refusal:
        return ("refused", refusal.step, refusal.error)
    except Exception as error:  # noqa: BLE001 - a contradiction found while adding or building
        return ("answer", 20, None, None) if "Contradiction" in str(error) else ("refused", "add", error)
    if not built:
        return ("refused", "build", RuntimeError("build returned False"))
    manager.set_params({f + ".algorithm_enable": "true" if f == family else "false" for f in ("cdst", "msat")})
    status = manager.run()
    witness = manager.get_witness_data(getattr(tsm.algorithm_type, family))
    optimum = witness.get_optimum_value() if family == "msat" and status == 30 else None
    point = None
    if status in (10, 30):
        values = manager.get_witness_interpreter().get_sat_var_values("x")
        point = None if values is None else tuple(bool(b) for b in values.get_ndarray().ravel())
    return ("answer", status, optimum, point)


def judge(case, want, outcome):
    """None when the outcome is right (or a refusal with a reason), else what is wrong."""
    if outcome[0] == "refused":
        return None if str(outcome[2]) else "refused without a reason"
    _, status, optimum, point = outcome
    if status != want[0]:
        return "status %s, want %s" % (status, want[0])
    if status == 20:
        return None
    if point is None:
        return NO_WITNESS
    if len(point) != case["n"] or not hard_holds(case, point):
        return "witness %s breaks a hard statement" % (point,)
    if case["kind"] == "target" and not target_holds(case, point):
        return "witness %s breaks the target border" % (point,)
    if case["kind"] == "maxsat":
        if optimum != want[1]:
            return "optimum %s, want %s" % (optimum, want[1])
        if soft_cost(case, point) != want[1]:
            return "witness %s costs %s, want %s" % (point, soft_cost(case, point), want[1])
    return None


def reason_of(error):
    """The kind of a refusal: its type and its text up to the first number or name."""
    text = re.sub(r"<[^>]*>|-?\d+", "#", str(error))
    return type(error).__name__ + ": " + text[:90]


def oracle(count, seed, roads=ROADS):
    """Runs count models on the given roads; the report is a dict of counters and the wrong cases."""
    rng = random.Random(seed)
    manager = tsm.manager()
    assert manager.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    manager.use_witness_interpreter(True)
    report = {"models": 0, "kinds": collections.Counter(), "runs": collections.Counter(),
              "right": collections.Counter(), "no_witness": collections.Counter(),
              "late": collections.Counter(), "refused": collections.Counter(), "reasons": collections.Counter(),
              "wrong": collections.defaultdict(list), "agree": 0, "one_refused": 0, "disagree": []}
    try:
        for number in range(count):
            case = generate(rng, number)
            want = expected(case)
            report["models"] += 1
            report["kinds"][case["kind"]] += 1
            answers = {}
            for name, road in roads.items():
                outcome = run(manager, case, road)
                report["runs"][name] += 1
                fault = judge(case, want, outcome)
                if fault == NO_WITNESS:
                    report["no_witness"][name] += 1
                    answers[name] = outcome[1:3]
                elif fault is not None:
                    report["wrong"][name].append((case, outcome, fault))
                elif outcome[0] == "refused":
                    report["refused"][name, outcome[1]] += 1
                    report["reasons"][name, outcome[1], reason_of(outcome[2])] += 1
                    if outcome[1] == "build" and case["kind"] != "target":
                        # only a target's border enters at the build
                        report["late"][name] += 1
                else:
                    report["right"][name] += 1
                    answers[name] = outcome[1:3]
            if len(roads) > 1:
                if len(answers) == len(roads):
                    if len(set(answers.values())) == 1:
                        report["agree"] += 1
                    else:
                        report["disagree"].append((case, answers))
                else:
                    report["one_refused"] += 1
    finally:
        manager.stop()
    return report


def describe(case):
    return "model %d (%s, %s, %d elements): hard %s softs %s target %s" % (
        case["number"], case["kind"], case["family"], case["n"], case["hard"], case["softs"], case["target"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--models", type=int, default=1500)
    parser.add_argument("--seed", type=int, default=68)
    parser.add_argument("--roads", default="container,encoder")
    parser.add_argument("--show", type=int, default=3, help="wrong cases shown per road")
    args = parser.parse_args()
    roads = {name: ROADS[name] for name in args.roads.split(",")}
    os.chdir(tempfile.mkdtemp(prefix="pb_oracle_"))
    start = time.monotonic()
    report = oracle(args.models, args.seed, roads)
    elapsed = time.monotonic() - start
    print("models %d (%s), seed %d, %.1f s" % (report["models"], ", ".join(
        "%s %d" % kv for kv in sorted(report["kinds"].items())), args.seed, elapsed))
    for name in roads:
        wrong = report["wrong"][name]
        print("%-9s runs %5d  right %5d  refused at add %4d  at build %4d (not a target's border %4d)"
              "  no witness %3d  wrong %d" % (
                  name, report["runs"][name], report["right"][name], report["refused"][name, "add"],
                  report["refused"][name, "build"], report["late"][name], report["no_witness"][name], len(wrong)))
        for case, outcome, fault in wrong[:args.show]:
            print("    WRONG %s\n        %s; outcome %s" % (describe(case), fault, outcome[:3]))
    for (name, step, reason), times in sorted(report["reasons"].items(), key=lambda kv: -kv[1]):
        print("    %-9s refused at %-5s x%-4d %s" % (name, step, times, reason))
    if len(roads) > 1:
        print("roads agree %d, one refused %d, disagree %d" % (report["agree"], report["one_refused"],
                                                              len(report["disagree"])))
        for case, answers in report["disagree"][:args.show]:
            print("    DISAGREE %s\n        %s" % (describe(case), answers))
    return 0 if not any(report["wrong"].values()) and not report["disagree"] else 1


if __name__ == "__main__":
    sys.exit(main())
