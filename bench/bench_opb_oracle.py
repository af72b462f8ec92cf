#!/usr/bin/python3
"""Seeded cross-check of MaxSAT on OPB files against brute force.

Random OPB files (msat.wbo_formula_type 1) of at most 10 variables with
negative, zero and repeated terms, `~x`, `>=`, `<=` and `=`, coefficients,
bounds and objective sums in every decade from 1 to beyond 2^63 (sums just
at and just past 2^63 - 2 included) go through every MaxSAT search (CBLIN on
CDST and on GLCS, WBO, LinearSU, MSU3, PartMSU3, OLL, OLL_ITER) with the
preprocessor off and on. Brute force over every assignment, in Python
integers, gives the truth.

Each file is laid out at random: several statements on a line, statements
and terms over several lines, comment lines between and inside statements,
CR LF or CR line ends, tabs and extra blanks, no blank before ";" or around
a relation, the objective after the constraints, no final line end. One file
in eight has a fault of layout instead, which every reader refuses: a
statement cut by the end of the file or merged with the next one (its ";"
missing), a ";" before a relation, a second objective, a byte order mark or
a NUL byte. The pbct reader (PBParser) reads every file too, in the parent:
its constraints and objective, brute-forced, must give the same answer, or
it must refuse where the file has a fault of layout, a number beyond 64 bits
or a "<=" (a relation outside its syntax).

A run is right when it answers
- 101 where the file is to be refused: a number outside the signed 64-bit
  range, or an objective or constraint whose coefficients' magnitudes sum
  beyond 2^63 - 2; for the searches that take unweighted input only (MSU3,
  PartMSU3) also an objective with a weight other than 1, or none at all
  (or the right answer there);
- 20 when no assignment meets the constraints;
- 30 with the optimum and a witness that meets every constraint and has that
  objective value; without an objective also 10 with such a witness;
and every run ends within its time limit plus 1 s. An answer 10 (or 0/102)
where an objective has an optimum is counted as unproven and listed, a run
past its limit as over time; both are counted apart from wrong answers.

Runs go to child processes (--jobs) one at a time; a child whose run does not
end within its limit plus 5 s is killed and replaced.

usage, from the project root:
  PYTHONPATH=. /usr/bin/python3 bench/bench_opb_oracle.py [--seed N] [--instances N] [--time-limit S]
                                                          [--jobs N] [--searches a,b] [--params k=v,...]
                                                          [--show N]
"""

import argparse
import itertools
import json
import os
import queue
import random
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))

from bench_msat_oracle import BASE, SEARCHES, SUM_MAX  # noqa: E402

INT64_MAX = 2 ** 63 - 1
MAX_VARS = 10
# (name, preprocess_use)
PREPROCESSING = [("off", False), ("on", True)]
ROADS = [(s, p) for s in SEARCHES for p in PREPROCESSING]
# A child's run that has not ended this long after its time limit is killed;
# a new child has longer for its first run (the module's import).
KILL_MARGIN = 5.0
START_MARGIN = 30.0


# ---------------------------------------------------------------- instances
# A term is (coefficient, literal): literal v is x_v, -v is ~x_v.

