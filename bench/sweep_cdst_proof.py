"""Runs CDST through norlet.tesmire on every DIMACS file of the SAT corpus with
the internal and proof checks on, and counts the checker's complaints.

    PYTHONPATH=<folder holding norlet> /usr/bin/python3 bench/sweep_cdst_proof.py \
        [--time SECONDS] [--jobs N] [--filter TEXT] [--param NAME=VALUE]... [CORPUS_DIR]
    PYTHONPATH=... /usr/bin/python3 bench/sweep_cdst_proof.py --table [--short] [--time SECONDS] [CORPUS_DIR]

Each instance runs in its own process and working folder with the search time
limit given; answers are compared with answers.csv and models with the
clauses. The sweep fails when any finished run logs "Failed to check derived
clause" or "Deleted clause not in proof", gives a wrong answer or a bad model.

--table runs the root-level simplifications through a table of parameter
sets (each technique alone at interval 1, all of them with defaults, at
interval 1, and at interval 1 with compaction at every chance and
conditioning), each with the RUP checker, with LRAT chains built and checked,
and with chains built by the checker's builder, over the corpus and seeded
generated families (random 3-SAT, pigeonhole, equivalence and XOR chains,
at-most-one groups). It prints one line per set and how often each
technique ran (its progress lines), and fails when a technique never ran.
--short keeps the generated families and a few small corpus files.
"""

import argparse
import concurrent.futures
import csv
import gzip
import json
import os
import pathlib
import subprocess
import sys
import tempfile
import random
import re
import time
from corpus_dir import corpus_default, need_corpus  # noqa: E402

# Progress-line tags of the simplification steps.
TAGS = {"p": "probe", "d": "decompose", "3": "ternary", "2": "dedupe", "s": "subsume", "v": "vivify",
        "w": "vivify redundant", "t": "transred", "e": "elim", "b": "block", "c": "cover",
        "g": "condition"}
PROGRESS = re.compile(r"\bc ([pd32svtwebcg]) +\d")

FAULTS = ("Failed to check derived clause", "Deleted clause not in proof", "Finalize check failed",
          "Failed to build chain for clause")


def read_clauses(text):
    clauses, current = [], []
    for line in text.splitlines():
        if not line.strip() or line.lstrip()[0] in "cp%":
            continue
        for tok in line.split():
            lit = int(tok)
            if lit:
                current.append(lit)
            else:
                clauses.append(current)
                current = []
    if current:
        clauses.append(current)
    return clauses


def run_one(path, limit, extra):
    """Child side: one solve in the current folder; prints a JSON line."""
    import norlet.tesmire as tsm

    text = gzip.open(path, "rt").read() if path.endswith(".gz") else open(path).read()
    cnf = pathlib.Path(os.path.basename(path).removesuffix(".gz"))
    cnf.write_text(text)
    m = tsm.manager()
    ok = m.init({"c": "(no)", "log_console_enable": "false", "cdst.algorithm_enable": "true",
                 "cdst.check_internal": "true", "cdst.check_proof": "true", "cdst.report": "true",
                 "cdst.search_time_limit": str(limit), "cnf": str(cnf), **extra})
    start = time.perf_counter()
    result = m.run() if ok else -1
    seconds = time.perf_counter() - start
    model_ok = None
    if result == 10:
        wd = m.get_witness_data(tsm.algorithm_type.cdst)
        truth = {abs(v): v > 0 for v in wd.get_witness()}
        model_ok = all(any(truth.get(abs(lit)) == (lit > 0) for lit in c) for c in read_clauses(text))
    m.stop()
    (log_file,) = pathlib.Path("logs").glob("*.log")
    lines = log_file.read_text(errors="replace").splitlines()
    report = {
        "result": result,
        "seconds": seconds,
        "model_ok": model_ok,
        "faults": {f: sum(f in line for line in lines) for f in FAULTS},
        "errors": [line for line in lines if "{ERROR}" in line][:5],
        "checker": "[SECTION = checker statistics]" in log_file.read_text(errors="replace"),
        "tags": {t: sum(1 for line in lines if PROGRESS.search(line) and PROGRESS.search(line).group(1) == t)
                 for t in TAGS},
    }
    print(json.dumps(report))


