"""MaxSAT with and without msat.preprocess_use on the MaxSAT corpus.

    /usr/bin/python3 bench/bench_mxpr_suite.py [--time SECONDS] [--script S] [--only SUBSTR] [--jobs N] [CORPUS_DIR]

Every file of <corpus>/maxsat (gzip unpacked to a temporary folder) runs in its
own process twice: preprocessing off, then on with the script. Where both
finish, the optima must agree (and match answers.csv) and each witness must
satisfy the original hard clauses at that cost. Exits non-zero on a fault.
"""

import argparse
import concurrent.futures
import csv
import gzip
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from bench_msat_suite import read_wcnf, run_msat, wcnf_cost  # noqa: E402
from corpus_dir import corpus_default, need_corpus  # noqa: E402


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--time", type=float, default=60.0)
    ap.add_argument("--script", default="[u]#[uvsrbieha]")
    ap.add_argument("--only", default="")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("corpus", nargs="?", default=corpus_default())
    args = ap.parse_args()
    need_corpus(args.corpus, "maxsat")
    answers = {}
    with open(os.path.join(args.corpus, "answers.csv")) as f:
        for row in csv.DictReader(f):
            answers[(row["set"], row["file"])] = row["expected"]
    folder = os.path.join(args.corpus, "maxsat")
    files = sorted(n for n in os.listdir(folder) if args.only in n)
    faults = 0
    totals = {"off": [0, 0.0], "on": [0, 0.0]}
    print(f"script {args.script!r}, {args.time:.0f} s per run")
    print(f"{'file':45s} {'exp':>5s} {'off':>8s} {'t':>6s} {'on':>8s} {'t':>6s}")
    with tempfile.TemporaryDirectory() as tmp:
        def one(name):
            path = os.path.join(folder, name)
            if name.endswith(".gz"):
                plain = os.path.join(tmp, name[:-3])
                with gzip.open(path, "rb") as src, open(plain, "wb") as dst:
                    shutil.copyfileobj(src, dst)
                path = plain
            exp = answers.get(("maxsat", name), "unknown")
            hard, soft = read_wcnf(path)
            out = []
            for params in ({"msat.preprocess_use": "false"},
                           {"msat.preprocess_use": "true", "msat.preprocess_techniques": args.script,
                            "msat.preprocess_build_time": "10"}):
                r, opt, wit, took = run_msat(path, params, args.time)
                bad = False
                if r == 30:
                    cost = wcnf_cost(hard, soft, wit)
                    bad = cost != opt or (exp != "unknown" and opt != int(exp))
                out.append((r, opt, took, bad))
            return name, exp, out

        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for name, exp, out in pool.map(one, files):
                (r0, o0, t0, b0), (r1, o1, t1, b1) = out
                bad = b0 or b1 or (r0 == 30 and r1 == 30 and o0 != o1)
                faults += bad
                for tag, (r, _, t, _) in zip(("off", "on"), out):
                    if r == 30:
                        totals[tag][0] += 1
                        totals[tag][1] += t
                cell = lambda r, o: str(o) if r == 30 else f"r{r}"  # noqa: E731
                print(f"{name[:45]:45s} {exp:>5s} {cell(r0, o0):>8s} {t0:6.1f} {cell(r1, o1):>8s} {t1:6.1f}"
                      f"{' !' if bad else ''}", flush=True)
    for tag, (n, t) in totals.items():
        print(f"preprocessing {tag}: solved {n}/{len(files)} in {t:.1f} s (solved instances)")
    print(f"faults {faults}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
