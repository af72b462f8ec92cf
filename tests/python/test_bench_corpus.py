"""The benchmark scripts without their corpus, and the statuses of make bench
and make test."""
import os
import pathlib
import stat
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]

# Each script that reads the corpus, with the arguments it needs besides it.
SCRIPTS = [
    ("bench_cdst_propagation.py", []), ("bench_cdst_reader.py", []), ("bench_cdst_suite.py", []),
    ("bench_glcs_suite.py", []), ("bench_ksat_suite.py", []), ("bench_linh_lp.py", []),
    ("bench_linh_mip.py", []), ("bench_local_mip.py", []), ("bench_msat_suite.py", []),
    ("bench_msat_suite.py", ["--pb"]), ("bench_mxpr_suite.py", []), ("bench_pmip.py", []),
    ("sweep_cdst_proof.py", []), ("sweep_linh_reader.py", ["--binary", "unused"]), ("vorn_netlib_check.py", []),
]


@pytest.mark.parametrize("script,args", SCRIPTS, ids=[" ".join([s] + a) for s, a in SCRIPTS])
def test_a_script_without_its_corpus_says_where_it_belongs(tmp_path, script, args):
    missing = tmp_path / "no corpus"
    env = dict(os.environ, TESMIRE_BENCH_DIR=str(missing))
    p = subprocess.run([sys.executable, str(ROOT / "bench" / script)] + args, capture_output=True, text=True,
                       cwd=tmp_path, env=env, timeout=120)
    assert p.returncode == 2, (p.returncode, p.stderr[-2000:])
    assert "no benchmark corpus at %s" % missing in p.stderr and "TESMIRE_BENCH_DIR" in p.stderr


def recipe(target):
    """The recipe lines of a target of the Makefile."""
    lines = (ROOT / "Makefile").read_text().splitlines()
    start = next(k for k, line in enumerate(lines) if line.startswith(target + ":"))
    out = []
    for line in lines[start + 1:]:
        if not line.startswith("\t"):
            break
        out.append(line)
    return out


def test_make_bench_fails_when_a_program_fails(tmp_path):
    # The bench recipe of the Makefile over two stand-in programs, the first failing.
    recipe_lines = recipe("bench")
    build = tmp_path / "build"
    (build / "bench").mkdir(parents=True)
    for name, rc in (("bench_a", 3), ("bench_b", 0)):
        program = build / "bench" / name
        program.write_text("#!/bin/sh\nexit %d\n" % rc)
        program.chmod(stat.S_IRWXU)
    mk = tmp_path / "mini.mk"
    mk.write_text("BUILD := %s\nbench:\n%s\n" % (build, "\n".join(recipe_lines)))
    p = subprocess.run(["make", "-s", "-f", str(mk), "bench"], capture_output=True, text=True, cwd=tmp_path,
                       timeout=60)
    assert p.returncode != 0 and "bench_a failed (status 3)" in p.stdout, (p.returncode, p.stdout, p.stderr)


@pytest.mark.parametrize("cpp,python", [(1, 0), (0, 1), (1, 1), (0, 0)])
def test_make_test_runs_both_suites_and_fails_when_either_fails(tmp_path, cpp, python):
    # The test recipe of the Makefile over stand-in suites.
    (tmp_path / "Makefile").write_text(
        "build:\n\t@true\n"
        "test-cpp:\n\t@echo cpp ran; exit $(CPP)\n"
        "test-python:\n\t@echo python ran; exit $(PY)\n"
        "test: build\n%s\n" % "\n".join(recipe("test")))
    env = {k: v for k, v in os.environ.items() if k not in ("MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
    p = subprocess.run(["make", "-s", "test", "CPP=%d" % cpp, "PY=%d" % python], capture_output=True, text=True,
                       cwd=tmp_path, env=env, timeout=60)
    said = lambda rc: "FAILED" if rc else "passed"
    assert p.stdout.splitlines() == ["cpp ran", "python ran",
                                     "C++ tests: %s; Python tests: %s" % (said(cpp), said(python))], p.stdout
    assert (p.returncode != 0) == bool(cpp or python), (p.returncode, p.stderr)
