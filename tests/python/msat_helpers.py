"""Helpers shared by the MaxSAT tests: the brute-force optimum and one
manager run with its witness."""

import gc

import norlet.tesmire as tsm


def brute_force(n, hard, soft):
    best = None
    for bits in range(1 << n):
        val = lambda lit: ((bits >> (abs(lit) - 1)) & 1) == (lit > 0)  # noqa: E731
        if not all(any(val(l) for l in c) for c in hard):
            continue
        cost = sum(w for w, c in soft if not any(val(l) for l in c))
        if best is None or cost < best:
            best = cost
    return best


def run_msat(params, feed=None):
    """One run of a fresh manager: (result, optimum value, witness)."""
    m = tsm.manager()
    assert m.init(params)
    if feed:
        feed(m)
    r = m.run()
    wd = m.get_witness_data(tsm.algorithm_type.msat)
    out = (r, wd.get_optimum_value(), list(wd.get_witness()))
    m.stop()
    del m
    gc.collect()
    return out
