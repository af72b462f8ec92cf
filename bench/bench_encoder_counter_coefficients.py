"""A coefficient that reads a for-all counter against a written number: the
constraint FormulaPB(Sum(*[C * (a(0).to_pb()), a(1).to_pb(), a(2).to_pb()]),
GEQ, 2) over 'i': range(0, N), with C = 2 (constant), C = (i + 1) (counter)
and C = (i + j + 1) over 'i', 'j' (two counters, N combinations), for
N = 10^4, 10^5 and 10^6. Each run is a fresh process; the table gives the
best seconds of generate_cnf over the runs, the store's literal count and
the ratio to the constant form of the same size, measured in the same
invocation. Exits with 1 when a ratio passes 3.

Usage: PYTHONPATH=<root> /usr/bin/python3 -P bench/bench_encoder_counter_coefficients.py [RUNS] [SIZES...]
"""

import argparse
import json
import math
import subprocess
import sys
import time

LIMIT = 3.0
FORMS = ("constant", "counter", "two counters")


def text_and_foralls(n, form):
    if form == "two counters":
        side = math.isqrt(n)
        c, foralls = "(i + j + 1)", "Foralls: {'i': range(0, %d), 'j': range(0, %d)}" % (side, n // side)
    else:
        c, foralls = ("2" if form == "constant" else "(i + 1)"), "Foralls: {'i': range(0, %d)}" % n
    text = "FormulaPB(Sum(*[%s * (a(0).to_pb()), a(1).to_pb(), a(2).to_pb()]), pb.Comparator_type.GEQ, 2)" % c
    return text, foralls


def one(n, form):
    import norlet.tesmire as tsm

    m = tsm.manager()
    m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    e = m.create_formula_encoder("w")
    e.create_variables("a", [3])
    e.add_constraint(*text_and_foralls(n, form))
    start = time.perf_counter()
    ok = e.generate_cnf()
    seconds = time.perf_counter() - start
    print(json.dumps({"seconds": seconds, "ok": ok, "lits": len(e.get_cnf_storage().get_input_lits())}))
    m.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0],
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("runs", nargs="?", type=int, default=3, help="runs per form and size (the best counts)")
    parser.add_argument("sizes", nargs="*", type=int, help="values of N (default 10^4 10^5 10^6)")
    parser.add_argument("--one", nargs=2, metavar=("N", "FORM"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        one(int(args.one[0]), args.one[1])
        return 0
    runs = args.runs
    sizes = args.sizes or [10 ** 4, 10 ** 5, 10 ** 6]
    worst = 0.0
    print("%9s %-13s %10s %10s %7s" % ("N", "form", "seconds", "literals", "ratio"))
    for n in sizes:
        best = {}
        for _ in range(runs):
            for form in FORMS:  # interleaved, so that the load of the machine falls on every form alike
                out = subprocess.run([sys.executable, "-P", __file__, "--one", str(n), form], capture_output=True,
                                     text=True, check=True).stdout
                r = json.loads(out.splitlines()[-1])
                if not r["ok"]:
                    print("generate_cnf failed: N = %d, %s" % (n, form))
                    return 1
                if form not in best or r["seconds"] < best[form][0]:
                    best[form] = (r["seconds"], r["lits"])
        for form in FORMS:
            ratio = best[form][0] / best["constant"][0]
            worst = max(worst, ratio)
            print("%9d %-13s %10.4f %10d %7.2f" % (n, form, best[form][0], best[form][1], ratio))
    print("worst ratio %.2f (limit %.1f)" % (worst, LIMIT))
    return 1 if worst > LIMIT else 0


if __name__ == "__main__":
    sys.exit(main())
