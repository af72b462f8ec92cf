"""Long soak of CDST with linear constraints through the manager.

    /usr/bin/python3 bench/sweep_cdst_propagator.py [--rounds N] [--seed S] [--python BUILD/python]

Random clauses beside random <=, >= and = constraints (unit, integer and
fractional weights, negative coefficients), with lazy mode, frequencies 1
and 3, forced inprocessing, chronological backtracking on and off, and the
proof checks (RUP, or LRAT chains checked) on. Every answer is compared with
enumeration, every model is checked against every clause and constraint,
and the logs are searched for checker complaints. Prints the counts and the
time; exits 1 on the first disagreement.
"""

import argparse
import gc
import itertools
import os
import pathlib
import random
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
FAULTS = ("Failed to check derived clause", "Deleted clause not in proof", "Finalize check failed",
          "Failed to build chain for clause", "Something went wrong", "contradicts solution")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=2000)
    ap.add_argument("--seed", type=int, default=77)
    ap.add_argument("--python", default=str(ROOT / "build" / "python"))
    args = ap.parse_args()
    sys.path.insert(0, args.python)
    import norlet.tesmire as tsm  # noqa: E402

    it = tsm.ineq_type
    kinds = (it.less_equal, it.greater_equal, it.equality)
    rng = random.Random(args.seed)
    os.chdir(tempfile.mkdtemp(prefix="sweep_prop_"))
    counts = {10: 0, 20: 0}
    start = time.perf_counter()
    for r in range(args.rounds):
        n = rng.randint(6, 14)
        clauses = [[v * rng.choice((1, -1)) for v in rng.sample(range(1, n + 1), rng.choice((2, 3, 3, 4)))]
                   for _ in range(rng.randint(n // 2, 2 * n))]
        rows = []
        for _ in range(rng.randint(1, 4)):
            style = rng.randrange(4)
            terms = {}
            for v in rng.sample(range(1, n + 1), rng.randint(2, min(8, n))):
                c = {0: 10, 1: 10 * rng.randint(1, 6), 2: rng.randint(1, 45), 3: 10 * rng.randint(1, 3)}[style]
                if style == 3 or (style and rng.random() < 0.3):
                    c = rng.choice((c, -c))
                terms[v] = c
            kind = rng.choice(kinds)
            low = sum(c for c in terms.values() if c < 0)
            high = sum(c for c in terms.values() if c > 0)
            rhs = (sum(c for c in terms.values() if rng.random() < 0.5) + (rng.random() < 0.2)
                   if kind == it.equality else rng.randint(low, high))
            rows.append((kind, rhs, terms))

        def holds(row, truth):
            kind, rhs, terms = row
            s = sum(c for v, c in terms.items() if truth[v])
            return s <= rhs if kind == it.less_equal else (s >= rhs if kind == it.greater_equal else s == rhs)

        expected = 20
        for bits in itertools.product((False, True), repeat=n):
            truth = dict(zip(range(1, n + 1), bits))
            if all(any(truth[abs(l)] == (l > 0) for l in c) for c in clauses) and all(holds(x, truth) for x in rows):
                expected = 10
                break
        store = tsm.cnf_storage()
        for c in clauses:
            store.add_clause(c)
        store.set_variable_count(n)
        store.set_clause_count(len(clauses))
        for i, (kind, rhs, terms) in enumerate(rows):
            e = tsm.linear_expression(f"k{i}", kind, rhs / 10 if kind != it.less_equal else -float("inf"), rhs / 10)
            for v, c in terms.items():
                e.set_var(v, c / 10)
            store.get_propagator_data().add_linear_expression(e)
        params = {"log_console_enable": "false", "cdst.algorithm_enable": "true",
                  "cdst.extern_propagator_use": "true", "cdst.check_internal": "true", "cdst.check_proof": "true",
                  "cdst.propagat_lazy": str(r % 4 == 1).lower(), "cdst.propagat_freq": "3" if r % 3 == 2 else "1",
                  "cdst.chrono_use": str(r % 5 != 3).lower(), "cdst.probe_interval": "1",
                  "cdst.subsume_interval": "1", "cdst.elim_interval": "1", "cdst.reduce_interval": "10"}
        if r % 2 == 0:
            params.update({"cdst.lrat_use": "true", "cdst.check_proof_lrat": "true"})
        m = tsm.manager()
        m.init(params)
        m.set_input_cnf_storage(store)
        result = m.run()
        wd = m.get_witness_data(tsm.algorithm_type.cdst)
        witness = list(wd.get_witness()) if (wd is not None and result == 10) else []
        m.stop()
        del m
        gc.collect()
        if result != expected:
            print(f"round {r}: answer {result}, expected {expected}")
            return 1
        if result == 10:
            truth = {abs(l): l > 0 for l in witness}
            if not all(any(truth.get(abs(l)) == (l > 0) for l in c) for c in clauses) or not all(
                    holds(x, truth) for x in rows):
                print(f"round {r}: model violates the formula")
                return 1
        counts[result] += 1
        for f in pathlib.Path("logs").glob("*.log"):
            bad = [line for line in f.read_text().splitlines() if any(x in line for x in FAULTS)]
            if bad:
                print(f"round {r}: {bad[0]}")
                return 1
            f.unlink()
    seconds = time.perf_counter() - start
    print(f"{args.rounds} rounds: {counts[10]} SAT, {counts[20]} UNSAT, all agree; {seconds:.1f} s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
