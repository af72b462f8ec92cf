"""Every Python block of README.md runs as written, each in a fresh
interpreter, and a print line whose comment announces a value prints exactly
that value."""
import os
import pathlib
import re
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
README = ROOT / "README.md"


def python_blocks(text):
    """(line number, code) of each fenced python block."""
    return [(text.count("\n", 0, m.start()) + 2, m.group(1))
            for m in re.finditer(r"^```python\n(.*?)^```$", text, re.M | re.S)]


BLOCKS = python_blocks(README.read_text())


def expected_prints(code):
    """The whole value a top-level print line's comment announces, up to a
    colon that starts its explanation ("# 30: optimum" -> "30",
    "# [2.30769231 0.         1.53846154]" as it stands), or None."""
    out = []
    for line in code.splitlines():
        m = re.match(r"print\(.*\)\s+# (.*)$", line)
        if m:
            out.append(re.split(r":(?:\s|$)", m.group(1).strip(), maxsplit=1)[0])
        elif line.startswith("print("):
            out.append(None)
    return out


@pytest.mark.parametrize("line, value", [
    ("print(m.run())    # 10: satisfiable (20: unsatisfiable)", "10"),
    ("print(x)  # [2.30769231 0.         1.53846154]", "[2.30769231 0.         1.53846154]"),
    ("print(x)  # [1 0 0]", "[1 0 0]"),
    ("print(x)  # 6.923076923076923", "6.923076923076923"),
    ("print(x)", None),
])
def test_announced_values_are_whole(line, value):
    assert expected_prints(line) == [value]


def test_the_readme_has_its_examples():
    assert len(BLOCKS) >= 5
    joined = "\n".join(code for _, code in BLOCKS)
    for needed in ("LinearModel(", "tsm.var_type.binary", "use_witness_interpreter(True)", "add_soft_constraint",
                   "encoder.encode_leq(", "pb.Comparator_type.BOTH", "bx.sat_iter(", ".to_cnf()"):
        assert needed in joined, needed


@pytest.mark.parametrize("line, code", BLOCKS, ids=["README.md:%d" % line for line, _ in BLOCKS])
def test_readme_block_runs(tmp_path, line, code):
    script = tmp_path / "block.py"
    script.write_text(code)
    out = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True, text=True, timeout=300,
                         env={**os.environ, "PYTHONPATH": str(ROOT)})
    assert out.returncode == 0, out.stdout[-2000:] + out.stderr[-3000:]
    # The examples show the quiet form: nothing written beside the script.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["block.py"]
    printed = out.stdout.splitlines()
    wanted = expected_prints(code)
    assert len(printed) == len(wanted), printed
    for got, want in zip(printed, wanted):
        if want is not None:
            assert got == want, (got, want)


def section(title):
    """The text of the README section with this heading, up to the next."""
    text = README.read_text()
    start = text.index("\n## %s\n" % title)
    end = text.find("\n## ", start + 1)
    return text[start:end if end >= 0 else len(text)]


def run_child(code, tmp_path):
    out = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True, timeout=120,
                         env={**os.environ, "PYTHONPATH": str(ROOT)})
    assert out.returncode == 0, out.stderr[-3000:]
    return out.stdout


def test_the_one_python_test_command_runs_from_any_folder():
    line = next(l for l in README.read_text().splitlines() if "-m pytest tests/python -k" in l)
    assert "PYTHONPATH=$PWD " in line, line


def test_the_maxsat_opb_mapping_runs_as_written(tmp_path):
    text = section("MaxSAT files")
    mapping = re.search(r"^`(\{\"cnf\": \"model\.opb\".*\})`$", text, re.M).group(1)
    said = " ".join(re.search(r"answers 101 with \"(.*?)\"\)", text, re.S).group(1).split())
    (tmp_path / "model.opb").write_text("min: +2 x1 +3 x2 ;\n+1 x1 +1 x2 >= 1 ;\n")
    code = """
import json, norlet.tesmire as tsm
for drop in (False, True):
    p = json.loads(%r)
    if drop:
        del p["msat.wbo_formula_type"]
    p.update({"c": "(no)", "log_file_enable": "false", "log_console_output_level": "error"})
    m = tsm.manager(); m.init(p)
    print(m.run(), flush=True)
    m.stop()
""" % mapping
    out = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True, timeout=120,
                         env={**os.environ, "PYTHONPATH": str(ROOT)})
    assert out.returncode == 0, out.stderr[-3000:]
    assert [l for l in out.stdout.splitlines() if l.isdigit()] == ["30", "101"]
    assert said in out.stdout


