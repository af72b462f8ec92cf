#!/usr/bin/python3
"""Random call sequences on the container classes (tests/python's container_sequences): each sequence a child
process under an address-space limit (1.5 GB) and a wall limit, seeded.

Usage: bench_container_sequences.py [--sequences 40] [--calls 5000] [--seed 0] [--jobs 4] [--wall 300]
                                    [--keep DIR]
Prints how the children ended (by themselves, by a signal, past the wall limit, other exit codes), the calls
made and raised, the exceptions by type, the slowest call, the small sparse matrices whose rows read other than
their columns after a call, and the refusals whose text names nothing (a cast failure or a library text); the
call logs of failing children stay in the folder.
"""

import argparse
import collections
import os
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "python"))

import container_sequences as cs  # noqa: E402


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--sequences", type=int, default=40)
    ap.add_argument("--calls", type=int, default=5000)
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--wall", type=float, default=300.0)
    ap.add_argument("--keep", default=None)
    a = ap.parse_args()
    folder = a.keep or tempfile.mkdtemp(prefix="container_sequences_")
    os.makedirs(folder, exist_ok=True)
    seeds = range(a.seed, a.seed + a.sequences)
    ends, types, unclear = collections.Counter(), collections.Counter(), collections.Counter()
    inconsistent = []
    calls = raised = 0
    slowest = [0.0, ""]
    start = time.monotonic()
    with ThreadPoolExecutor(a.jobs) as ex:
        for seed, (end, data, last) in zip(seeds, ex.map(lambda s: cs.run_child(s, a.calls, folder, a.wall), seeds)):
            ends[end.split()[0]] += 1
            if end != "ok":
                print(f"seed {seed}: {end}; last call {last[:300]}", flush=True)
            if data:
                calls += data["calls"]
                raised += data["raised"]
                types.update(data["by_type"])
                unclear.update(data["unclear"])
                inconsistent += [f"seed {seed}: {x}" for x in data["inconsistent"]]
                if data["slowest"][0] > slowest[0]:
                    slowest = data["slowest"]
    print(f"sequences {a.sequences} (seeds {a.seed}..{a.seed + a.sequences - 1}), calls {calls}, raised {raised}, "
          f"{time.monotonic() - start:.0f} s")
    print("ended:", {"by themselves": ends["ok"], "by a signal": ends["signal"], "past the wall limit": ends["timeout"],
                     "other exit": ends["exit"]})
    print("raised by type:", dict(types.most_common()))
    print(f"slowest call: {slowest[0]:.2f} s {slowest[1][:200]}")
    print(f"sparse matrices whose rows read other than their columns: {len(inconsistent)}")
    for x in inconsistent[:10]:
        print("  ", x[:250])
    print(f"refusals naming nothing: {sum(unclear.values())}")
    for k, v in sorted(unclear.items()):
        print(f"  {v:6d}  {k}")
    print("call logs of failing children in", folder)
    return 1 if ends["signal"] or ends["timeout"] or ends["exit"] or inconsistent else 0


if __name__ == "__main__":
    sys.exit(main())
