"""MaxSAT on inputs of a few MB: the global time limit holds with the
preprocessor on (it gets what is left of the limit, its fixed steps
included), Ctrl-C ends a run while the file is read or the preprocessor
works, and running out of memory while a solver is loaded or searches ends
the run with a status (101 with an error line saying so, or an answer with
the best model found) instead of an exception out of run()."""

import json
import random
import subprocess
import sys

import pytest

from child_helpers import child_env, interrupt, python_child
from msat_helpers import RUN_CHILD

BASE = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "msat.algorithm_enable": "true"}
GLCS = {"msat.use_c_solver": "false"}


def large_wcnf(path):
    """4 MB: 40k hard clauses and 160k soft ones of two literals over 16k variables, weights up to 10^9."""
    rng = random.Random(5)
    n = 16000
    lit = lambda: rng.choice((1, -1)) * rng.randint(1, n)  # noqa: E731
    lines = ["h %d %d %d 0" % (lit(), lit(), lit()) for _ in range(40000)]
    for _ in range(160000):
        w = rng.randint(1, 10 ** rng.randint(0, 9))
        lines.append("%d %d %d 0" % (w, lit(), lit()))
    path.write_text("\n".join(lines) + "\n")
    return path


@pytest.fixture
def child(tmp_path):
    def start(params):
        path = large_wcnf(tmp_path / "large.wcnf")
        (tmp_path / "child.py").write_text(RUN_CHILD)
        return python_child(tmp_path / "child.py", [json.dumps({**BASE, **params, "cnf": str(path)})], tmp_path)
    return start


@pytest.mark.timed
@pytest.mark.parametrize("params", [
    {"msat.preprocess_use": "true"},
    {"msat.preprocess_use": "true", **GLCS},
    {"msat.preprocess_use": "false"},
], ids=["pre-cdst", "pre-glcs", "no-pre"])
def test_a_run_with_the_preprocessor_ends_within_its_time_limit(child, params):
    # About 1.05 s on an idle machine; before, the preprocessor's fixed steps
    # took 3.9 s past a limit of 1 s on this input.
    with child({**params, "msat.global_time_limit": "1"}) as (proc, lines):
        assert lines.get(timeout=60) == ["running"]
        word, code, seconds = lines.get(timeout=60)
        assert word == "finished" and int(code) in (10, 102), (word, code)
        assert float(seconds) < 1 + 2.0, seconds
        assert proc.wait(timeout=30) == 0


@pytest.mark.timed
@pytest.mark.parametrize("params, after", [
    ({"msat.preprocess_use": "true"}, 0.05),
    ({"msat.preprocess_use": "true"}, 0.6),
    ({"msat.preprocess_use": "true", **GLCS}, 0.6),
], ids=["pre-reading", "pre-preprocessing", "pre-glcs"])
def test_ctrl_c_ends_a_run_on_a_large_input_within_a_second(child, params, after):
    # About 0.2 s on an idle machine; before, Ctrl-C waited for the
    # preprocessor (3 s here) and for the formula's build and solver load.
    with child({**params, "msat.global_time_limit": "600"}) as (proc, lines):
        assert lines.get(timeout=60) == ["running"]
        assert interrupt(proc, lines, after, timeout=60) < 1.5
        assert proc.wait(timeout=30) == 0


# Runs a search under an address-space limit set after the module is loaded:
# the idle size plus the argument's megabytes. Prints the status or the exception.
MEMORY_CHILD = """
import json, resource, sys
import norlet.tesmire as tsm

params, extra_mb = json.loads(sys.argv[1]), int(sys.argv[2])
m = tsm.manager()
assert m.init(params)
size = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (size + (extra_mb << 20), resource.RLIM_INFINITY))
try:
    print("status", m.run(), flush=True)
except BaseException as e:
    print("raised", repr(e), flush=True)
"""

# The room left runs out while a solver is loaded, searches or encodes:
# before, run() raised MemoryError, or GLCS was asked for variables forever.
MEMORY_RUNS = [
    ("cblin/cdst", {}, 200),
    ("cblin/glcs", GLCS, 200),
]


@pytest.mark.timed
@pytest.mark.parametrize("pre", ["false", "true"])
@pytest.mark.parametrize("name, params, extra_mb", MEMORY_RUNS, ids=[r[0] for r in MEMORY_RUNS])
def test_running_out_of_memory_ends_a_run_with_a_status(tmp_path, name, params, extra_mb, pre):
    path = large_wcnf(tmp_path / "large.wcnf")
    (tmp_path / "child.py").write_text(MEMORY_CHILD)
    p = {**BASE, **params, "cnf": str(path), "log_console_enable": "true", "msat.preprocess_use": pre,
         "msat.global_time_limit": "5"}
    run = subprocess.run([sys.executable, str(tmp_path / "child.py"), json.dumps(p), str(extra_mb)], cwd=tmp_path,
                         env=child_env(), capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr[-2000:]
    last = [line for line in run.stdout.splitlines() if line.startswith(("status", "raised"))]
    assert last and last[-1].split()[0] == "status", last
    status = int(last[-1].split()[1])
    assert status in (10, 101, 102), status
    if status == 101:
        errors = [line for line in (run.stdout + run.stderr).splitlines() if "{ERROR}" in line]
        assert any("memory" in line.lower() or "allocation" in line.lower() for line in errors), errors[-5:]
