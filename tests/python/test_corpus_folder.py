"""The corpus folder the tests look for: a TESMIRE_BENCH_DIR that names no
corpus is said in a warning, and the corpus tests then skip."""
import os
import pathlib
import subprocess
import sys

import pytest

HERE = pathlib.Path(__file__).resolve().parent


@pytest.mark.parametrize("make", [False, True], ids=["missing", "without_answers"])
def test_a_bench_dir_that_names_no_corpus_warns(tmp_path, make):
    folder = tmp_path / "bench"
    if make:
        folder.mkdir()
    code = "import corpus; print(corpus.BENCH)"
    out = subprocess.run([sys.executable, "-W", "always", "-c", code], capture_output=True, text=True, timeout=60,
                         env={**os.environ, "TESMIRE_BENCH_DIR": str(folder), "PYTHONPATH": str(HERE)})
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "None"
    assert "TESMIRE_BENCH_DIR=%s is not a benchmark corpus folder (no answers.csv there)" % folder in out.stderr
