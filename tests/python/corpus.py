"""Where tests find their models: the benchmark corpus (the folder named by
TESMIRE_BENCH_DIR, else ../shared/bench beside the checkout) and the copies of
its small files in tests/data/corpus."""
import csv
import os
import pathlib
import warnings

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
COPIES = ROOT / "tests" / "data" / "corpus"
NO_CORPUS = "needs the benchmark corpus: set TESMIRE_BENCH_DIR to it or place it at ../shared/bench"
BAD_BENCH_DIR = "TESMIRE_BENCH_DIR=%s is not a benchmark corpus folder (no answers.csv there): the tests that need the corpus skip"


def _bench():
    named = os.environ.get("TESMIRE_BENCH_DIR")
    folder = pathlib.Path(named or ROOT.parent / "shared" / "bench")
    if (folder / "answers.csv").is_file():
        return folder.resolve()
    if named:
        warnings.warn(BAD_BENCH_DIR % named, stacklevel=2)
    return None


# The corpus folder, None without one.
BENCH = _bench()

# For the tests that walk the whole corpus.
needs_corpus = pytest.mark.skipif(BENCH is None, reason=NO_CORPUS)


def corpus_file(rel):
    """A corpus file by its path in the corpus ("lp/afiro.mps"): the corpus's
    own, else the test copy; None when neither is there."""
    for folder in (BENCH, COPIES):
        if folder is not None and (folder / rel).is_file():
            return folder / rel
    return None


def require(rel):
    """corpus_file(rel), or a skip of the test when the file is in neither place."""
    path = corpus_file(rel)
    if path is None:
        pytest.skip(NO_CORPUS + " (" + rel + ")")
    return path


def answers(set_name):
    """Expected answers of one set ("lp", "mip", "sat", ...) by file name, as texts."""
    with open((BENCH or COPIES) / "answers.csv", newline="") as f:
        return {row["file"]: row["expected"] for row in csv.DictReader(f) if row["set"] == set_name}
