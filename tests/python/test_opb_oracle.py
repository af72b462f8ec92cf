"""A slice of the seeded OPB cross-check (bench/bench_opb_oracle.py): random
OPB files with negative, zero and repeated terms, ~x, = and numbers in every
decade to beyond 2^63, laid out every way and with faults of layout, on every
MaxSAT search, preprocessing off and on, and on the pbct reader, against
brute force."""

import pathlib
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench"))

import bench_opb_oracle as b  # noqa: E402

SEEDS = (3, 77, 2024)
FILES = 40


def test_seeded_opb_cross_check_slice():
    runs, kinds, listed, pbct_wrong = 0, {}, [], []
    for seed in SEEDS:
        rep = b.check(seed, FILES, limit=5.0, jobs=3)
        runs += rep["runs"]
        listed += [(seed,) + x[:6] for x in rep["listed"]]
        pbct_wrong += [(seed, i) for i in rep["pbct listed"]]
        for k, v in rep["kinds"].items():
            kinds[k] = kinds.get(k, 0) + v
    # Every run right: no wrong answer, none past its limit plus 1 s, no optimum left unproven.
    assert listed == []
    # The pbct reader reads each file alike or refuses it.
    assert pbct_wrong == []
    assert runs == len(SEEDS) * FILES * len(b.ROADS)
    assert all(kinds.get(k, 0) > 0 for k in ("optimum", "unsat", "refuse"))
