"""Mutated model files through the engine's own reader roads, each run in a
child under an address-space limit: every run ends by itself, within the
time limit plus a margin, and writes nothing to fd 1 or 2 with logging off.
A small seeded slice of bench/bench_fuzz_readers.py, on generated files."""

import os
import shutil
import tempfile
from concurrent.futures import ThreadPoolExecutor

import pytest

import reader_fuzz as rf

FILES = 20  # mutated MPS files, and as many LP files
SEED = 11
ROADS = [r for r in rf.ROADS if r[0] in ("linh_own", "vorn", "scip_own")]


@pytest.mark.skipif(shutil.which("prlimit") is None, reason="prlimit not installed")
def test_mutated_files_end_quietly_on_the_own_readers(tmp_path):
    sources = rf.generated(12, SEED)
    files = (rf.mutated_files([s for s in sources if s[0].endswith(".mps")], FILES, SEED, str(tmp_path)) +
             rf.mutated_files([s for s in sources if s[0].endswith(".lp")], FILES, SEED + 1, str(tmp_path)))
    scip_lib = rf.scip_library()
    roads = [r for r in ROADS if r[1] != "scip" or scip_lib]

    def one(job):
        path, road = job
        work = tempfile.mkdtemp(dir=tmp_path)
        return path, rf.run_one(path, road, work, limit=2.0, scip_lib=scip_lib)

    with ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 2)) as pool:
        results = list(pool.map(one, [(f[0], r) for f in files for r in roads]))
    bad = ["%s %s: %s %r" % (os.path.basename(p), r["road"], rf.problems(r), r["output"][:120])
           for p, r in results if rf.problems(r)]
    assert not bad, "\n".join(bad)
    # the mutations leave some files readable: not every run is a refusal
    assert any(r["status"] in (20, 22, 30) for _, r in results)
