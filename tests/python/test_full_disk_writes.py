"""Files written onto a full disk: each writer, run in a child whose file size limit stops its writes (as a full
disk does, the small files only when their buffer is flushed at close), must say that the file was not written,
never that it was, and the run's answer must stay."""

import json
import subprocess
import sys

import pytest

from child_helpers import child_env

CHILD = r"""
import json, os, resource, signal, sys
import norlet.tesmire as tsm

case = sys.argv[1]
open("a.cnf", "w").write("p cnf 3 2\n1 2 0\n-1 3 0\n")
open("a.wcnf", "w").write("p wcnf 2 3 10\n10 1 2 0\n3 -1 0\n2 -2 0\n")
QUIET = {"c": "(no)", "log_console_enable": "true", "log_file_enable": "false"}
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


def limit(size):
    resource.setrlimit(resource.RLIMIT_FSIZE, (size, resource.RLIM_INFINITY))


out = {}
m = tsm.manager()
if case == "config":
    m.init(QUIET)
    assert m.save_config_file("whole.cfg")
    limit(os.path.getsize("whole.cfg") - 100)  # the last buffered bytes do not fit
    out["ret"] = m.save_config_file("out.cfg")
elif case == "metrics_csv":
    m.init(QUIET)
    m.set_params({"encd.metrics_log_level": "deep_debug"})
    e = m.create_formula_encoder("mx")
    e.create_variables("x", [3])
    e.add_constraint("bx.or_s([x[0], x[1]])", "Foralls: {}")
    assert e.generate_cnf()
    limit(10)
    e.save_metrics_csv("m.csv")
else:
    alg, params = {
        "witness_cdst": ("cdst", {"cnf": "a.cnf", "cdst.witness_in_file": "true", "log_file_enable": "true"}),
        "witness_msat": ("msat", {"cnf": "a.wcnf", "msat.witness_in_file": "true", "log_file_enable": "true"}),
        "msat_result_file": ("msat", {"cnf": "a.wcnf", "msat.witness_in_result_file": "true"}),
        "unsat_soft_file": ("msat", {"cnf": "a.wcnf", "msat.print_soft": "true",
                                     "msat.print_unsat_soft_file": "soft.cnf"}),
    }[case]
    m.init({**QUIET, alg + ".algorithm_enable": "true", **params})
    limit(0)
    out["run"] = m.run()
    wd = m.get_witness_data(getattr(tsm.algorithm_type, alg))
    out["witness"] = list(wd.get_witness())
m.stop()
print("RESULT " + json.dumps(out), flush=True)
"""

# (case, what the run keeps, a line that must be logged, words that must not be)
CASES = [
    ("config", {"ret": False}, "Cannot write parameters in config file: <out.cfg>",
     "successfully written to config file: <out.cfg>"),
    ("metrics_csv", {}, "Cannot write data in CSV file: <m.csv>", "was successful"),
    ("witness_cdst", {"run": 10, "witness": [1, 2, 3]}, "Writing witness to file", "successfully saved"),
    ("witness_msat", {"run": 30, "witness": [-1, 2]}, "Writing witness to file", "successfully saved"),
    ("msat_result_file", {"run": 30, "witness": [-1, 2]}, "Cannot write data (string) to file <msat_result.w>",
     "successfully saved"),
    ("unsat_soft_file", {"run": 30, "witness": [-1, 2]}, "Cannot write UnsatisfiedSoftClauses", None),
]


@pytest.mark.parametrize("case, kept, said, unsaid", CASES, ids=[c[0] for c in CASES])
def test_a_write_that_does_not_fit_is_reported_and_the_answer_kept(tmp_path, case, kept, said, unsaid):
    script = tmp_path / "child.py"
    script.write_text(CHILD)
    done = subprocess.run([sys.executable, str(script), case], cwd=tmp_path, env=child_env(), capture_output=True,
                          text=True, timeout=120)
    assert done.returncode == 0, done.stderr[-2000:]
    text = done.stdout + done.stderr
    result = json.loads(text.split("RESULT ", 1)[1].splitlines()[0])
    assert result == kept
    assert said in text
    if unsaid:
        assert unsaid not in text