def spawn(path, limit, params):
    with tempfile.TemporaryDirectory(prefix="cdst_sweep_") as work:
        try:
            out = subprocess.run([sys.executable, os.path.abspath(__file__), "--one", path, "--time", str(limit)]
                                 + [a for p in params for a in ("--param", p)],
                                 cwd=work, capture_output=True, text=True, timeout=limit * 3 + 60)
        except subprocess.TimeoutExpired:
            return {"result": "killed", "seconds": limit * 3 + 60, "faults": {}, "errors": []}
        lines = out.stdout.strip().splitlines()
        if out.returncode != 0 or not lines:
            return {"result": f"crash rc={out.returncode}", "seconds": 0, "faults": {},
                    "errors": out.stderr.strip().splitlines()[-3:]}
        return json.loads(lines[-1])


def generated_families(folder, seed=29):
    """Writes seeded structured formulas into folder; returns (path, expected) pairs."""
    rng = random.Random(seed)
    out = []

    def write(name, n, clauses, expected):
        path = os.path.join(folder, name + ".cnf")
        with open(path, "w") as f:
            f.write(f"p cnf {n} {len(clauses)}\n")
            for c in clauses:
                f.write(" ".join(map(str, c)) + " 0\n")
        out.append((path, expected))

    def ksat(n, m, k):
        return [[v if rng.random() < 0.5 else -v for v in rng.sample(range(1, n + 1), k)] for _ in range(m)]

    for i in range(3):
        write(f"gen-3sat-{i}", 60, ksat(60, 256, 3), "")
    for p in (6, 7):
        h = p - 1
        cls = [[q * h + j + 1 for j in range(h)] for q in range(p)]
        cls += [[-(a * h + j + 1), -(b * h + j + 1)] for j in range(h) for a in range(p) for b in range(a + 1, p)]
        write(f"gen-pigeon-{p}", p * h, cls, "UNSAT")
    for i in range(2):
        n = 120
        cls = []
        for v in range(1, n):
            w = v + 1 if rng.random() < 0.5 else -(v + 1)
            cls += [[-v, w], [v, -w]]
        cls += ksat(n, 200, 3)
        write(f"gen-equiv-{i}", n, cls, "")
    for i in range(2):
        n = 61
        cls = []
        for v in range(1, n - 1, 2):
            odd = rng.random() < 0.5
            for mask in range(8):
                lits = [(v + j) if mask >> j & 1 else -(v + j) for j in range(3)]
                if (sum(l < 0 for l in lits) % 2 == 1) == odd:
                    cls.append(lits)
        cls += ksat(n, 40, 3)
        write(f"gen-xor-{i}", n, cls, "")
    for i in range(2):
        g, k = 20, 5
        cls = []
        for grp in range(g):
            vs = [grp * k + j + 1 for j in range(k)]
            cls.append(vs)
            cls += [[-a, -b] for x, a in enumerate(vs) for b in vs[x + 1:]]
        cls += ksat(g * k, 60, 2)
        write(f"gen-amo-{i}", g * k, cls, "")
    return out


# Parameter sets: each technique alone at interval 1, all with defaults and
# all at interval 1. "preprocessing" is a one-shot limit the manager cannot
# set, so intervals and the reduction schedule force the steps instead.
FORCE = {"cdst.probe_interval": "1", "cdst.subsume_interval": "1", "cdst.reducing": "false",
         "cdst.vivify_redundant_eff": "1000", "cdst.elim_interval": "1", "cdst.block_use": "true",
         "cdst.cover_use": "true", "cdst.instantiate": "true"}
ALONE_OFF = {"cdst.probe_use": "false", "cdst.subsume": "false", "cdst.vivify": "false",
             "cdst.trans_reduct_mode": "false", "cdst.decompose_use": "false", "cdst.ternary_mode": "false",
             "cdst.deduplicate_use": "false", "cdst.elim_use": "false"}
