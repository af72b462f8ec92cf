"""KSAT (one instance, default configuration) beside KSAT's plain
configuration, CDST, GLCS and the peer solvers on the SAT corpus, in one run.

    /usr/bin/python3 bench/bench_ksat_suite.py [--time SECONDS] [--ksat PATH] [--cdst PATH] [--glcs PATH]
        [--set NAME=VALUE]... [--no-plain] [--no-glcs] [--jobs N] [--filter TEXT] [CORPUS_DIR]

--set passes a parameter to the default KSAT stream only.

KSAT runs through the bench_ksat program (one process for the whole list,
every model checked there), CDST through bench_cdst; the peers run on the
same files with the same limit. Prints per instance the answers and times,
then per solver the solved count, wrong answers and the PAR-2 score.
"""

import argparse
import concurrent.futures
import csv
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_cdst_suite import PEERS, run_cdst, run_peer, summary  # noqa: E402
from corpus_dir import corpus_default, need_corpus  # noqa: E402


def run_ksat(bench, corpus, files, limit, settings=()):
    cmd = [bench, "--time", str(limit)]
    for kv in settings:
        cmd += ["--set", kv]
    cmd += [os.path.join(corpus, "sat", f) for f in files]
    out = subprocess.run(cmd, capture_output=True, text=True)
    rows, props, secs = {}, 0.0, 0.0
    for line in out.stdout.splitlines()[1:]:
        parts = line.split()
        if len(parts) < 5 or parts[1] not in ("TIME", "SAT", "UNSAT", "ERROR", "BADMODEL"):
            continue
        answer = {"TIME": "TIME", "SAT": "SAT", "UNSAT": "UNSAT"}.get(parts[1], parts[1])
        seconds = float(parts[2])
        rows[parts[0]] = {"answer": answer, "seconds": seconds, "props": float(parts[4]) * seconds}
        props += float(parts[4]) * seconds
        secs += seconds
    return rows, (f"{props / secs:.3g} propagations/s over all runs" if secs else ""), out.returncode


def run_glcs(bench, corpus, limit, filter_text):
    cmd = [bench, "--time", str(limit), "--no-peers", "--no-cdst"] + (["--filter", filter_text] if filter_text else [])
    out = subprocess.run(cmd + [corpus], capture_output=True, text=True)
    rows = {}
    for line in out.stdout.splitlines()[1:]:
        parts = line.split()
        if len(parts) < 4 or parts[2] not in ("TIME", "SAT", "UNSAT", "-", "WRONG", "BADMODEL"):
            continue
        answer = "TIME" if parts[2] == "-" else parts[2]
        rows[parts[0]] = {"answer": answer, "seconds": float(parts[3]), "props": 0}
    return rows, "", out.returncode


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus", nargs="?", default=corpus_default())
    ap.add_argument("--time", type=float, default=60.0)
    ap.add_argument("--ksat", default=os.path.join(here, os.pardir, "build", "bench", "bench_ksat"))
    ap.add_argument("--cdst", default=os.path.join(here, os.pardir, "build", "bench", "bench_cdst"))
    ap.add_argument("--glcs", default=os.path.join(here, os.pardir, "build", "bench", "bench_glcs"))
    ap.add_argument("--set", action="append", default=[], help="KSAT parameter NAME=VALUE (default stream)")
    ap.add_argument("--no-plain", action="store_true")
    ap.add_argument("--no-glcs", action="store_true")
    ap.add_argument("--filter", default="")
    ap.add_argument("--jobs", type=int, default=6)
    args = ap.parse_args()
    need_corpus(args.corpus, "sat")

    with open(os.path.join(args.corpus, "answers.csv"), newline="") as f:
        expected = {r["file"]: r["expected"] for r in csv.DictReader(f) if r["set"] == "sat"}
    files = [f for f in expected if args.filter in f]

    def peer_stream(name):
        return {f: run_peer(name, os.path.join(args.corpus, "sat", f), args.time) for f in files}

    streams = {
        "ksat": lambda: run_ksat(args.ksat, args.corpus, files, args.time, args.set),
        "cdst": lambda: run_cdst(args.cdst, args.corpus, args.time, args.filter),
    }
    if not args.no_plain:
        streams["ksat-plain"] = lambda: run_ksat(args.ksat, args.corpus, files, args.time,
                                                 ["ksat.configuration=plain"])
    if not args.no_glcs:
        streams["glcs"] = lambda: run_glcs(args.glcs, args.corpus, args.time, args.filter)
    for name in PEERS:
        streams[name] = lambda name=name: peer_stream(name)
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        futures = {name: pool.submit(fn) for name, fn in streams.items()}
        results = {name: fut.result() for name, fut in futures.items()}

    missing = {"answer": "-", "seconds": 2 * args.time, "props": 0}
    ksat_rows, ksat_rate, _ = results["ksat"]
    cdst_rows = results["cdst"][0]
    tables = {"ksat": {f: ksat_rows.get(f, missing) for f in files}}
    if "ksat-plain" in results:
        tables["ksat-plain"] = {f: results["ksat-plain"][0].get(f, missing) for f in files}
    tables["cdst"] = {f: cdst_rows.get(f, missing) for f in files}
    if "glcs" in results:
        tables["glcs"] = {f: results["glcs"][0].get(f, missing) for f in files}
    for name in PEERS:
        tables[name] = results[name]
    print(f"{'instance':<44} {'expected':>8} " + " ".join(f"{n[:14]:>14} {'s':>7}" for n in tables))
    for f in files:
        cells = [f"{tables[n][f]['answer']:>14} {tables[n][f]['seconds']:7.2f}" for n in tables]
        print(f"{f:<44} {expected[f]:>8} " + " ".join(cells))
    print(f"\nper-instance limit {args.time:g} s, {len(files)} instances")
    ok = True
    for name, rows in tables.items():
        ok &= summary(name, rows, expected, args.time, ksat_rate if name == "ksat" else "")
    bad = [f for name in ("ksat", "ksat-plain", "glcs") for f, r in tables.get(name, {}).items()
           if r["answer"] in ("BADMODEL", "ERROR", "WRONG")]
    if bad:
        print("ksat errors or bad models:", " ".join(bad))
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