def test_the_lp_file_extensions_are_the_readers():
    listed = re.search(r"are read by their extension, in any case:\n(.*?)\. Packed", section("Input files"),
                       re.S).group(1)
    named = set(re.findall(r"`\.(\w+)`", listed))
    dispatcher = (ROOT / "engine/lp/formats/lp_parser_system.cpp").read_text()
    assert named == set(re.findall(r'extension == "(\w+)"', dispatcher))


@pytest.mark.parametrize("name, status", [("m.mps", 30), ("m.QPS", 30), ("m.lp", 30), ("m.mps.gz", 101)])
def test_lp_files_by_extension(tmp_path, name, status):
    text = ("\\ m\nMinimize\n obj: x\nSubject To\n c: x >= 1\nEnd\n" if name.endswith(".lp") else
            "NAME M\nROWS\n N obj\n G c\nCOLUMNS\n x obj 1 c 1\nRHS\n r c 1\nENDATA\n")
    path = tmp_path / name
    if name.endswith(".gz"):
        import gzip
        path.write_bytes(gzip.compress(text.encode()))
    else:
        path.write_text(text)
    code = """
import norlet.tesmire as tsm
m = tsm.manager()
m.init({"c": "(no)", "log_file_enable": "false", "log_console_enable": "false", "lp": %r})
m.set_params({"vorn.algorithm_enable": "true"})
print(m.run())
m.stop()
""" % str(path)
    assert run_child(code, tmp_path).split() == [str(status)]


@pytest.mark.parametrize("header, own_ksat", [("p cnf 2 3", 101), ("p cnf 2 1", 101), ("p cnf 1 2", 101),
                                              ("p cnf 5 2", 10), ("p cnf 2 2", 10)])
def test_a_dimacs_header_matches_its_clauses(tmp_path, header, own_ksat):
    (tmp_path / "f.cnf").write_text(header + "\n1 2 0\n-1 0\n")
    code = """
import norlet.tesmire as tsm
for alg, extra in (("cdst", {}), ("cdst", {"cdst.univ_cnf_parser_use": "false"}), ("glcs", {}), ("ksat", {}),
                   ("msat", {}), ("ksat", {"ksat.univ_cnf_parser_use": "false"})):
    m = tsm.manager()
    p = {"c": "(no)", "log_file_enable": "false", "log_console_enable": "false", "cnf": "f.cnf",
         alg + ".algorithm_enable": "true"}
    p.update(extra)
    m.init(p)
    print(m.run())
    m.stop()
"""
    exact = "10" if header == "p cnf 2 2" else "101"
    got = run_child(code, tmp_path).split()
    # MaxSAT answers its optimum on a file it reads.
    assert got == [exact, exact, exact, exact, "30" if exact == "10" else "101", str(own_ksat)]


def quiet(extra=""):
    return '{"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"%s}' % extra


def test_bad_init_entries_under_the_quiet_init_and_set_params_answers(tmp_path):
    code = """
import norlet.tesmire as tsm
m = tsm.manager()
print(m.init(%s))
print(m.set_params({"bogus.y": "1"}), m.set_params({"cdst.algorithm_enable": "maybe"}),
      m.set_params({"cdst.algorithm_enable": "true"}))
m.stop()
""" % quiet(', "bogus.x": "1", "cdst.algorithm_enable": "maybe"')
    out = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True, timeout=120,
                         env={**os.environ, "PYTHONPATH": str(ROOT)})
    assert out.returncode == 0, out.stderr[-3000:]
    # Reported nowhere: neither on a stream nor in a file.
    assert out.stdout.split() == ["True", "False", "False", "True"] and out.stderr == ""
    assert sorted(p.name for p in tmp_path.iterdir()) == []
    loud = code.replace('"log_console_enable": "false"', '"log_console_enable": "true"')
    out = subprocess.run([sys.executable, "-c", loud], cwd=tmp_path, capture_output=True, text=True, timeout=120,
                         env={**os.environ, "PYTHONPATH": str(ROOT)})
    assert "Unregistered parameter: bogus.x" in out.stdout + out.stderr