TECHNIQUE_SETS = {
    "probe alone": {**ALONE_OFF, "cdst.probe_use": "true", **{k: FORCE[k] for k in ("cdst.probe_interval",)}},
    "decompose alone": {**ALONE_OFF, "cdst.probe_use": "true", "cdst.decompose_use": "true", "cdst.probe_rounds": "1",
                        "cdst.probe_min_eff": "1", "cdst.probe_interval": "1"},
    "ternary alone": {**ALONE_OFF, "cdst.probe_use": "true", "cdst.ternary_mode": "true", "cdst.probe_min_eff": "1",
                      "cdst.probe_interval": "1"},
    "dedupe alone": {**ALONE_OFF, "cdst.probe_use": "true", "cdst.deduplicate_use": "true", "cdst.probe_min_eff": "1",
                     "cdst.probe_interval": "1"},
    "subsume alone": {**ALONE_OFF, "cdst.subsume": "true", "cdst.subsume_interval": "1", "cdst.reducing": "false"},
    "vivify alone": {**ALONE_OFF, "cdst.vivify": "true", "cdst.subsume_interval": "1", "cdst.reducing": "false",
                     "cdst.vivify_redundant_eff": "1000"},
    # The subsumption step runs only with subsumption or vivification on:
    # vivification is on with no budget.
    "transred alone": {**ALONE_OFF, "cdst.trans_reduct_mode": "true", "cdst.subsume_interval": "1",
                       "cdst.reducing": "false", "cdst.vivify": "true", "cdst.vivify_min_eff": "0",
                       "cdst.vivify_max_eff": "0", "cdst.vivify_redundant_eff": "0"},
    "elim alone": {**ALONE_OFF, "cdst.elim_use": "true", "cdst.elim_interval": "1"},
    "elim and block": {**ALONE_OFF, "cdst.elim_use": "true", "cdst.elim_interval": "1", "cdst.block_use": "true"},
    "elim and cover": {**ALONE_OFF, "cdst.elim_use": "true", "cdst.elim_interval": "1", "cdst.cover_use": "true"},
    "elim and instantiate": {**ALONE_OFF, "cdst.elim_use": "true", "cdst.elim_interval": "1",
                             "cdst.instantiate": "true"},
    "condition alone": {**ALONE_OFF, "cdst.condition_use": "true", "cdst.condition_interval": "1"},
    "all, defaults": {},
    "all, intervals 1": dict(FORCE),
    "all, intervals 1, compact": {**FORCE, "cdst.compact_int": "1", "cdst.compact_min": "1",
                                  "cdst.condition_use": "true", "cdst.condition_interval": "1"},
}
PROOF_MODES = {"rup": {}, "lrat": {"cdst.lrat_use": "true", "cdst.check_proof_lrat": "true"},
               "lrat external": {"cdst.lrat_use": "true", "cdst.check_proof_lrat": "true",
                                 "cdst.lrat_external_use": "true"}}


def check_report(rep, expected):
    """(finished, wrong, bad model, checker faults, crashed) of one run."""
    res = rep["result"]
    if not isinstance(res, int):
        return 0, 0, 0, 0, 1
    if res not in (10, 20):
        return 0, 0, 0, 0, 0
    exp = {"SAT": 10, "UNSAT": 20}.get(expected, 0)
    return 1, int(bool(exp) and res != exp), int(res == 10 and not rep["model_ok"]), sum(rep["faults"].values()), 0


