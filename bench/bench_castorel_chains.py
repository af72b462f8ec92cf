#!/usr/bin/python3
"""Long chains of Python operators through castorel's Model: for every kind of chain,
N terms folded with functools.reduce (or written as one list), added as one hard
constraint, built and solved by CDST, each kind in a child process of its own so
that its peak memory is its own. Prints per kind the seconds to write the
expression, to add it, to build the store and to run, the peak resident memory,
the status and whether the witness meets the chain, or the refusal and its reason;
and whether the kind stays within the goal (1 GB and 10 s in all). The child's CPU
seconds (the interpreter's start and imports included) are shown beside the wall
times, which a loaded machine stretches. When both run, the sum chain's CPU seconds
are set against the | chain's (goal: 10 s and 2.5 times the | chain).

Figures at 10^5 terms, container road, CPU seconds, on a 16-core machine at load
24 to 29 (the code before, then this one, alternating in one session, three
runs each): sum chain 9.02 / 8.12 / 9.17 before (3.5 / 3.0 / 2.9 times its |
chain of 2.61 / 2.69 / 3.16), 6.65 / 6.63 / 7.44 now (2.7 / 2.7 / 2.5 times the
| chain of 2.51 / 2.47 / 3.01); peak memory 1001 MB against 951 before. A hard
instance's encoder clauses are now numbered and put in order as arrays and
reach the store in one add_clauses call, instead of one sort and one store call
per clause; an auxiliary's name is read once for both its literals. The 2.5
times goal is reached only in some runs: what is left is mostly the statement
text's compile, the encoder and one pass per literal to read its clauses.

Kinds: or (~x0 | ~x1 | ...), and, rep (x0 | x0 | ...), sum (+-1 coefficients,
sum >= 0), sumw (coefficients +-1 .. +-N, sum >= N/2 + 1), sub (x0 - x1 - ... >= 1),
xor, alt (| and & alternating, nested N deep) and not (~(... & x) nested N deep).
The nested kinds are refused when added, with the reason; so is a chain whose
compiled text or clauses need more memory than the child may take.

Usage: bench_castorel_chains.py [--terms N] [--kinds K,K,...] [--road container|encoder|both]
                                [--memory-limit BYTES]
Run with PYTHONPATH=<project root> so that castorel and norlet.tesmire are found.
"""
import argparse
import functools
import json
import operator
import os
import resource
import subprocess
import sys
import time

KINDS = ("or", "and", "rep", "sum", "sumw", "sub", "xor", "alt", "not")
GOAL_MB, GOAL_S = 1024, 10.0
SUM_RATIO_GOAL = 2.5


