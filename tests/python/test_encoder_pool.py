"""Formula encoders share one worker pool: many encoders on one manager under a
4 GB address limit keep the thread count at the pool's size, and several
managers in several threads run encoders with every answer checked and
nothing written on fd 1 or 2. Both run in child processes."""

import json
import os
import pathlib
import subprocess
import sys

import pytest

from child_helpers import child_env

BENCH = pathlib.Path(__file__).resolve().parents[2] / "bench" / "bench_encoder_stress.py"
LIMIT = 4_000_000_000


def pool_budget():
    h = os.cpu_count() or 0
    return 2 if h < 3 else min(h - 1, 64)


THOUSAND = r'''
import json, resource, sys, gc
resource.setrlimit(resource.RLIMIT_AS, (int(sys.argv[1]), int(sys.argv[1])))
import norlet.tesmire as tsm

def threads():
    for line in open("/proc/self/status"):
        if line.startswith("Threads:"):
            return int(line.split()[1])

m = tsm.manager()
assert m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
base = threads()
peak, results, first = base, [], None
for k in range(1000):
    e = m.create_formula_encoder("e%d" % k)
    e.create_variables("x", [8])
    for i in range(8):
        e.add_constraint("bx.or_s([x[%d], ~x[%d]])" % (i, (i + 1) % 8), "Foralls: {}")
    e.add_constraint("bx.impl_s(x[i], x[i + 1])", "Foralls: {'i': range(0, 7)}")
    results.append(e.generate_cnf())
    lits = list(e.get_cnf_storage().get_input_lits())
    first = first or lits
    results.append(lits == first)
    peak = max(peak, threads())
    del e
    if k % 100 == 0:
        gc.collect()
m.stop()
json.dump({"base": base, "peak": peak, "all": all(results), "after": threads(), "lits": len(first)},
          open(sys.argv[2], "w"))
'''


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer maps far more than the limit")
def test_a_thousand_encoders_on_one_manager_under_4gb_share_the_pool(tmp_path):
    out = tmp_path / "figures.json"
    p = subprocess.run([sys.executable, "-c", THOUSAND, str(LIMIT), str(out)], cwd=tmp_path, env=child_env(),
                       capture_output=True, timeout=300)
    assert p.returncode == 0, p.stderr[-2000:]
    assert p.stdout == b"" and p.stderr == b""
    f = json.loads(out.read_text())
    assert f["all"] and f["lits"] > 0
    # The pool took workers, never more than its size, and gave them back at stop.
    assert f["base"] < f["peak"] <= f["base"] + pool_budget()
    assert f["after"] == 1


@pytest.mark.skipif("libasan" in os.environ.get("LD_PRELOAD", ""),
                    reason="the address sanitizer maps far more than the limit")
def test_eight_managers_in_eight_threads_under_4gb():
    sys.path.insert(0, str(BENCH.parent))
    try:
        import bench_encoder_stress as stress
    finally:
        sys.path.pop(0)
    f = stress.run(12, threads=8, limit_gb=LIMIT / 1e9)
    assert f["returncode"] == 0, f
    assert f["problems"] == [] and f["wrong"] == 0
    assert f["checked"] == f["runs"] > 100
    assert f["fd1_bytes"] == 0 and f["fd2_bytes"] == 0, (f["fd1_head"], f["fd2_head"])
    # Main thread, sampler, eight callers with their managers' control threads, and the pool workers.
    assert f["peak_threads"] <= f["base_threads"] + 1 + 8 * 2 + pool_budget()