def run_table(args):
    with open(os.path.join(args.corpus, "answers.csv"), newline="") as f:
        rows = [r for r in csv.DictReader(f) if r["set"] == "sat" and args.filter in r["file"]]
    if args.short:
        small = ("uf50-02", "flat30-1", "uuf250-01", "sudoku.cnf", "bw_large.a")
        rows = [r for r in rows if r["file"].startswith(small)]
    with tempfile.TemporaryDirectory(prefix="cdst_gen_") as gen:
        instances = [(os.path.join(args.corpus, "sat", r["file"]), r["expected"]) for r in rows]
        instances += generated_families(gen)
        ran = {t: 0 for t in TAGS}
        failures = 0
        print(f"{'parameter set':<22} {'proof':<14} {'finished':>9} {'wrong':>6} {'bad':>4} {'faults':>7} "
              f"{'crash':>6}  progress lines per step")
        for set_name, params in TECHNIQUE_SETS.items():
            if args.only and args.only not in set_name:
                continue
            for mode_name, mode in PROOF_MODES.items():
                p = [f"{k}={v}" for k, v in {**params, **mode}.items()]
                with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
                    reports = list(pool.map(lambda inst: spawn(inst[0], args.time, p), instances))
                totals = [0, 0, 0, 0, 0]
                tags = {t: 0 for t in TAGS}
                for (path, expected), rep in zip(instances, reports):
                    for k, v in enumerate(check_report(rep, expected)):
                        totals[k] += v
                    for t, n in rep.get("tags", {}).items():
                        tags[t] += n
                        ran[t] += n
                    if any(check_report(rep, expected)[1:]):
                        print(f"    {os.path.basename(path)}: {rep['result']} faults={rep.get('faults')} "
                              f"errors={rep.get('errors')}")
                failures += sum(totals[1:])
                print(f"{set_name:<22} {mode_name:<14} {totals[0]:>4}/{len(instances):<4} {totals[1]:>6} "
                      f"{totals[2]:>4} {totals[3]:>7} {totals[4]:>6}  "
                      + " ".join(f"{TAGS[t]}={n}" for t, n in tags.items() if n))
                sys.stdout.flush()
    never = [TAGS[t] for t, n in ran.items() if n == 0 and not args.only]
    print(f"\nwrong answers, bad models, checker faults and crashes: {failures}; steps that never ran: "
          f"{', '.join(never) if never else 'none'}")
    return 1 if failures or never else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus", nargs="?", default=corpus_default())
    ap.add_argument("--time", type=float, default=10.0)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--filter", default="")
    ap.add_argument("--one")
    ap.add_argument("--param", action="append", default=[], help="NAME=VALUE passed to the manager (repeatable)")
    ap.add_argument("--table", action="store_true", help="run the parameter-set table of the simplifications")
    ap.add_argument("--short", action="store_true", help="with --table: generated families and a few small files")
    ap.add_argument("--only", default="", help="with --table: only the parameter sets whose name holds this text")
    args = ap.parse_args()
    need_corpus(args.corpus, "sat")
    if args.one:
        run_one(args.one, args.time, dict(p.split("=", 1) for p in args.param))
        return 0
    if args.table:
        return run_table(args)

    with open(os.path.join(args.corpus, "answers.csv"), newline="") as f:
        rows = [r for r in csv.DictReader(f) if r["set"] == "sat" and args.filter in r["file"]]
    paths = [os.path.join(args.corpus, "sat", r["file"]) for r in rows]
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        reports = list(pool.map(lambda p: spawn(p, args.time, args.param), paths))

    finished = wrong = bad = failed_checks = not_in_proof = crashed = 0
    for row, rep in zip(rows, reports):
        res = rep["result"]
        expected = {"SAT": 10, "UNSAT": 20}.get(row["expected"], 0)
        note = ""
        if res in (10, 20):
            finished += 1
            failed_checks += rep["faults"][FAULTS[0]] + rep["faults"][FAULTS[2]] + rep["faults"][FAULTS[3]]
            not_in_proof += rep["faults"][FAULTS[1]]
            if expected and res != expected:
                wrong += 1
                note += " WRONG"
            if res == 10 and not rep["model_ok"]:
                bad += 1
                note += " BAD-MODEL"
            if sum(rep["faults"].values()):
                note += f" faults={rep['faults']}"
        elif not isinstance(res, int):
            crashed += 1
            note += f" {res} {rep['errors']}"
        if rep.get("errors") and res in (10, 20):
            note += f" errors={rep['errors']}"
        print(f"{row['file']:<44} {row['expected']:>6} {str(res):>6} {rep['seconds']:8.2f}{note}")
    print(f"\n{finished} of {len(rows)} finished within {args.time:g} s; "
          f"checker failures (derived clause, finalize, chain): {failed_checks}; \"Deleted clause not in proof\": {not_in_proof}; "
          f"wrong answers: {wrong}; bad models: {bad}; crashed or killed: {crashed}")
    return 1 if failed_checks or not_in_proof or wrong or bad or crashed else 0


if __name__ == "__main__":
    sys.exit(main())
