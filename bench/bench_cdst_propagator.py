"""CDST with its linear-constraint propagator against a pseudo-Boolean peer.

    /usr/bin/python3 bench/bench_cdst_propagator.py [--time SECONDS] [--count N] [--seed S] [--keep DIR]
        [--python BUILD/python] [--log-level LEVEL]

Generates instances of four families over 50 to 300 variables: random
3-clauses with at-most-k, at-least-k or exactly-k constraints over random
variable subsets, and knapsack rows (a weight limit and a value floor with
integer weights) beside random clauses. CDST solves each through the manager
with the constraints handed over as propagator data (cdst.extern_propagator_use);
the peer solves the same clauses and constraints written as an OPB file.
Both get the same time limit. Prints per instance both answers and times,
checks CDST's models against every clause and constraint, and sums up:
solved counts, disagreements, PAR-2 (unsolved count twice the limit), the
ratio of the PAR-2 scores, and the bytes of CDST's log per run with the
default log thresholds.
"""

import argparse
import gc
import os
import pathlib
import random
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]

# Peer: the command that reads an OPB file (the limit is appended), and how
# its answer line reads.
PEERS = {"clasp": (["clasp", "--quiet=2"], "--time-limit={limit}")}


def generate(rng, family, nvars):
    """Clauses and constraints (kind, rhs, {var: integer coefficient})."""
    # Clause densities around the point where the constraints make the
    # instances hardest.
    ratio = rng.uniform(*{"amk": (3.6, 4.4), "alk": (3.6, 4.4), "exk": (3.2, 4.2), "knap": (3.0, 4.2)}[family])
    clauses = []
    for _ in range(int(ratio * nvars)):
        vs = rng.sample(range(1, nvars + 1), 3)
        clauses.append([v if rng.random() < 0.5 else -v for v in vs])
    rows = []
    if family in ("amk", "alk", "exk"):
        for _ in range(max(2, nvars // 25)):
            size = rng.randint(8, min(40, nvars))
            vs = rng.sample(range(1, nvars + 1), size)
            k = rng.randint(size // 4, size // 2)
            kind = {"amk": "<=", "alk": ">=", "exk": "="}[family]
            rows.append((kind, k, {v: 1 for v in vs}))
    else:
        for _ in range(max(1, nvars // 100)):
            size = rng.randint(20, min(60, nvars))
            vs = rng.sample(range(1, nvars + 1), size)
            weights = {v: rng.randint(1, 50) for v in vs}
            values = {v: rng.randint(1, 50) for v in vs}
            cap = sum(weights.values()) // 3
            floor = sum(values.values()) // 4
            rows.append(("<=", cap, weights))
            rows.append((">=", floor, values))
    return clauses, rows


def write_opb(path, nvars, clauses, rows):
    lines = [f"* #variable= {nvars} #constraint= {len(clauses) + len(rows)}"]
    for c in clauses:
        neg = sum(1 for l in c if l < 0)
        terms = " ".join(f"{'+1' if l > 0 else '-1'} x{abs(l)}" for l in c)
        lines.append(f"{terms} >= {1 - neg} ;")
    for kind, rhs, terms in rows:
        # The format knows >= and = only: a <= row is written negated.
        sign = -1 if kind == "<=" else 1
        text = " ".join(f"{sign * c:+d} x{v}" for v, c in sorted(terms.items()))
        lines.append(f"{text} {'=' if kind == '=' else '>='} {sign * rhs} ;")
    pathlib.Path(path).write_text("\n".join(lines) + "\n")


def check_model(model, clauses, rows):
    truth = {abs(l): l > 0 for l in model}
    for c in clauses:
        if not any(truth.get(abs(l), False) == (l > 0) for l in c):
            return False
    for kind, rhs, terms in rows:
        s = sum(c for v, c in terms.items() if truth.get(v, False))
        if (kind == "<=" and s > rhs) or (kind == ">=" and s < rhs) or (kind == "=" and s != rhs):
            return False
    return True


def run_cdst(tsm, folder, nvars, clauses, rows, limit, log_level=None):
    cwd = os.getcwd()
    os.chdir(folder)
    try:
        store = tsm.cnf_storage()
        for c in clauses:
            store.add_clause(c)
        store.set_variable_count(nvars)
        store.set_clause_count(len(clauses))
        data = store.get_propagator_data()
        kinds = {"<=": tsm.ineq_type.less_equal, ">=": tsm.ineq_type.greater_equal, "=": tsm.ineq_type.equality}
        for i, (kind, rhs, terms) in enumerate(rows):
            left = -float("inf") if kind == "<=" else float(rhs)
            e = tsm.linear_expression(f"row{i}", kinds[kind], left, float(rhs))
            for v, c in terms.items():
                e.set_var(v, float(c))
            data.add_linear_expression(e)
        m = tsm.manager()
        params = {"log_console_enable": "false", "cdst.algorithm_enable": "true",
                  "cdst.extern_propagator_use": "true", "cdst.search_time_limit": str(limit)}
        if log_level:
            for sink in ("console", "file", "syslog"):
                params[f"log_{sink}_output_level"] = log_level
        m.init(params)
        m.set_input_cnf_storage(store)
        start = time.perf_counter()
        result = m.run()
        seconds = time.perf_counter() - start
        wd = m.get_witness_data(tsm.algorithm_type.cdst)
        model = list(wd.get_witness()) if (wd is not None and result == 10) else []
        m.stop()
        del m
        gc.collect()
    finally:
        os.chdir(cwd)
    log_bytes = sum(f.stat().st_size for f in pathlib.Path(folder, "logs").glob("*.log"))
    answer = {10: "SAT", 20: "UNSAT"}.get(result, "TIME")
    return answer, min(seconds, limit) if answer != "TIME" else limit, model, log_bytes


def run_peer(name, path, limit):
    command, limit_flag = PEERS[name]
    start = time.perf_counter()
    try:
        out = subprocess.run(command + [limit_flag.format(limit=int(limit)), path], capture_output=True,
                             text=True, timeout=limit + 5)
        text = "\n" + out.stdout
    except subprocess.TimeoutExpired:
        return "TIME", limit
    seconds = time.perf_counter() - start
    if "\ns UNSATISFIABLE" in text:
        return "UNSAT", seconds
    if "\ns SATISFIABLE" in text or "\ns OPTIMUM FOUND" in text:
        return "SAT", seconds
    return "TIME" if "\ns UNKNOWN" in text else "ERROR", limit


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--time", type=float, default=10.0)
    ap.add_argument("--count", type=int, default=10, help="instances per family")
    ap.add_argument("--seed", type=int, default=31)
    ap.add_argument("--keep", default=None, help="folder for the OPB files and logs")
    ap.add_argument("--python", default=str(ROOT / "build" / "python"), help="folder holding the norlet package")
    ap.add_argument("--log-level", default=None, help="log output level of every sink (default: the engine's)")
    args = ap.parse_args()
    sys.path.insert(0, args.python)
    import norlet.tesmire as tsm  # noqa: E402

    rng = random.Random(args.seed)
    base = pathlib.Path(args.keep or tempfile.mkdtemp(prefix="bench_prop_"))
    base.mkdir(parents=True, exist_ok=True)
    rows_out = []
    print(f"{'instance':<16}{'vars':>6}{'rows':>6}  {'cdst':>6} {'sec':>7}  {'clasp':>6} {'sec':>7}  {'log bytes':>10}")
    for family in ("amk", "alk", "exk", "knap"):
        for i in range(args.count):
            nvars = rng.randint(50, 300)
            clauses, rows = generate(rng, family, nvars)
            name = f"{family}_{i:02d}"
            folder = base / name
            folder.mkdir(exist_ok=True)
            opb = folder / f"{name}.opb"
            write_opb(opb, nvars, clauses, rows)
            answer, seconds, model, log_bytes = run_cdst(tsm, folder, nvars, clauses, rows, args.time, args.log_level)
            bad_model = answer == "SAT" and not check_model(model, clauses, rows)
            peer, peer_seconds = run_peer("clasp", str(opb), args.time)
            flag = ""
            if bad_model:
                flag = "BAD MODEL"
            elif answer in ("SAT", "UNSAT") and peer in ("SAT", "UNSAT") and answer != peer:
                flag = "DISAGREE"
            print(f"{name:<16}{nvars:>6}{len(rows):>6}  {answer:>6} {seconds:7.2f}  {peer:>6} {peer_seconds:7.2f}"
                  f"  {log_bytes:>10} {flag}", flush=True)
            rows_out.append((name, answer, seconds, peer, peer_seconds, log_bytes, flag))

    def par2(pairs):
        return sum(s if a in ("SAT", "UNSAT") else 2 * args.time for a, s in pairs)

    cdst_par2 = par2([(r[1], r[2]) for r in rows_out])
    peer_par2 = par2([(r[3], r[4]) for r in rows_out])
    solved = sum(r[1] in ("SAT", "UNSAT") for r in rows_out)
    peer_solved = sum(r[3] in ("SAT", "UNSAT") for r in rows_out)
    flags = [r for r in rows_out if r[6]]
    logs = sorted(r[5] for r in rows_out)
    print(f"cdst: solved {solved}/{len(rows_out)}  PAR-2 {cdst_par2:.2f}")
    print(f"clasp: solved {peer_solved}/{len(rows_out)}  PAR-2 {peer_par2:.2f}")
    print(f"PAR-2 ratio cdst/clasp: {cdst_par2 / peer_par2 if peer_par2 else float('inf'):.2f}  (target <= 5)")
    print(f"disagreements or bad models: {len(flags)}")
    print(f"log bytes per run: min {logs[0]}  median {logs[len(logs) // 2]}  max {logs[-1]}")
    return 1 if flags else 0


if __name__ == "__main__":
    sys.exit(main())
