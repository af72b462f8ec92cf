#!/usr/bin/python3
"""Mutated MPS and LP files (from the LP and MIP corpus, tests/data and
generated oracle models) through every reader road and algorithm: LINH and
SCIP with the engine's reader and the library's, VORN and PLPS. Each run is a
child process under `prlimit --as` (4 GB) with the algorithms' time limit
set and a wall limit of that limit plus 5 s, logging off; the mutations and
the child are tests/python's reader_fuzz.

Usage: bench_fuzz_readers.py [--mps 1000] [--lp 1000] [--seed 0] [--jobs 8]
                             [--limit 5] [--roads linh_own,...] [--keep DIR]
       bench_fuzz_readers.py --grammar cnf,wcnf,opb [--mutants 20000] [--seed 0]
                             [--jobs 4] [--engine CHECKOUT]

With --grammar: seeded byte-level and line-level mutants of small CNF, WCNF
and OPB formulas (generated and from the corpus), each under both file
endings, through every reader of its format in worker processes (in
process, quiet managers): the 8 DIMACS roads (CDST, GLCS and KSAT on the
universal and their own reader, MaxSAT on both WCNF readers), the 8 WCNF
roads (both readers, CDST and GLCS, preprocessor off and on), both OPB
readers. The reference is the grammar (reader_fuzz.dimacs_grammar,
reader_fuzz.opb_grammar) and brute force or picosat. Prints per format the
mutants, runs, splits (readers of one family, or one road under the two
endings, answering differently), wrong answers (other than the reference,
or a witness that breaks a clause or constraint) and the smallest examples.
--engine runs another checkout's module (the figures before a change).

       bench_fuzz_readers.py --layouts 4000 [--seed 0] [--jobs 4] [--engine CHECKOUT]

With --layouts: oracle models of every kind written as valid CPLEX-LP texts
in seeded layouts (tests/python's lp_layouts: a section's first line on its
keyword line, keywords in other cases, exponent forms of every shape,
objectives and rows over several lines, one range broken over two lines),
each loaded on LINH's two readers in child processes and compared number
for number with what the text means. Prints the texts read, the broken
ranges refused and each kind of difference with its smallest text.
Prints per road: runs, killed by a signal, past the wall limit, other exit
codes, runs with bytes on fd 1 or 2, the verdicts; keeps the mutated files
of failing runs (with a listing) in a folder and names the smallest file of
each kind of failure.
"""

import argparse
import collections
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))

import reader_fuzz as rf  # noqa: E402

BENCH = os.path.normpath(os.path.join(ROOT, "..", "shared", "bench"))


_GRAMMAR = {}


def _grammar_init(engine):
    # PBParser writes its refusals to fd 2.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, 2)
    if engine:
        sys.path.insert(0, engine)
    import norlet.tesmire as tsm

    _GRAMMAR["tsm"] = tsm
    _GRAMMAR["dir"] = tempfile.mkdtemp(prefix="fuzz_grammar_")


def _grammar_one(job):
    fmt, data = job
    rows, splits = rf.check_grammar_mutant(_GRAMMAR["tsm"], data, fmt, _GRAMMAR["dir"])
    return fmt, data, [r for r in rows], splits


def grammar_main(a):
    import multiprocessing

    formats = a.grammar.split(",")
    jobs = []
    for fmt in formats:
        sources = rf.grammar_sources(fmt, a.bench, a.seed)
        jobs += [(fmt, m) for m, _ in rf.grammar_mutants(sources, a.mutants, a.seed)]
    t0 = time.monotonic()
    counts = collections.defaultdict(collections.Counter)
    examples = collections.defaultdict(list)
    with multiprocessing.Pool(a.jobs, _grammar_init, (a.engine,)) as pool:
        for fmt, data, rows, splits in pool.imap_unordered(_grammar_one, jobs, chunksize=8):
            c = counts[fmt]
            c["mutants"] += 1
            c["runs"] += len(rows)
            c["refused"] += all(r[3][0] == "refuse" for r in rows)
            wrong = [r for r in rows if r[4]]
            c["wrong runs"] += len(wrong)
            c["wrong mutants"] += bool(wrong)
            c["split mutants"] += bool(splits)
            c["witness broken"] += sum("witness" in r[4] for r in wrong)
            for r in wrong:
                examples[(fmt, "wrong", r[1], r[4].split(" ")[0])].append((len(data), data, r))
            for sp in splits:
                examples[(fmt, "split", sp[1])].append((len(data), data, sp))
    seconds = time.monotonic() - t0
    print("grammar fuzz: seed %d, %d mutants a format, %d jobs, engine %s, %.0f s" % (
        a.seed, a.mutants, a.jobs, a.engine or ROOT, seconds))
    cols = ("mutants", "runs", "refused", "split mutants", "wrong mutants", "wrong runs", "witness broken")
    print("%-6s" % "format" + "".join("%16s" % c for c in cols))
    for fmt in formats:
        print("%-6s" % fmt + "".join("%16d" % counts[fmt][k] for k in cols))
    print("\nsmallest examples:")
    for key, found in sorted(examples.items(), key=lambda kv: str(kv[0])):
        found.sort(key=lambda x: x[0])
        print("  %s: %d, e.g. %r -> %s" % (" ".join(map(str, key)), len(found), found[0][1][:120], found[0][2]))