def test_configuration_files_read_and_written(tmp_path):
    # A file that enables CDST: read from the current folder without "c", by name with "c", never with "(no)".
    (tmp_path / "f.cnf").write_text("p cnf 1 1\n1 0\n")
    cfg = "cdst.algorithm_enable = true\n"
    (tmp_path / "tesmire.cfg").write_text(cfg)
    (tmp_path / "other.cfg").write_text(cfg)
    code = """
import norlet.tesmire as tsm
for c in (None, "(no)", "other.cfg"):
    p = {"log_console_enable": "false", "log_file_enable": "false", "cnf": "f.cnf"}
    if c is not None:
        p["c"] = c
    m = tsm.manager(); m.init(p)
    print(m.run())
    m.stop()
m = tsm.manager(); m.init(%s)
m.save_config_file("plain.cfg"); m.save_config_file("help.cfg", True)
m.stop()
""" % quiet()
    assert run_child(code, tmp_path).split() == ["10", "0", "10"]
    plain = [l for l in (tmp_path / "plain.cfg").read_text().splitlines() if not l.startswith("#")]
    helped = [l for l in (tmp_path / "help.cfg").read_text().splitlines() if not l.startswith("#")]
    assert len(plain) > 500 and len(plain) == len(helped)
    for p, h in zip(plain, helped):
        line, sep, _ = h.partition("\t# ")
        assert line == p and sep, h
        assert "\t# " not in p
    values = dict(l.split(" = ", 1) for l in plain)
    assert float(values["linh.mip_rel_gap"]) == 1e-4 and float(values["linh.mip_abs_gap"]) == 1e-6


def test_msat_searches_as_the_readme_lists_them(tmp_path):
    (tmp_path / "w.wcnf").write_text("p wcnf 2 3 10\n10 1 2 0\n3 -1 0\n2 -2 0\n")
    (tmp_path / "u.wcnf").write_text("p wcnf 2 3 10\n10 1 2 0\n1 -1 0\n1 -2 0\n")
    code = """
import norlet.tesmire as tsm
for f in ("w.wcnf", "u.wcnf"):
    row = []
    for t in range(8):
        for c in ("true", "false"):
            m = tsm.manager()
            m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "cnf": f,
                    "msat.algorithm_enable": "true", "msat.msat_algorithm_type": str(t), "msat.use_c_solver": c})
            row.append(m.run())
            m.stop()
    print(*row)
"""
    weighted, unweighted = [list(map(int, l.split())) for l in run_child(code, tmp_path).splitlines()]
    # Pairs per type: (CDST, GLCS).
    assert weighted == [101, 30, 30, 30, 101, 30, 101, 101, 101, 101, 101, 30, 101, 30, 0, 0]
    assert unweighted == [101, 30, 30, 30, 101, 30, 101, 30, 101, 30, 101, 30, 101, 30, 0, 0]
    text = section("MaxSAT files")
    assert "0 WBO, 1 CBLIN (the\ndefault), 2 LinearSU, 3 MSU3, 4 PartMSU3, 5 OLL, 6 OLL_ITER" in text


