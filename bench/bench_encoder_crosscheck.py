"""Seeded cross-check of the formula encoder against brute force: random
models (tests/python/encoder_models.py) with comparisons of unit, weighted and
mixed-sign coefficients in every place, coefficients and constant terms that
read the counters ("numbers"), constant-false and constant-true parts, some
naming an element that does not exist ("bad-index", which must be refused),
counters, soft constraints and targets, each encoded once and solved on
CDST, GLCS, KSAT and MaxSAT (three searches), the whole model and every
assignment fixed by unit clauses. Prints the runs per solver and family and
every fault; the exit status is 1 when one was found.

Usage: PYTHONPATH=. /usr/bin/python3 bench/bench_encoder_crosscheck.py [--models N] [--seed S] [--jobs J]
       [--big-weights]
"""

import argparse
import collections
import multiprocessing
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "python"))

import encoder_models as em  # noqa: E402


def family(model):
    n, hard, soft, target = model
    out = ["maxsat" if soft is not None else "sat"]
    if any(c.formula.has_constant() for c in hard + (soft or [])):
        out.append("constants")
    if any(c.counter is not None for c in hard + (soft or [])):
        out.append("counters")
    if any(c.formula.reads_counters() for c in hard + (soft or [])):
        out.append("numbers")
    if any(c.formula.has_bad() for c in hard + (soft or [])):
        out.append("bad-index")
    return "+".join(out)


def work(args):
    seed, index, big = args
    model = em.make_model(seed, index, big)
    runs, faults = em.check_model(model, index)
    return index, family(model), runs, faults, em.describe(model) if faults else ""


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--models", type=int, default=400)
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--big-weights", action="store_true",
                    help="soft weights near 2^53 and 2^62 (the MaxSAT side of weights past a double's exact range; "
                         "generate_cnf refuses weights that sum past 2^63 - 2)")
    a = ap.parse_args()
    start = time.perf_counter()
    runs = collections.Counter()
    per_family = collections.defaultdict(collections.Counter)
    wrong = 0
    jobs = [(a.seed, i, a.big_weights) for i in range(a.models)]
    with multiprocessing.Pool(max(1, min(a.jobs, 4))) as pool:
        for index, fam, r, faults, text in pool.imap_unordered(work, jobs, chunksize=4):
            runs.update(r)
            per_family[fam]["models"] += 1
            per_family[fam]["runs"] += sum(r.values())
            if faults:
                wrong += len(faults)
                per_family[fam]["faults"] += len(faults)
                print("model %d/%d:\n%s" % (a.seed, index, text))
                for f in faults:
                    print("  " + f)
    seconds = time.perf_counter() - start
    print("encoder cross-check: seed %d, %d models, %d runs (%s), %d wrong, %.1f s" % (
        a.seed, a.models, sum(runs.values()), ", ".join("%s %d" % kv for kv in sorted(runs.items())), wrong,
        seconds))
    for fam in sorted(per_family):
        c = per_family[fam]
        print("  %-44s models %5d  runs %6d  wrong %d" % (fam, c["models"], c["runs"], c["faults"]))
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())
