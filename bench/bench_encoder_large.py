"""One long comparison through the formula encoder: a flat sum of N terms
x(0).to_pb() + x(1).to_pb() + ..., and the same terms as the arguments of one
Sum(...) call and as the list of Sum(*[...]), bounded by N / 2, for N = 10^3,
10^4 and 10^5. Each size runs in a fresh process; the table gives the seconds
of generate_cnf, the peak resident memory of the process and its peak above
the memory held before the constraint was added, and the growth of both from
one size to the next. Exits with 1 when a growth passes 12 per factor 10.

Usage: PYTHONPATH=<build>/python /usr/bin/python3 -P bench/bench_encoder_large.py [SIZES...]
"""

import json
import resource
import subprocess
import sys
import time

FORMS = ("chain", "call", "list")
LIMIT = 12.0


def text_of(n, form):
    terms = [f"x({i}).to_pb()" for i in range(n)]
    if form == "chain":
        body = " + ".join(terms)
    elif form == "call":
        body = "Sum(" + ", ".join(terms) + ")"
    else:
        body = "Sum(*[" + ", ".join(terms) + "])"
    return f"FormulaPB({body}, pb.Comparator_type.LEQ, {n // 2}).to_bx(manager)"


def one(n, form):
    import norlet.tesmire as tsm

    m = tsm.manager()
    m.init({"log_console_enable": "false"})
    e = m.create_formula_encoder("large")
    e.create_variables("x", [n])
    text = text_of(n, form)
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    e.add_constraint(text, "Foralls: {}")
    start = time.perf_counter()
    ok = e.generate_cnf()
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    store = e.get_cnf_storage()
    print(json.dumps({"ok": ok, "seconds": seconds, "peak_kb": peak, "above_kb": peak - before,
                      "vars": store.get_variable_count(), "clauses": store.get_clause_count()}))


def main(sizes):
    failed = False
    print(f"{'form':6} {'terms':>7} {'seconds':>8} {'peak MB':>8} {'added MB':>9} {'clauses':>9}"
          f" {'x time':>7} {'x mem':>6}")
    for form in FORMS:
        last = None
        for n in sizes:
            out = subprocess.run([sys.executable, "-P", __file__, "--one", str(n), form], capture_output=True,
                                 text=True, check=False)
            if out.returncode != 0:
                print(f"{form:6} {n:>7} failed: {out.stderr.strip()[-300:]}")
                failed = True
                break
            r = json.loads(out.stdout.strip().splitlines()[-1])
            grow_t = grow_m = ""
            if last:
                factor = n / last[0]
                gt = r["seconds"] / max(last[1]["seconds"], 1e-9)
                gm = r["above_kb"] / max(last[1]["above_kb"], 1)
                grow_t, grow_m = f"{gt:.1f}", f"{gm:.1f}"
                if factor == 10 and (gt > LIMIT or gm > LIMIT):
                    failed = True
            print(f"{form:6} {n:>7} {r['seconds']:>8.3f} {r['peak_kb'] / 1024:>8.1f} {r['above_kb'] / 1024:>9.1f}"
                  f" {r['clauses']:>9} {grow_t:>7} {grow_m:>6}" + ("" if r["ok"] else "  generate_cnf False"))
            failed = failed or not r["ok"]
            last = (n, r)
    return 1 if failed else 0


if __name__ == "__main__":
    if any(a in ("-h", "--help") for a in sys.argv[1:]):
        print(__doc__.strip())
    elif len(sys.argv) > 1 and sys.argv[1] == "--one":
        one(int(sys.argv[2]), sys.argv[3])
    elif any(not a.isdigit() for a in sys.argv[1:]):
        sys.exit("the sizes are whole numbers; see --help")
    else:
        sys.exit(main([int(a) for a in sys.argv[1:]] or [1000, 10000, 100000]))