def test_vorn_needs_a_row_and_file_values_by_column_name(tmp_path):
    (tmp_path / "norows.lp").write_text("Minimize\n obj: 2 x + 3 y\nBounds\n 1 <= x <= 10\n 2 <= y <= 10\nEnd\n")
    (tmp_path / "m.lp").write_text("Minimize\n obj: 2 x + 3 y\nSubject To\n c1: x + y >= 4\n c2: x - y <= 1\nEnd\n")
    code = """
import norlet.tesmire as tsm
from castorel import LinearModel
for alg, key in ((tsm.algorithm_type.linh, "linh"), (tsm.algorithm_type.vorn, "vorn")):
    m = tsm.manager(); m.init(%s)
    model = LinearModel(m, "nr", alg)
    model.set_params({key + ".algorithm_enable": "true"})
    x = model.add_var("x", lower_bound=1.0, upper_bound=10.0)
    model.minimize(2 * x)
    print(key, model.solve())
    m.stop()
    for f in ("norows.lp", "m.lp"):
        m = tsm.manager(); m.init(%s)
        m.set_params({key + ".algorithm_enable": "true"})
        r = m.run()
        store, sol = m.get_lp_storage(alg), m.get_lp_solution(alg)
        values = {store.get_var_name(i): sol.get_x(i) for i in range(sol.get_x_size())}
        print(key, f, r, values["x"], values["y"], sol.get_x(store.get_var_index_by_full_name("y")))
        m.stop()
""" % (quiet(), quiet(', "lp": f'))
    assert run_child(code, tmp_path).splitlines() == [
        "linh 30", "linh norows.lp 30 1.0 2.0 2.0", "linh m.lp 30 2.5 1.5 1.5",
        "vorn 101", "vorn norows.lp 30 1.0 2.0 2.0", "vorn m.lp 30 2.5 1.5 1.5"]


@pytest.mark.timed
def test_ctrl_c_raises_with_the_best_point_readable(tmp_path):
    code = """
import os, random, signal, threading, time
import norlet.tesmire as tsm
signal.signal(signal.SIGINT, signal.default_int_handler)
rng = random.Random(5)
softs = [(rng.randint(1, 9), [rng.choice((-1, 1)) * v for v in rng.sample(range(1, 251), 3)]) for _ in range(2000)]
with open("r.wcnf", "w") as f:
    f.write("p wcnf 250 2000 1000\\n" + "".join("%d %s 0\\n" % (w, " ".join(map(str, c))) for w, c in softs))
m = tsm.manager()
m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false", "cnf": "r.wcnf",
        "msat.algorithm_enable": "true"})
threading.Timer(2.0, os.kill, (os.getpid(), signal.SIGINT)).start()
start = time.monotonic()
try:
    print("finished", m.run())
except KeyboardInterrupt:
    print("interrupted", time.monotonic() - start)
w = m.get_witness_data(tsm.algorithm_type.msat)
bits = list(w.get_witness())
cost = sum(wt for wt, c in softs if not any((bits[abs(l) - 1] > 0) == (l > 0) for l in c))
print(w.get_optimum_value(), cost, len(bits))
m.stop()
"""
    first, second = run_child(code, tmp_path).splitlines()
    word, seconds = first.split()
    assert word == "interrupted" and float(seconds) < 10, first
    optimum, cost, size = map(int, second.split())
    assert optimum == cost > 0 and size == 250


BENCH_SCRIPTS = sorted((ROOT / "bench").glob("*.py"))


@pytest.mark.parametrize("script", BENCH_SCRIPTS, ids=[p.name for p in BENCH_SCRIPTS])
def test_every_bench_script_answers_help(tmp_path, script):
    # and leaves its working folder and the temporary folder as they were
    work, temporary = tmp_path / "work", tmp_path / "tmp dir.d"
    work.mkdir()
    temporary.mkdir()
    out = subprocess.run([sys.executable, str(script), "--help"], cwd=work, capture_output=True, text=True,
                         timeout=60, env={**os.environ, "PYTHONPATH": str(ROOT), "TMPDIR": str(temporary)})
    assert out.returncode == 0 and out.stdout.strip(), out.stderr[-2000:]
    assert list(work.iterdir()) == [] and list(temporary.iterdir()) == []


@pytest.mark.parametrize("env, args, said", [
    ({"TESMIRE_BENCH_DIR": "."}, ["afiro.mps"], "is not a benchmark corpus folder: ./answers.csv is missing"),
    ({}, ["--bench", str(ROOT / "tests/data/corpus"), "afiro"], "(did you mean afiro.mps?)"),
])
def test_the_netlib_bench_names_what_is_missing(tmp_path, env, args, said):
    out = subprocess.run([sys.executable, str(ROOT / "bench/bench_vorn_netlib.py"), *args], cwd=tmp_path,
                         capture_output=True, text=True, timeout=60,
                         env={**os.environ, "PYTHONPATH": str(ROOT), **env})
    assert out.returncode != 0 and said in out.stderr and "Traceback" not in out.stderr, out.stderr[-2000:]
