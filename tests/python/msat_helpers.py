"""Helpers shared by the MaxSAT tests: the brute-force optimum, the price a
witness pays, one manager run with its witness and the script of a child
process that runs the manager until its answer or Ctrl-C."""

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


# Prints "running", then the answer and the seconds of the run, or "interrupted" and the time of Ctrl-C.
RUN_CHILD = """
import json, signal, sys, time
import norlet.tesmire as tsm

# A shell that starts the tests in the background leaves SIGINT ignored.
signal.signal(signal.SIGINT, signal.default_int_handler)
m = tsm.manager()
assert m.init(json.loads(sys.argv[1]))
print("running", flush=True)
start = time.monotonic()
try:
    r = m.run()
    print("finished", r, round(time.monotonic() - start, 2), flush=True)
except KeyboardInterrupt:
    print("interrupted", time.monotonic(), flush=True)
m.stop()
"""