class Instance:
    def __init__(self, n, objective, constraints, text, layout="lines", fault=None):
        self.n = n
        self.objective = objective        # list of terms, None without a "min:" line
        self.constraints = constraints    # (terms, relation, bound)
        self.text = text
        self.layout = layout              # how the text lays the statements out
        self.fault = fault                # a fault of layout every reader refuses, or None

    def numbers(self):
        for c, _ in self.objective or []:
            yield c
        for terms, _, bound in self.constraints:
            yield bound
            for c, _ in terms:
                yield c

    def refused(self):
        """The reader refuses the file: a fault of layout, a number beyond 64 bits, or a sum of magnitudes beyond
        2^63 - 2."""
        if self.fault or any(abs(v) > INT64_MAX for v in self.numbers()):
            return True
        sums = [sum(abs(c) for c, _ in terms) for terms, _, _ in self.constraints]
        if self.objective:
            sums.append(sum(abs(c) for c, _ in self.objective))
        return any(s > SUM_MAX for s in sums)

    def largest_used(self):
        terms = (self.objective or []) + [t for terms, _, _ in self.constraints for t in terms]
        return max((abs(lit) for _, lit in terms), default=0)

    def has_objective(self):
        return any(c != 0 for c, _ in self.objective or [])

    def unit_weights(self):
        """The objective's soft clauses all weigh 1."""
        return self.has_objective() and all(abs(c) == 1 for c, _ in self.objective if c != 0)

    def value(self, terms, x):
        return sum(c * (x[lit] if lit > 0 else 1 - x[-lit]) for c, lit in terms)

    def feasible(self, x):
        for terms, rel, bound in self.constraints:
            v = self.value(terms, x)
            if (rel == ">=" and v < bound) or (rel == "<=" and v > bound) or (rel == "=" and v != bound):
                return False
        return True

    def optimum(self):
        """None when no assignment meets the constraints."""
        best = None
        for bits in range(1 << self.n):
            x = {v: (bits >> (v - 1)) & 1 for v in range(1, self.n + 1)}
            if self.feasible(x):
                v = self.value(self.objective or [], x)
                if best is None or v < best:
                    best = v
        return best


def magnitude(rng, decade):
    """A coefficient's size: near 10^decade, a small one, 0, or one near 2^62 and 2^63; 0 or 1 without a decade."""
    pick = rng.random()
    if decade is None:
        return 0 if pick < 0.1 else 1
    if pick < 0.12:
        return 0
    if pick < 0.3:
        return rng.randint(1, 9)
    if pick < 0.35:
        return rng.choice((2 ** 62, 2 ** 62 - 1, 2 ** 62 + 1, 3 * 2 ** 61, 2 ** 63 - 2, INT64_MAX, 2 ** 63,
                           2 ** 61, 10 ** 18))
    return rng.randint(10 ** decade, 10 ** (decade + 1) - 1)


def terms_for(rng, n, count, decade):
    out = []
    for _ in range(count):
        if out and rng.random() < 0.15:
            c, lit = rng.choice(out)  # repeated: the same literal, its negation or the same variable
            lit = rng.choice((lit, -lit))
        else:
            lit = rng.randint(1, n) * (-1 if rng.random() < 0.3 else 1)
        c = magnitude(rng, decade) * rng.choice((1, -1))
        out.append((c, lit))
    # Now and then the magnitudes sum to just about 2^63 - 2.
    if out and rng.random() < 0.15:
        rest = sum(abs(c) for c, _ in out[:-1])
        last = SUM_MAX + rng.choice((-1, 0, 1, 2)) - rest
        if 0 <= last <= INT64_MAX:
            out[-1] = (last * rng.choice((1, -1)), out[-1][1])
    return out


def bound_for(rng, terms, decade):
    low = sum(c for c, _ in terms if c < 0)
    high = sum(c for c, _ in terms if c > 0)
    pick = rng.random()
    if pick < 0.55:
        return rng.randint(low, high) if rng.random() < 0.8 else rng.choice((low, high, low - 1, high + 1))
    if pick < 0.75:
        return rng.randint(-9, 9)
    if pick < 0.9:
        return rng.choice((1, -1)) * rng.randint(10 ** decade, 10 ** (decade + 1) - 1)
    return rng.choice((INT64_MAX, -INT64_MAX, 2 ** 63, -2 ** 63, SUM_MAX, SUM_MAX + 1, -SUM_MAX - 1))


def term_text(c, lit, rng=None):
    sign = "-" if c < 0 else rng.choice(("+", "+", "+", "")) if rng else "+"
    name = ("~x%d" if lit < 0 else "x%d") % abs(lit)
    return "%s%d %s" % (sign, abs(c), name)


