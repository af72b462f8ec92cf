#!/usr/bin/python3
"""Building a 10^5-row LP of 10 terms per row from Python through the LP
classes, handing it to VORN, and the same matrix built by scipy.sparse from
the same Python lists; beside it the C++ store-building figure of the same
size (bench_lp_storage, BM_build_and_add_rows/100000) measured in this run.

Usage: bench_lp_build.py [--rows N] [--cpp-bench PATH] [--vorn-time-limit S]
Run with PYTHONPATH=<build>/python so that norlet.tesmire is the built engine.
"""
import argparse
import json
import math
import os
import random
import subprocess
import sys
import time

import norlet.tesmire as tsm

TERMS = 10
COLUMNS = 100000


def make_rows(count, seed=11):
    """Per row: ascending distinct column indexes and their coefficients, as Python lists."""
    rng = random.Random(seed)
    rows = []
    for _ in range(count):
        cols = sorted(rng.sample(range(COLUMNS), TERMS))
        rows.append((cols, [rng.uniform(0.5, 2.0) for _ in range(TERMS)]))
    return rows


def build_store(rows):
    s = tsm.lp_storage()
    s.create_variable_block("x", [COLUMNS], tsm.var_type.floating, 0.0, 1.0)
    e = tsm.linear_expression()
    le, inf = tsm.ineq_type.less_equal, math.inf
    for cols, coefs in rows:
        e.init("", le, -inf, 10.0)
        e.set_var_count(COLUMNS)
        e.set_by_coefs(cols, coefs)
        s.add_row_from_expression(e, "")
    obj = tsm.linear_expression("obj", tsm.ineq_type.objective)
    obj.set_var_count(COLUMNS)
    obj.set_ones(range(COLUMNS), 0)
    s.add_objective_from_expression(obj, "obj")
    s.set_maximization(True)
    return s


def build_scipy(rows):
    import scipy.sparse as sp
    indptr, indices, data = [0], [], []
    for cols, coefs in rows:
        indices.extend(cols)
        data.extend(coefs)
        indptr.append(len(indices))
    return sp.csr_matrix((data, indices, indptr), shape=(len(rows), COLUMNS))


def cpp_figure(path, rows):
    """µs per row of the C++ store build of the same size, or None."""
    if not path or not os.path.exists(path):
        return None
    out = subprocess.run([path, f"--benchmark_filter=BM_build_and_add_rows/{rows}$", "--benchmark_format=json",
                          "--benchmark_repetitions=1"], capture_output=True, text=True, check=False)
    try:
        runs = json.loads(out.stdout)["benchmarks"]
    except (ValueError, KeyError):
        return None
    for b in runs:
        if b.get("run_type") == "iteration":
            scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[b["time_unit"]]
            return b["real_time"] * scale / rows
    return None


def best_of(fn, arg, repeats):
    best, result = math.inf, None
    for _ in range(repeats):
        t0 = time.perf_counter()
        result = fn(arg)
        best = min(best, time.perf_counter() - t0)
    return best, result


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=100000)
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--cpp-bench", default=os.path.join(os.path.dirname(tsm.__file__), "..", "..", "bench",
                                                        "bench_lp_storage"))
    ap.add_argument("--vorn-time-limit", type=float, default=10.0)
    args = ap.parse_args()

    rows = make_rows(args.rows)
    py_s, store = best_of(build_store, rows, args.repeats)
    sc_s, matrix = best_of(build_scipy, rows, args.repeats)
    assert store.get_row_count() == args.rows and store.get_cell_count() == matrix.nnz
    cpp_us = cpp_figure(os.path.normpath(args.cpp_bench), args.rows)

    py_us = py_s * 1e6 / args.rows
    print(f"rows = {args.rows}, terms per row = {TERMS}, columns = {COLUMNS}")
    print(f"python through the LP classes : {py_us:8.3f} us/row ({py_s:.3f} s)")
    print(f"scipy.sparse from the lists   : {sc_s * 1e6 / args.rows:8.3f} us/row ({sc_s:.3f} s)")
    if cpp_us is None:
        print("C++ store build               :      n/a (bench_lp_storage not found)")
    else:
        print(f"C++ store build               : {cpp_us:8.3f} us/row")
        print(f"python / C++                  : {py_us / cpp_us:8.2f} x")

    m = tsm.manager()
    m.init({"log_console_enable": "false"})
    m.set_params({"vorn.algorithm_enable": "true", "vorn.time_limit": str(args.vorn_time_limit)})
    m.set_input_lp_storage(store)
    t0 = time.perf_counter()
    result = m.run()
    print(f"VORN run                      : status {result} after {time.perf_counter() - t0:.3f} s")
    m.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
