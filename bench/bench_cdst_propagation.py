"""Propagation speed of CDST beside picosat, each solver alone on the machine.

    /usr/bin/python3 bench/bench_cdst_propagation.py [--time SECONDS] [--bench PATH] [CORPUS_DIR]

Instances: uuf250-01, a SAT09 random 3-SAT file, cmu-bmc-longmult15 and
smulo016 from the corpus, and a generated graph colouring whose clauses are
mostly binary. Per instance and solver: seconds, conflicts, conflicts per
second and propagations per second; then CDST's share of picosat's rate.
The conflict counts let a change to the propagation loop be checked against
an unchanged search.
"""

import argparse
import os
import random
import re
import subprocess
import tempfile
import time
from corpus_dir import corpus_default, need_corpus  # noqa: E402

CORPUS_FILES = [
    "uuf250-01.cnf",
    "unif-k3-r4.25-v420-c1785-S1014608490-038.cnf",
    "cmu-bmc-longmult15.processed.cnf",
    "smulo016.processed.cnf",
]


def colouring(path, vertices=300, colours=4, degree=8.4, seed=7):
    """k-colouring of a random graph with a planted colouring: one clause of k
    literals per vertex, the rest binary."""
    rng = random.Random(seed)
    planted = [rng.randrange(colours) for _ in range(vertices)]
    edges = set()
    while len(edges) < int(vertices * degree / 2):
        u, v = rng.randrange(vertices), rng.randrange(vertices)
        if u != v and planted[u] != planted[v]:
            edges.add((min(u, v), max(u, v)))
    var = lambda u, c: u * colours + c + 1
    clauses = []
    for u in range(vertices):
        clauses.append([var(u, c) for c in range(colours)])
        for a in range(colours):
            for b in range(a + 1, colours):
                clauses.append([-var(u, a), -var(u, b)])
    for u, v in sorted(edges):
        for c in range(colours):
            clauses.append([-var(u, c), -var(v, c)])
    with open(path, "w") as f:
        f.write(f"p cnf {vertices * colours} {len(clauses)}\n")
        for c in clauses:
            f.write(" ".join(map(str, c)) + " 0\n")


def run_cdst(bench, corpus, name, limit):
    out = subprocess.run([bench, "--time", str(limit), "--filter", name, corpus],
                         capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if parts and parts[0] == name and len(parts) >= 6 and re.fullmatch(r"[0-9.]+", parts[3]):
            seconds, conflicts, rate = float(parts[3]), int(parts[4]), float(parts[5])
            return {"answer": parts[2], "seconds": seconds, "conflicts": conflicts, "props": rate}
    return None


def run_picosat(path, limit):
    start = time.monotonic()
    try:
        out = subprocess.run(["picosat", "-v", path], capture_output=True, text=True, timeout=limit).stdout
    except subprocess.TimeoutExpired:
        return {"answer": "TIME", "seconds": time.monotonic() - start, "conflicts": 0, "props": 0.0}
    wall = time.monotonic() - start
    stat = lambda word: int(re.search(rf"^c (\d+) {word}$", out, re.M).group(1))
    seconds = float(re.search(r"^c ([0-9.]+) seconds total run time", out, re.M).group(1)) or wall
    answer = "SAT" if "s SATISFIABLE" in out else "UNSAT" if "s UNSATISFIABLE" in out else "-"
    return {"answer": answer, "seconds": seconds, "conflicts": stat("conflicts"),
            "props": stat("propagations") / max(seconds, 1e-3)}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus", nargs="?", default=corpus_default())
    ap.add_argument("--time", type=float, default=60.0)
    ap.add_argument("--bench", default=os.path.join(here, os.pardir, "build", "bench", "bench_cdst"))
    args = ap.parse_args()
    need_corpus(args.corpus, "sat")

    with tempfile.TemporaryDirectory() as work:
        # The generated instance gets a corpus of its own, as bench_cdst reads one.
        os.makedirs(os.path.join(work, "sat"))
        colouring(os.path.join(work, "sat", "colouring-300-4.cnf"))
        with open(os.path.join(work, "answers.csv"), "w") as f:
            f.write("set,file,kind,expected\nsat,colouring-300-4.cnf,cnf,SAT\n")
        runs = [(args.corpus, n) for n in CORPUS_FILES] + [(work, "colouring-300-4.cnf")]
        print(f"{'instance':<46} {'solver':<8} {'answer':>6} {'seconds':>8} {'conflicts':>10} "
              f"{'confl/s':>9} {'props/s':>10}")
        for corpus, name in runs:
            rows = {"cdst": run_cdst(args.bench, corpus, name, args.time),
                    "picosat": run_picosat(os.path.join(corpus, "sat", name), args.time)}
            for solver, r in rows.items():
                if not r:
                    print(f"{name:<46} {solver:<8} {'-':>6}")
                    continue
                print(f"{name:<46} {solver:<8} {r['answer']:>6} {r['seconds']:8.2f} {r['conflicts']:10d} "
                      f"{r['conflicts'] / max(r['seconds'], 1e-3):9.0f} {r['props']:10.3g}")
            if rows["cdst"] and rows["picosat"] and rows["picosat"]["props"] > 0:
                print(f"{'':<46} cdst / picosat propagations per second: "
                      f"{rows['cdst']['props'] / rows['picosat']['props']:.2f}")


if __name__ == "__main__":
    main()