def _chain(kind, x, n):
    """The chain over the n elements, and the test its witness must pass."""
    terms = [x[i] for i in range(n)]
    if kind == "or":
        return functools.reduce(operator.or_, [~t for t in terms]), lambda v: not all(v)
    if kind == "and":
        return functools.reduce(operator.and_, terms), all
    if kind == "rep":
        return functools.reduce(operator.or_, [x[0]] * n), lambda v: v[0] == 1
    if kind == "sum":
        signs = [1 if i % 2 else -1 for i in range(n)]
        return (functools.reduce(operator.add, [s * t for s, t in zip(signs, terms)]) >= 0,
                lambda v: sum(s * int(b) for s, b in zip(signs, v)) >= 0)
    if kind == "sumw":
        weights = [(i + 1) if i % 2 else -(i + 1) for i in range(n)]
        return (functools.reduce(operator.add, [w * t for w, t in zip(weights, terms)]) >= n // 2 + 1,
                lambda v: sum(w * int(b) for w, b in zip(weights, v)) >= n // 2 + 1)
    if kind == "sub":
        return functools.reduce(operator.sub, terms) >= 1, lambda v: int(v[0]) - int(sum(v[1:])) >= 1
    if kind == "xor":
        return functools.reduce(operator.xor, terms), lambda v: int(sum(v)) % 2 == 1
    e = terms[0]
    for i in range(1, n):
        if kind == "alt":
            e = (e | terms[i]) if i % 2 else (e & terms[i])
        else:
            e = ~(e & terms[i])
    return e, None


def child(kind, n, road, limit):
    if limit > 0:
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    sys.setrecursionlimit(10000)
    import norlet.tesmire as tsm
    from castorel import Model

    manager = tsm.manager()
    manager.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    manager.set_params({"cdst.algorithm_enable": "true"})
    manager.use_witness_interpreter(True)
    out = {"kind": kind, "terms": n, "road": road}
    t0 = time.perf_counter()
    try:
        model = Model(manager, "chain", use_formula_encoder=road == "encoder")
        x = model.create_variables("x", k=n)
        e, check = _chain(kind, x, n)
        t1 = time.perf_counter()
        out["expr"] = t1 - t0
        stage = "add"
        model.add_constraint(e)
        t2 = time.perf_counter()
        out["add"] = t2 - t1
        stage = "build"
        model.build_cnf()
        t3 = time.perf_counter()
        out["build"] = t3 - t2
        out["status"] = manager.run()
        out["run"] = time.perf_counter() - t3
        # the encoder road reads back no element that its clauses do not use
        values = manager.get_witness_interpreter().get_sat_var_values("x")
        out["witness_ok"] = None if check is None or values is None else bool(check(list(values.get_ndarray())))
    except Exception as error:  # noqa: BLE001 - the refusal is the figure
        out["refused"] = stage if "expr" in out else "expression"
        out["reason"] = type(error).__name__ + ": " + str(error)[:300]
    usage = resource.getrusage(resource.RUSAGE_SELF)
    out["rss_mb"] = usage.ru_maxrss // 1024
    out["cpu"] = usage.ru_utime + usage.ru_stime
    manager.stop()
    print(json.dumps(out), flush=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--terms", type=int, default=100000)
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--road", choices=("container", "encoder", "both"), default="container")
    parser.add_argument("--memory-limit", type=int, default=4000000000,
                        help="address-space limit of each child in bytes (0: none)")
    parser.add_argument("--child", nargs=3, metavar=("KIND", "N", "ROAD"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.child:
        child(args.child[0], int(args.child[1]), args.child[2], args.memory_limit)
        return 0
    roads = ("container", "encoder") if args.road == "both" else (args.road,)
    cpu = {}
    print("%-5s %-9s %8s %7s %7s %7s %7s %7s %7s  %s" % ("kind", "road", "terms", "expr s", "add s", "build s",
                                                         "run s", "cpu s", "peak MB", "answer"))
    for road in roads:
        for kind in args.kinds.split(","):
            if kind not in KINDS:
                parser.error("unknown kind " + kind)
            done = subprocess.run([sys.executable, os.path.abspath(__file__), "--memory-limit",
                                   str(args.memory_limit), "--child", kind, str(args.terms), road],
                                  capture_output=True, text=True)
            lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
            if not lines:
                print("%-5s %-9s %8d  child failed (%d): %s" % (kind, road, args.terms, done.returncode,
                                                             done.stderr.strip()[-200:]))
                continue
            r = json.loads(lines[-1])
            if "refused" not in r:
                cpu[road, kind] = r["cpu"]
            times = [r.get(k) for k in ("expr", "add", "build", "run")]
            shown = ["%7.2f" % t if t is not None else "%7s" % "-" for t in times]
            if "refused" in r:
                answer = "refused at " + r["refused"] + ": " + r["reason"]
            else:
                total = sum(times)
                goal = "within" if total <= GOAL_S and r["rss_mb"] <= GOAL_MB else "outside"
                answer = "status %d, witness %s, %.2f s in all, %s the goal" % (r["status"], r["witness_ok"],
                                                                              total, goal)
            print("%-5s %-9s %8d %s %7.2f %7d  %s" % (kind, road, args.terms, " ".join(shown), r["cpu"], r["rss_mb"],
                                                       answer))
        if (road, "sum") in cpu and (road, "or") in cpu:
            ratio = cpu[road, "sum"] / max(cpu[road, "or"], 1e-9)
            print("%s road: the sum chain takes %.2f s of CPU, %.1f times the | chain (goal: %.0f s, %.1f times)"
                  % (road, cpu[road, "sum"], ratio, GOAL_S, SUM_RATIO_GOAL))
    return 0


if __name__ == "__main__":
    sys.exit(main())