def build(n, objective, constraints, rng=None):
    """The instance with its OPB text; a random generator varies the layout (signs, comment lines, see lay_out)."""
    head = "* #variable= %d #constraint= %d" % (n, len(constraints))
    if rng is None:
        lines = [head]
        if objective is not None:
            lines.append("min: %s ;" % " ".join(term_text(c, l) for c, l in objective))
        lines += ["%s %s %d ;" % (" ".join(term_text(c, l) for c, l in terms), rel, bound)
                  for terms, rel, bound in constraints]
        return Instance(n, objective, constraints, "\n".join(lines) + "\n")
    # A statement is a list of tokens, its ";" the last one.
    statements = [[term_text(c, l, rng) for c, l in terms] + [rel, str(bound), ";"] for terms, rel, bound in constraints]
    if objective is not None:
        where = 0 if not statements or rng.random() < 0.85 else rng.randint(1, len(statements))
        statements.insert(where, ["min:"] + [term_text(c, l, rng) for c, l in objective] + [";"])
    fault = rng.choice(FAULTS) if rng.random() < 0.125 else None
    text, layout, fault = lay_out(rng, head, statements, fault)
    return Instance(n, objective, constraints, text, layout, fault)


# Faults of layout every reader refuses.
FAULTS = ("the last ; missing", "a ; missing before the next statement", "a ; before the relation",
          "a second objective", "a byte order mark", "a NUL byte")


def lay_out(rng, head, statements, fault):
    """(text, layout, fault): the statements laid out at random, with the fault made where it can be."""
    if fault == "a ; missing before the next statement" and len(statements) < 2:
        fault = "the last ; missing"
    if fault == "the last ; missing" and not statements:
        fault = "a byte order mark"
    if fault == "a ; before the relation" and not any(s[0] != "min:" for s in statements):
        fault = "a second objective"
    statements = [list(s) for s in statements]
    if fault == "the last ; missing":
        statements[-1].pop()
    elif fault == "a ; missing before the next statement":
        statements[rng.randrange(len(statements) - 1)].pop()
    elif fault == "a ; before the relation":
        s = rng.choice([s for s in statements if s[0] != "min:"])
        s.insert(len(s) - 3, ";")
    elif fault == "a second objective":
        had = any(s[0] == "min:" for s in statements)
        statements.insert(rng.randint(0, len(statements)), ["min:", "+1 x1", ";"])
        if not had:
            statements.insert(rng.randint(0, len(statements)), ["min:", ";"])
    one_line = rng.random() < 0.25
    split = rng.random() < 0.3          # tokens and terms over lines, comment lines inside statements
    tight = rng.random() < 0.2          # no blank before ";" or around a relation
    blanks = rng.random() < 0.2         # tabs and extra blanks
    names = ["one line"] if one_line else ["lines"]
    names += [n for n, on in (("split", split), ("tight", tight), ("blanks", blanks)) if on]

    def gap():
        if blanks and rng.random() < 0.3:
            return rng.choice(("\t", "  ", " \t "))
        if split and rng.random() < 0.2:
            return rng.choice(("\n", "\n* inside\n", "\n\n  "))
        return " "

    relations = (">=", "<=", "=")
    out = [head]
    for s in statements:
        text = s[0]
        for prev, token in zip(s, s[1:]):
            if tight and (token == ";" or token in relations or prev in relations):
                text += token
                continue
            if split and " " in token and rng.random() < 0.1:
                token = token.replace(" ", "\n", 1)  # the coefficient and the name on two lines
            text += gap() + token
        out.append(text)
        if not one_line and rng.random() < 0.1:
            out.append("* a comment")
    body = out[0] + "\n" + (" " if one_line else "\n").join(out[1:])
    if rng.random() < 0.85:
        body += "\n"
    ends = rng.random()
    if ends < 0.15:
        body, names = body.replace("\n", "\r\n"), names + ["CR LF"]
    elif ends < 0.25:
        body, names = body.replace("\n", "\r"), names + ["CR"]
    if fault == "a byte order mark":
        body = "\ufeff" + body
    elif fault == "a NUL byte":
        at = rng.randint(len(out[0]) + 1, len(body))
        body = body[:at] + "\0" + body[at:]
    return body, "+".join(names), fault


def make_instance(rng):
    n = rng.randint(1, MAX_VARS)
    decade = rng.randint(0, 19)  # 10^19 is past 2^63
    objective = None
    if rng.random() < 0.9:
        # Weights of 1 for the searches that take no others.
        objective = terms_for(rng, n, rng.randint(0, 6), None if rng.random() < 0.15 else decade)
    constraints = []
    for _ in range(rng.randint(0, 4)):
        terms = terms_for(rng, n, rng.randint(1, 4), decade)
        rel = rng.choice((">=", ">=", "<=", "<=", "="))
        constraints.append((terms, rel, bound_for(rng, terms, decade)))
    if objective is None and not constraints:
        constraints.append(([(1, rng.randint(1, n))], ">=", 0))
    return build(n, objective, constraints, rng)


