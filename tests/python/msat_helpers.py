"""Helpers shared by the MaxSAT tests: the brute-force optimum, the price a
witness pays and one manager run with its witness."""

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


def priced(values, hard, soft):
    """The soft weights a witness leaves unsatisfied; it must keep the hard clauses."""
    truth = {abs(v): v > 0 for v in values}
    val = lambda lit: truth.get(abs(lit), False) == (lit > 0)  # noqa: E731
    assert all(any(val(l) for l in c) for c in hard)
    return sum(w for w, c in soft if not any(val(l) for l in c))


def run_msat(params, feed=None):
    """One run of a fresh manager: (result, optimum value, witness)."""
    m = tsm.manager()
    assert m.init(params)
    if feed:
        feed(m)
    r = m.run()
    wd = m.get_witness_data(tsm.algorithm_type.msat)
    # A run that fails before its search has no witness record.
    out = (r, wd.get_optimum_value() if wd else None, list(wd.get_witness()) if wd else [])
    m.stop()
    del m
    gc.collect()
    return out
