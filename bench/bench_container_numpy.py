#!/usr/bin/python3
"""Moving data between the engine's containers and numpy, against numpy's own
copies in the same run (10^6 items, best of 7):

- get_ndarray of mat_double (1000 x 1000), vec_double and mdn_array_double
  against a.copy()                                         target <= 2x
- set_data of a float64 ndarray: vec_double, mat_double    target <= 3x a.copy()
                                 vec_float, mat_float      target <= 4x a.astype(np.float32)
- set_data of a 10^6-float list (vec_double)                target <= 1x np.array(lst, dtype=np.float64)
- vec_double + vec_double and mat_double.add_num_new        target <= 2.5x a + b and a + 1.0
- sums and dot in sequential order (reported, no target) against np.sum / np.dot

Usage: bench_container_numpy.py [--items N] [--repeat R]
Run with PYTHONPATH=<build>/python so that norlet.tesmire is the built engine.
"""
import argparse
import sys
import time

import numpy as np

import norlet.tesmire as tsm


def best(fn, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--items", type=int, default=10 ** 6)
    ap.add_argument("--repeat", type=int, default=7)
    args = ap.parse_args()
    n, r = args.items, args.repeat
    side = int(round(n ** 0.5))
    rng = np.random.default_rng(1)
    a = rng.standard_normal(n)
    b = rng.standard_normal(n)
    a2 = a[: side * side].reshape(side, side)
    lst = a.tolist()

    vd = tsm.vec_double()
    vd.set_data(a)
    vd2 = tsm.vec_double()
    vd2.set_data(b)
    vf = tsm.vec_float()
    md = tsm.mat_double(side, side, 0.0)
    md.set_data(a2.ravel())
    mf = tsm.mat_float(side, side, 0.0)
    arr = tsm.mdn_array_double(tsm.mdn_shape(side, side))

    rows = []  # (what, engine s, numpy s, peer text, target or None)

    def row(what, engine_fn, peer_fn, peer, target):
        rows.append((what, best(engine_fn, r), best(peer_fn, r), peer, target))

    row("mat_double.get_ndarray (%dx%d)" % (side, side), md.get_ndarray, a2.copy, "a.copy()", 2.0)
    row("vec_double.get_ndarray", vd.get_ndarray, a.copy, "a.copy()", 2.0)
    row("mdn_array_double.get_ndarray (%dx%d)" % (side, side), arr.get_ndarray, a2.copy, "a.copy()", 2.0)
    row("vec_double.set_data(float64 ndarray)", lambda: vd.set_data(a), a.copy, "a.copy()", 3.0)
    row("mat_double.set_data(float64 ndarray)", lambda: md.set_data(a2.ravel()), a2.copy, "a.copy()", 3.0)
    row("vec_float.set_data(float64 ndarray)", lambda: vf.set_data(a), lambda: a.astype(np.float32),
        "a.astype(float32)", 4.0)
    row("mat_float.set_data(float64 ndarray)", lambda: mf.set_data(a2.ravel()), lambda: a2.astype(np.float32),
        "a.astype(float32)", 4.0)
    row("vec_double.set_data(list of floats)", lambda: vd.set_data(lst), lambda: np.array(lst, dtype=np.float64),
        "np.array(lst)", 1.0)
    row("vec_double + vec_double", lambda: vd + vd2, lambda: a + b, "a + b", 2.5)
    row("mat_double.add_num_new(1.0)", lambda: md.add_num_new(1.0), lambda: a2 + 1.0, "a + 1.0", 2.5)
    row("vec_double.sum_items (sequential)", vd.sum_items, lambda: np.sum(a), "np.sum(a)", None)
    row("vec_double.dot (sequential)", lambda: vd.dot(vd2), lambda: np.dot(a, b), "np.dot(a, b)", None)
    row("vec_double.length_sq (sequential)", vd.length_sq, lambda: np.dot(a, a), "np.dot(a, a)", None)

    missed = 0
    print("%-44s %10s %10s %8s %8s  %s" % ("operation", "engine ms", "numpy ms", "ratio", "target", "numpy peer"))
    for what, e, p, peer, target in rows:
        ratio = e / p if p > 0 else float("inf")
        mark = "-" if target is None else ("%.1fx" % target)
        flag = "" if target is None or ratio <= target else "  MISSED"
        missed += bool(flag)
        print("%-44s %10.3f %10.3f %7.2fx %8s  %s%s" % (what, e * 1e3, p * 1e3, ratio, mark, peer, flag))
    print("numpy %s, %d items, best of %d" % (np.__version__, n, r))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