def instances(seed, count):
    rng = random.Random(seed)
    return [make_instance(rng) for _ in range(count)]


# ---------------------------------------------------------------- truth and judge

def expected(inst, takes_weighted):
    """('refuse',) | ('refuse', alternative) | ('unsat',) | ('optimum', value, has objective)."""
    if inst.refused():
        return ("refuse",)
    opt = inst.optimum()
    right = ("unsat",) if opt is None else ("optimum", opt, inst.has_objective())
    if not takes_weighted and not inst.unit_weights():
        return ("refuse", right)
    return right


def judge(inst, want, got):
    """'right', 'wrong', 'unproven' (no proof of an optimum, nothing false said) or 'over time'."""
    r, value, witness, seconds, limit = got
    if r is None or seconds > limit + 1.0:
        return "over time"
    if want[0] == "refuse":
        if r == 101 or len(want) == 1:
            return "right" if r == 101 else "wrong"
        want = want[1]
    if want[0] == "unsat":
        if r == 20:
            return "right"
        return "unproven" if r in (0, 102) else "wrong"
    if r not in (10, 30):
        return "unproven" if r in (0, 102) else "wrong"
    # Every variable the file uses gets a value: x_v is witness[v - 1].
    if len(witness) < inst.largest_used():
        return "wrong"
    x = {v: int(v <= len(witness) and witness[v - 1] > 0) for v in range(1, inst.n + 1)}
    if not inst.feasible(x):
        return "wrong"
    got_value = inst.value(inst.objective or [], x)
    _, opt, has_objective = want
    if r == 30:
        return "right" if value == opt == got_value else "wrong"
    if not has_objective:
        return "right"
    return "unproven" if got_value >= opt else "wrong"


# ---------------------------------------------------------------- the pbct reader

PBCT_MAX_VARS = 13  # brute force over the variables the pbct reader's constraints hold, up to this many


def pbct_judge(inst, folder):
    """'right', 'wrong' or 'skipped' (too many variables to brute-force) for the pbct reader on the file."""
    import norlet.tesmire as tsm

    pb = tsm.pbct
    path = os.path.join(folder, "pbct.opb")
    with open(path, "wb") as f:
        f.write(inst.text.encode("utf-8"))
    p = pb.PBParser()
    constraints = p.parse_file(path)
    beyond = any(not -2 ** 63 <= v <= INT64_MAX for v in inst.numbers())
    if inst.fault or beyond or any(rel == "<=" for _, rel, _ in inst.constraints):
        return "right" if not p.is_ok() and constraints == [] else "wrong"
    if not p.is_ok() or len([c for c in constraints]) < len(inst.constraints):
        return "wrong"
    objective = p.get_obj_constraint() if p.has_objective_function() else None
    if p.has_objective_function() != (inst.objective is not None):
        return "wrong"
    rows = [([(w.lit, w.weight) for w in c.get_weighted_literals()], c.get_comparator(), c.get_geq(), c.get_leq())
            for c in constraints]
    goal = [(w.lit, w.weight) for w in objective.get_weighted_literals()] if objective else []
    n = max([abs(lit) for terms, *_ in rows for lit, _ in terms] + [abs(lit) for lit, _ in goal] + [0])
    if n > PBCT_MAX_VARS:
        return "skipped"
    geq, leq = (pb.Comparator_type.GEQ, pb.Comparator_type.BOTH), (pb.Comparator_type.LEQ, pb.Comparator_type.BOTH)

    def val(terms, bits):
        return sum(w * ((bits >> (lit - 1)) & 1 if lit > 0 else 1 - ((bits >> (-lit - 1)) & 1)) for lit, w in terms)

    best = None
    for bits in range(1 << n):
        if all((cmp not in geq or val(t, bits) >= lo) and (cmp not in leq or val(t, bits) <= hi)
               for t, cmp, lo, hi in rows):
            v = val(goal, bits)
            best = v if best is None or v < best else best
    return "right" if best == inst.optimum() else "wrong"


