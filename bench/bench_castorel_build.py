#!/usr/bin/python3
"""Building one seeded random sparse model (10^5 rows, 10^5 columns, 10 terms per
row, integer coefficients 1-9) through castorel's LinearModel three ways, and a
structured model y.sum(axis=1) <= cap, each beside scipy.sparse building the same
matrix; every castorel store is checked to hold scipy's cells and right-hand sides.
The raw-binding figure (LP classes only, as bench_lp_build.py builds it) is
measured in the same run on the same rows.

Usage: bench_castorel_build.py [--rows N] [--scale-rows N]
Run with PYTHONPATH=<project root> so that castorel and norlet.tesmire are found.
"""
import argparse
import math
import os
import random
import sys
import tempfile
import time

import numpy as np
import scipy.sparse as sp

import norlet.tesmire as tsm

from castorel import LinearExpression, LinearModel, quicksum

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bench_lp_build  # noqa: E402

TERMS = 10


def make_rows(count, columns, seed=50):
    """Per row: distinct column indexes, integer coefficients 1-9 and the right-hand side."""
    rng = random.Random(seed)
    rows = []
    for _ in range(count):
        cols = rng.sample(range(columns), TERMS)
        rows.append((cols, [rng.randint(1, 9) for _ in range(TERMS)], float(rng.randint(10, 100))))
    return rows


def scipy_random(rows, columns):
    r, c, v = [], [], []
    for i, (cols, coefs, _) in enumerate(rows):
        r.extend([i] * len(cols))
        c.extend(cols)
        v.extend(coefs)
    return sp.csr_matrix((v, (r, c)), shape=(len(rows), columns))


def new_model(manager, columns, name):
    model = LinearModel(manager, name)
    return model, model.add_vars("x", [columns])


def operator_road(manager, rows, columns):
    model, x = new_model(manager, columns, "operator")
    t0 = time.perf_counter()
    for cols, coefs, rhs in rows:
        model.add_constraint(quicksum(a * x[j] for a, j in zip(coefs, cols)) <= rhs)
    return time.perf_counter() - t0, model


def batch_road(manager, rows, columns):
    model, _ = new_model(manager, columns, "batch")
    t0 = time.perf_counter()
    model.add_constraints([LinearExpression.from_terms(cols, coefs) <= rhs for cols, coefs, rhs in rows])
    return time.perf_counter() - t0, model


def array_road(manager, count, cap):
    model = LinearModel(manager, "array")
    y = model.add_vars("y", (count, TERMS))
    t0 = time.perf_counter()
    model.add_constraints(y.sum(axis=1) <= cap)
    return time.perf_counter() - t0, model


def scipy_array(count):
    """The same matrix from Python lists of rows, columns and values, as the random model's floor."""
    r = [i for i in range(count) for _ in range(TERMS)]
    c, v = list(range(count * TERMS)), [1.0] * (count * TERMS)
    t0 = time.perf_counter()
    m = sp.csr_matrix((v, (r, c)), shape=(count, count * TERMS))
    return time.perf_counter() - t0, m


def check_store(model, matrix, rhs):
    store = model.storage
    cells = sorted((int(c.row), int(c.col), float(c.value)) for c in store.get_cells())
    coo = matrix.tocoo()
    want = sorted(zip(coo.row.tolist(), coo.col.tolist(), coo.data.astype(float).tolist()))
    rights = [store.get_row_right_border(r) for r in range(int(store.get_row_count()))]
    return cells == want and rights == list(map(float, rhs))


def line(label, seconds, rows, terms, floor):
    print(f"{label:<28}: {seconds:8.3f} s, {seconds * 1e6 / rows:8.3f} us/row, {seconds * 1e6 / terms:7.3f} us/term,"
          f" {seconds / floor:6.2f} x scipy")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rows", type=int, default=100000)
    ap.add_argument("--scale-rows", type=int, default=10000, help="rows of the column-count comparison")
    args = ap.parse_args()
    os.chdir(tempfile.mkdtemp(prefix="bench_castorel_build_"))
    n = args.rows
    manager = tsm.manager()
    manager.init({"log_console_enable": "false"})

    rows = make_rows(n, n)
    t0 = time.perf_counter()
    matrix = scipy_random(rows, n)
    floor = time.perf_counter() - t0
    rhs = [b for _, _, b in rows]
    terms = n * TERMS
    print(f"rows = {n}, columns = {n}, terms per row = {TERMS}, non-zeros = {matrix.nnz}")
    line("scipy.sparse from the lists", floor, n, terms, floor)

    raw_rows = [(sorted(cols), [float(a) for a in coefs]) for cols, coefs, _ in rows]
    bench_lp_build.COLUMNS = n
    t0 = time.perf_counter()
    bench_lp_build.build_store(raw_rows)
    line("raw LP classes", time.perf_counter() - t0, n, terms, floor)

    ok = True
    secs, model = operator_road(manager, rows, n)
    line("operator road", secs, n, terms, floor)
    ok &= check_store(model, matrix, rhs)
    secs, model = batch_road(manager, rows, n)
    line("batch road", secs, n, terms, floor)
    ok &= check_store(model, matrix, rhs)
    cap = np.full(n, 5.0)
    secs, model = array_road(manager, n, cap)
    sc_secs, sc_matrix = scipy_array(n)
    line("array road y.sum(axis=1)", secs, n, terms, sc_secs)
    line("scipy.sparse, same matrix", sc_secs, n, terms, sc_secs)
    t0 = time.perf_counter()
    sp.csr_matrix((np.ones(terms), np.arange(terms), np.arange(0, terms + 1, TERMS)), shape=(n, terms))
    line("scipy.sparse from numpy", time.perf_counter() - t0, n, terms, sc_secs)
    ok &= check_store(model, sc_matrix, cap)

    per_term = []
    for columns in (10 ** 4, 10 ** 6):
        small = make_rows(args.scale_rows, columns, seed=51)
        secs, _ = operator_road(manager, small, columns)
        per_term.append(secs * 1e6 / (args.scale_rows * TERMS))
        print(f"operator road, {columns:>7} columns: {per_term[-1]:7.3f} us/term")
    print(f"per-term ratio 10^6 / 10^4 columns: {per_term[1] / per_term[0]:.2f}")
    print("stores equal scipy's matrices: " + ("yes" if ok else "NO"))
    manager.stop()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