def layouts_main(a):
    per = max(1, a.layouts // a.jobs)
    env = rf.child_env(a.engine or ROOT)
    child = os.path.join(ROOT, "tests", "python", "lp_layouts.py")

    def one(k):
        with tempfile.TemporaryDirectory() as work:
            p = subprocess.run(["prlimit", "--as=%d" % rf.ADDRESS_SPACE, sys.executable, child, str(per),
                                str(a.seed * 1000 + k)], cwd=work, env=env, capture_output=True, text=True)
        if p.returncode != 0:
            return {"read": 0, "bad": [["job %d" % k, "-", "child ended with %d" % p.returncode, p.stderr[-300:]]]}
        return json.loads(p.stdout.splitlines()[-1])

    t0 = time.monotonic()
    with ThreadPoolExecutor(max_workers=a.jobs) as pool:
        reports = list(pool.map(one, range(a.jobs)))
    bad = [b for r in reports for b in r["bad"]]
    kinds = collections.defaultdict(list)
    for name, road, what, text in bad:
        kinds[(road, what.split(":")[0].split(" (")[0])].append((len(text), name, what, text))
    print("CPLEX-LP layouts: seed %d, %d models, %d jobs, engine %s, %.0f s" % (
        a.seed, per * a.jobs, a.jobs, a.engine or ROOT, time.monotonic() - t0))
    print("texts read %d (both readers), differences %d" % (sum(r["read"] for r in reports), len(bad)))
    for key, found in sorted(kinds.items()):
        found.sort()
        print("  %s %s: %d, e.g. %s: %s\n%s" % (key[0], key[1], len(found), found[0][1], found[0][2][:200],
                                             found[0][3]))
    return 1 if bad else 0


def main():
    if "--layouts" in sys.argv:
        ap = argparse.ArgumentParser()
        ap.add_argument("--layouts", type=int, default=4000)
        ap.add_argument("--seed", type=int, default=0)
        ap.add_argument("--jobs", type=int, default=4)
        ap.add_argument("--engine", default="")
        return layouts_main(ap.parse_args())
    if "--grammar" in sys.argv:
        ap = argparse.ArgumentParser()
        ap.add_argument("--grammar", default="cnf,wcnf,opb")
        ap.add_argument("--mutants", type=int, default=20000)
        ap.add_argument("--seed", type=int, default=0)
        ap.add_argument("--jobs", type=int, default=4)
        ap.add_argument("--engine", default="")
        ap.add_argument("--bench", default=os.environ.get("TESMIRE_BENCH_DIR", BENCH))
        return grammar_main(ap.parse_args())
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--mps", type=int, default=1000)
    ap.add_argument("--lp", type=int, default=1000)
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--jobs", type=int, default=8)
    ap.add_argument("--limit", type=float, default=rf.ENGINE_LIMIT)
    ap.add_argument("--roads", default="")
    ap.add_argument("--generated", type=int, default=60, help="oracle models added to the corpus (MPS and LP each)")
    ap.add_argument("--bench", default=os.environ.get("TESMIRE_BENCH_DIR", BENCH))
    ap.add_argument("--keep", default="", help="folder for the files of failing runs (default: a new temp folder)")
    a = ap.parse_args()
    roads = [r for r in rf.ROADS if not a.roads or r[0] in a.roads.split(",")]
    scip_lib = rf.scip_library()
    if scip_lib is None:
        roads = [r for r in roads if r[1] != "scip"]
        print("no stand-in SCIP library built: the SCIP roads are left out", file=sys.stderr)

    sources = rf.corpus(a.bench, os.path.join(ROOT, "tests", "data")) + rf.generated(a.generated, a.seed)
    mps = [s for s in sources if s[0].endswith(".mps")]
    lp = [s for s in sources if s[0].endswith(".lp")]
    work = tempfile.mkdtemp(prefix="fuzz_readers_")
    files = rf.mutated_files(mps, a.mps, a.seed, work) + rf.mutated_files(lp, a.lp, a.seed + 1, work)
    keep = a.keep or tempfile.mkdtemp(prefix="fuzz_failures_")
    os.makedirs(keep, exist_ok=True)

    env = rf.child_env(ROOT)
    local = threading.local()

    def one(job):
        path, road = job
        if not hasattr(local, "dir"):
            local.dir = tempfile.mkdtemp(prefix="run_", dir=work)
        r = rf.run_one(path, road, local.dir, a.limit, env=env, scip_lib=scip_lib)
        r["file"] = path
        return r

    jobs = [(f[0], r) for f in files for r in roads]
    t0 = time.monotonic()
    with ThreadPoolExecutor(max_workers=a.jobs) as pool:
        results = list(pool.map(one, jobs, chunksize=4))
    seconds = time.monotonic() - t0
    info = {f[0]: f for f in files}

    counts = collections.defaultdict(collections.Counter)
    verdicts = collections.defaultdict(collections.Counter)
    slowest = collections.defaultdict(float)
    groups = collections.defaultdict(list)
    for r in results:
        c = counts[r["road"]]
        c["runs"] += 1
        bad = rf.problems(r)
        c["killed"] += any(p.startswith("killed") for p in bad)
        c["past limit"] += "past the limit" in bad
        c["exit code"] += any(p.startswith("exit code") for p in bad)
        c["output"] += "output on fd 1/2" in bad
        c["failing"] += bool(bad)
        verdicts[r["road"]][str(r["status"])] += 1
        slowest[r["road"]] = max(slowest[r["road"]], r["seconds"])
        for p in bad:
            # the first words of the first line name the message (names and numbers follow)
            first = " ".join(r["output"].strip().split("\n")[0].split()[:3]) if p == "output on fd 1/2" else ""
            groups[(r["road"], p.split(" by signal")[0] if p.startswith("killed") else p, first)].append(r)

    failing_files = sorted({r["file"] for r in results if rf.problems(r)})
    with open(os.path.join(keep, "failures.jsonl"), "w") as f:
        for r in results:
            if rf.problems(r):
                src, how = info[r["file"]][1], info[r["file"]][2]
                f.write(json.dumps(dict(r, source=src, mutations=how, problems=rf.problems(r))) + "\n")
    for path in failing_files:
        shutil.copy(path, keep)

    cols = ("runs", "killed", "past limit", "exit code", "output", "failing")
    print("reader fuzz: %d MPS and %d LP files (seed %d) from %d sources, %d roads, engine limit %g s, wall limit "
          "%g s, %d jobs, %.0f s, load %.1f/%.1f/%.1f" % (a.mps, a.lp, a.seed, len(sources), len(roads), a.limit,
                                                         a.limit + rf.WALL_MARGIN, a.jobs, seconds, *os.getloadavg()))
    print()
    print("%-10s" % "road" + "".join("%12s" % c for c in cols) + "%10s" % "slowest" + "  verdicts")
    total = collections.Counter()
    for name, _, _ in roads:
        c = counts[name]
        total.update(c)
        v = " ".join("%s:%d" % kv for kv in sorted(verdicts[name].items()))
        print("%-10s" % name + "".join("%12d" % c[k] for k in cols) + "%9.1fs" % slowest[name] + "  " + v)
    print("%-10s" % "all" + "".join("%12d" % total[k] for k in cols))
    print()
    print("failures (smallest file of each road and symptom):")
    for (road, what, first), recs in sorted(groups.items()):
        recs.sort(key=lambda r: os.path.getsize(r["file"]))
        r = recs[0]
        src, how = info[r["file"]][1], info[r["file"]][2]
        print("[%s] %s%s -- %d runs" % (road, what, (": " + repr(first)) if first else "", len(recs)))
        print("  smallest: %s (%d bytes, from %s by %s), rc %s, %.1f s" % (
            os.path.join(keep, os.path.basename(r["file"])), os.path.getsize(r["file"]), src, "+".join(how),
            r["rc"], r["seconds"]))
    print("\nfiles of failing runs and failures.jsonl in %s" % keep)
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