# ---------------------------------------------------------------- runs

def params_for(search, prep, path, limit, extra=None):
    _, algo, cdst, _ = search
    p = dict(BASE)
    p.update(extra or {})
    p.update({"cnf": path, "msat.wbo_formula_type": "1", "msat.msat_algorithm_type": str(algo),
              "msat.use_c_solver": "true" if cdst else "false", "msat.preprocess_use": "true" if prep[1] else "false",
              "msat.global_time_limit": repr(float(limit))})
    return p


def timed_run(text, params, path):
    """One run of a fresh manager on the text written to path: (r, value, witness, seconds)."""
    from msat_helpers import run_msat

    with open(path, "w") as f:
        f.write(text)
    start = time.monotonic()
    r, value, witness = run_msat({**params, "cnf": os.path.abspath(path)})
    return r, value, witness, time.monotonic() - start


def worker_main(path):
    """Child: one JSON job per stdin line ({"text", "params"}), written to path; one JSON answer per line on the
    original fd 1."""
    out = os.fdopen(os.dup(1), "w")
    quiet = os.open(os.devnull, os.O_WRONLY)
    os.dup2(quiet, 1)  # the engine's own output, if any, goes nowhere
    for line in sys.stdin:
        job = json.loads(line)
        out.write(json.dumps(timed_run(job["text"], job["params"], path)) + "\n")
        out.flush()


class Child:
    """A worker process; a run past its limit kills it, and the next run starts another."""

    def __init__(self, path):
        self.path = path  # the file each run reads
        self.proc = None
        self.fresh = False

    def start(self):
        env = dict(os.environ)
        env["PYTHONPATH"] = os.pathsep.join(p for p in [ROOT] + sys.path if p)
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--worker", self.path], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=env)
        self.lines = queue.Queue()
        self.fresh = True
        stdout = self.proc.stdout
        threading.Thread(target=lambda: [self.lines.put(line) for line in stdout], daemon=True).start()

    def run(self, text, params, limit):
        """(r, value, witness, seconds); r None for a run killed past its limit."""
        if self.proc is None or self.proc.poll() is not None:
            self.start()
        start = time.monotonic()
        wait = limit + KILL_MARGIN + (START_MARGIN if self.fresh else 0.0)
        self.fresh = False
        try:
            self.proc.stdin.write(json.dumps({"text": text, "params": params}) + "\n")
            self.proc.stdin.flush()
            return tuple(json.loads(self.lines.get(timeout=wait)))
        except (queue.Empty, BrokenPipeError, ValueError):
            self.stop()
            return None, None, [], time.monotonic() - start

    def stop(self):
        if self.proc is not None:
            self.proc.kill()
            self.proc.wait()
            self.proc.stdin.close()
            self.proc.stdout.close()
            self.proc = None


def check(seed, count, limit=5.0, jobs=4, searches=None, extra=None):
    """Runs the cross-check (extra: parameters for every run); returns {"runs", "by verdict" counts,
    "listed": non-right runs, "kinds" counts, "refused"}."""
    roads = [(s, p) for s, p in ROADS if searches is None or s[0] in searches]
    insts = instances(seed, count)
    work = queue.Queue()
    for i, inst in enumerate(insts):
        for road in roads:
            work.put((i, road))
    results = []
    lock = threading.Lock()
    folder = tempfile.TemporaryDirectory(prefix="opb_oracle_")

    def drain(k):
        child = Child(os.path.join(folder.name, "in%d.opb" % k))
        try:
            while True:
                try:
                    i, (search, prep) = work.get_nowait()
                except queue.Empty:
                    return
                inst = insts[i]
                got = child.run(inst.text, params_for(search, prep, "", limit, extra), limit)
                want = expected(inst, search[3])
                verdict = judge(inst, want, got + (limit,))
                with lock:
                    results.append((i, search[0], prep[0], want, got, verdict))
        finally:
            child.stop()

    threads = [threading.Thread(target=drain, args=(k,)) for k in range(max(1, jobs))]
    for t in threads:
        t.start()
    pbct = {}
    pbct_listed = []
    import norlet.tesmire as tsm

    quiet = tsm.manager()  # the pbct reader's refusals go to its log, not to the console
    quiet.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    for i, inst in enumerate(insts):
        verdict = pbct_judge(inst, folder.name)
        pbct[verdict] = pbct.get(verdict, 0) + 1
        if verdict == "wrong":
            pbct_listed.append(i)
    quiet.stop()
    for t in threads:
        t.join()
    folder.cleanup()
    results.sort(key=lambda x: (x[0], x[1], x[2]))
    verdicts, kinds = {}, {}
    for _, _, _, want, _, verdict in results:
        verdicts[verdict] = verdicts.get(verdict, 0) + 1
        kind = "refuse" if want[0] == "refuse" and len(want) == 1 else want[-1][0] if want[0] == "refuse" else want[0]
        kinds[kind] = kinds.get(kind, 0) + 1
    listed = [(i, s, p, want, got, v, insts[i].text) for i, s, p, want, got, v in results if v != "right"]
    layouts = {}
    for inst in insts:
        for name in [inst.fault or "kept"] + inst.layout.split("+"):
            layouts[name] = layouts.get(name, 0) + 1
    return {"runs": len(results), "by verdict": verdicts, "listed": listed, "kinds": kinds,
            "refused": sum(1 for _, _, _, _, got, _ in results if got[0] == 101), "pbct": pbct,
            "pbct listed": pbct_listed, "layouts": layouts}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0],
                                 epilog="Prints runs, wrong, refused, unproven and over-time counts; "
                                        "exits 1 on a wrong or over-time run.")
    ap.add_argument("--seed", type=int, default=77)
    ap.add_argument("--instances", type=int, default=200, help="OPB files (each runs on every search x preprocessing)")
    ap.add_argument("--time-limit", type=float, default=5.0, help="msat.global_time_limit of each run, seconds")
    ap.add_argument("--jobs", type=int, default=4, help="child processes")
    ap.add_argument("--searches", default=",".join(s[0] for s in SEARCHES))
    ap.add_argument("--params", default="", help="key=value,... for every run (msat.core_g_linear_strategy=1, say)")
    ap.add_argument("--show", type=int, default=10, help="non-right runs printed with their files")
    a = ap.parse_args()
    extra = dict(kv.split("=", 1) for kv in a.params.split(",") if kv)
    start = time.monotonic()
    rep = check(a.seed, a.instances, a.time_limit, a.jobs, set(a.searches.split(",")), extra)
    took = time.monotonic() - start
    v = rep["by verdict"]
    print("answers due: %s" % ", ".join("%s %d" % kv for kv in sorted(rep["kinds"].items())))
    print("layouts: %s" % ", ".join("%s %d" % kv for kv in sorted(rep["layouts"].items())))
    print("runs %d  wrong %d  refused %d  unproven %d  over time %d  (%d files, seed %d, limit %g s, %.1f s)" % (
        rep["runs"], v.get("wrong", 0), rep["refused"], v.get("unproven", 0), v.get("over time", 0), a.instances,
        a.seed, a.time_limit, took))
    pbct = rep["pbct"]
    print("pbct reader: files %d  right %d  wrong %d  skipped %d%s" % (
        a.instances, pbct.get("right", 0), pbct.get("wrong", 0), pbct.get("skipped", 0),
        "  files %s" % rep["pbct listed"][:8] if rep["pbct listed"] else ""))
    by_road = {}
    for i, s, p, want, got, verdict, _ in rep["listed"]:
        by_road.setdefault((s, p, verdict), []).append(i)
    for (s, p, verdict), files in sorted(by_road.items()):
        print("  %-11s %-3s %-9s %4d  files %s" % (s, p, verdict, len(files), files[:8]))
    for i, s, p, want, got, verdict, text in rep["listed"][:a.show]:
        print("%s: file %d | %s | preprocessing %s | want %s | got %s in %.2f s\n%s" % (
            verdict.upper(), i, s, p, want, got[:2], got[3], text))
    return 1 if v.get("wrong", 0) or v.get("over time", 0) or pbct.get("wrong", 0) else 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["--worker"]:
        worker_main(sys.argv[2])
    else:
        sys.exit(main())
