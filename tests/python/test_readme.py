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


def test_the_one_python_test_command_runs_from_any_folder_and_leaves_nothing(tmp_path):
    line = next(l for l in README.read_text().splitlines() if "-m pytest" in l and "tests/python -k" in l)
    assert "PYTHONPATH=$PWD " in line, line
    command = re.search(r"`(PYTHONPATH=\$PWD [^`]*)`", line).group(1)
    # The command as written, from the top folder, on one quick test of this
    # file: the run's own settings of compiled modules and temporary folders
    # are not handed on.
    command = command.replace("$PWD", str(ROOT)).replace("tests/python -k manager",
                                                          "tests/python/test_readme.py -k announced_values")
    tmp = tmp_path / "tmp"
    tmp.mkdir()
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPYCACHEPREFIX", "PYTHONDONTWRITEBYTECODE")}
    env["TMPDIR"] = str(tmp)
    cached = {p: p.exists() for p in (ROOT / ".pytest_cache", ROOT / "tests/python/.pytest_cache",
                                      ROOT / "tests/python/__pycache__")}
    out = subprocess.run(["sh", "-c", command], cwd=ROOT, capture_output=True, text=True, timeout=120, env=env)
    assert out.returncode == 0 and " passed" in out.stdout, out.stdout[-2000:] + out.stderr[-2000:]
    assert list(tmp.iterdir()) == []
    for path, before in cached.items():
        assert path.exists() == before, path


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


# ---------------------------------------------------------------- lines of the reference that a run checks

def test_a_second_init_on_a_live_manager_is_ignored_until_stop(tmp_path):
    (tmp_path / "sat.cnf").write_text("p cnf 2 1\n1 -2 0\n")
    (tmp_path / "unsat.cnf").write_text("p cnf 1 2\n1 0\n-1 0\n")
    code = """
import norlet.tesmire as tsm
Q = dict(%s, **{"cdst.algorithm_enable": "true"})
def unsat_store():
    s = tsm.cnf_storage(); s.add_clause([1]); s.add_clause([-1]); s.set_variable_count(1); s.set_clause_count(2)
    return s
m = tsm.manager()
out = [m.init(dict(Q, cnf="unsat.cnf")), m.run(), m.init(dict(Q, cnf="sat.cnf")), m.run()]
m.stop()
out += [m.init(dict(Q, cnf="sat.cnf")), m.run()]
m.stop()
for second in ("sat.cnf", "unsat.cnf"):
    m = tsm.manager(); m.init(dict(Q, cnf="sat.cnf")); s = unsat_store(); m.set_input_cnf_storage(s)
    m.stop(); m.init(dict(Q, cnf=second)); out.append(m.run()); m.stop()
print(*out)
""" % quiet()
    # ignored while live; after stop() it reads the file; the same file keeps the store, another is read
    assert run_child(code, tmp_path).split() == ["True", "20", "True", "20", "True", "10", "20", "20"]


def test_packed_mps_files_are_refused(tmp_path):
    import gzip
    text = (ROOT / "tests/data/corpus/lp/afiro.mps").read_bytes()
    for name in ("afiro.mpsc", "afiro.mps.gz"):
        (tmp_path / name).write_bytes(gzip.compress(text))
    (tmp_path / "afiro.mps").write_bytes(text)
    code = """
import norlet.tesmire as tsm
for name in ("afiro.mps", "afiro.mpsc", "afiro.mps.gz"):
    for alg in ("linh", "vorn"):
        m = tsm.manager(); m.init(dict(%s, lp=name, **{alg + ".algorithm_enable": "true"}))
        print(m.run(), end=" "); m.stop()
""" % quiet()
    assert run_child(code, tmp_path).split() == ["30", "30", "101", "101", "101", "101"]


def test_the_ksat_portfolio_and_proof_settings(tmp_path):
    (tmp_path / "sat.cnf").write_text("p cnf 3 2\n1 -2 0\n2 3 0\n")
    code = """
import glob, os, shutil
import norlet.tesmire as tsm
PCS = %r
for extra in ({"ksat.instance": "4"}, {"ksat.instance": "4", "ksat.one_plus_one_use": "true"},
              {"ksat.instance": "4", "ksat.one_plus_one_use": "true", "input_pcs_file": PCS},
              {"ksat.proof_use": "true"}):
    shutil.rmtree("logs", ignore_errors=True)
    m = tsm.manager()
    m.init({"c": "(no)", "log_console_enable": "false", "log_file_output_level": "debug", "cnf": "sat.cnf",
            "ksat.algorithm_enable": "true", **extra})
    r = m.run(); m.stop()
    lines = open(glob.glob("logs/*.log")[0]).read().splitlines()
    counts = [l.rsplit("= ", 1)[1] for l in lines if "Number of concurrent instances of <KSAT> solver" in l]
    said = [l for l in lines if "roof" in l]
    print(r, counts, len(said), sorted(os.listdir(".")))
""" % str(ROOT / "tests/data/sat/ksat_region.pcs")
    out = run_child(code, tmp_path).splitlines()
    assert out == ["10 ['1'] 0 ['logs', 'sat.cnf']", "10 ['1'] 0 ['logs', 'sat.cnf']",
                   "10 ['4'] 0 ['logs', 'sat.cnf']", "10 ['1'] 0 ['logs', 'sat.cnf']"], out


def test_maxsat_lines_preprocessor_script_oll_and_opb_without_objective(tmp_path):
    (tmp_path / "w.wcnf").write_text("p wcnf 1 2 9\n9 1 0\n3 -1 0\n")
    (tmp_path / "noobj.opb").write_text("* #variable= 2 #constraint= 1\n+1 x1 +1 x2 >= 1 ;\n")
    code = """
import glob, shutil
import norlet.tesmire as tsm
def run(params, logged=False):
    shutil.rmtree("logs", ignore_errors=True)
    p = dict(%s, **{"msat.algorithm_enable": "true"}, **params)
    if logged:
        p.update({"log_file_enable": "true", "log_file_output_level": "debug"})
    m = tsm.manager(); m.init(p); r = m.run()
    opt = m.get_witness_data(tsm.algorithm_type.msat).get_optimum_value() if r == 30 else None
    if params.get("save"):
        m.save_config_file("all.cfg")
    m.stop()
    lines = open(glob.glob("logs/*.log")[0]).read().splitlines() if logged else []
    return r, opt, [l.split("] ", 1)[1] for l in lines if "echniques" in l]
print(run({"cnf": "w.wcnf", "msat.preprocess_use": "true"}, True))
print(run({"cnf": "w.wcnf", "msat.preprocess_use": "true", "msat.preprocess_techniques": "[u]#[uvx]"}, True))
print(run({"cnf": "w.wcnf", "msat.preprocess_use": "true", "msat.preprocess_techniques": "v#[u]"}, True))
for encoding in ("0", "1", "2"):
    print(run({"cnf": "w.wcnf", "msat.msat_algorithm_type": "5", "msat.use_c_solver": "false",
               "msat.cardinality_encoding": encoding})[:2])
print(run({"cnf": "noobj.opb", "msat.wbo_formula_type": "1"})[:2])
""" % quiet()
    out = run_child(code, tmp_path).splitlines()
    assert out == [
        "(30, 3, ['Preprocessor: techniques  = [u]#[uvsrgVGc]'])",
        "(30, 3, ['Preprocessor: techniques  = [u]#[uvx]', 'Invalid techniques: [uvx]'])",
        "(30, 3, ['Preprocessor: techniques  = v#[u]', 'Invalid techniques: v'])",
        "(0, None)", "(30, 3)", "(0, None)", "(30, 0)"], out


def test_linh_answers_102_with_its_incumbent_at_a_time_or_node_limit(tmp_path):
    code = """
import norlet.tesmire as tsm
for limit in ({"linh.mip_max_nodes": "5"}, {"linh.time_limit": "0.5"}):
    m = tsm.manager()
    m.init(dict(%s, lp=%r, **{"linh.algorithm_enable": "true"}, **limit))
    r = m.run(); sol = m.get_lp_solution(tsm.algorithm_type.linh)
    print(r, sol is not None and sol.get_objective_value() >= 30)
    m.stop()
""" % (quiet(), str(ROOT / "tests/data/corpus/mip/stein45.mps"))
    assert run_child(code, tmp_path).split() == ["102", "True", "102", "True"]


def test_ci_run_uses_every_core_unless_jobs_is_set():
    cores = subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()
    for jobs, expected in ((None, cores), ("3", "3")):
        env = {k: v for k, v in os.environ.items() if k not in ("JOBS", "MAKEFLAGS", "MFLAGS", "MAKELEVEL")}
        if jobs:
            env["JOBS"] = jobs
        out = subprocess.run(["make", "-n", "-s", "test-cpp"], cwd=ROOT, capture_output=True, text=True, timeout=60,
                             env=env)
        assert out.returncode == 0 and "-j " + expected + " " in out.stdout, out.stdout + out.stderr
    assert (ROOT / ".ci" / "run").read_text().strip().endswith("exec make test")


def test_a_configuration_file_in_the_folder_can_name_a_scip_library(tmp_path):
    from reader_fuzz import scip_library
    library = scip_library()
    if library is None:
        pytest.skip("the stand-in SCIP library is not built")
    (tmp_path / "tesmire.cfg").write_text("scip.lib_scip_path = %s\nscip.algorithm_enable = true\n" % library)
    code = """
import norlet.tesmire as tsm
for c in (None, "(no)"):
    p = {"log_console_enable": "false", "log_file_enable": "false", "lp": %r, "scip.algorithm_enable": "true"}
    if c:
        p["c"] = c
    m = tsm.manager(); m.init(p); print(m.run(), end=" "); m.stop()
""" % str(ROOT / "tests/data/scip/toy.mps")
    out = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, capture_output=True, text=True, timeout=120,
                         env={**os.environ, "PYTHONPATH": str(ROOT), "SCIP_FIXTURE_SCRIPT": "values=1,0.5"})
    # the library named by the folder's file ran (30); without the file, no library (0)
    assert out.returncode == 0 and out.stdout.split() == ["30", "0"], out.stdout + out.stderr[-2000:]


def test_set_params_answers_and_json_values(tmp_path):
    code = """
import json
import norlet.tesmire as tsm
def values(m):
    m.save_config_file("c.cfg")
    return dict(l.split(" = ", 1) for l in open("c.cfg").read().splitlines() if " = " in l and l[0] != "#")
m = tsm.manager(); m.init(%s)
print(m.set_params({"bogus.x": "1", "cdst.search_time_limit": "7"}), values(m)["cdst.search_time_limit"])
for js in ({"cdst.search_time_limit": 5}, {"cdst.search_time_limit": "5"}, {"cdst.search_time_limit": 5.5},
           {"cdst.algorithm_enable": 1}, {"cdst.algorithm_enable": True}, {"ksat.instance": 4},
           {"ksat.instance": 3, "cdst.search_time_limit": 9}):
    print(m.set_params_from_json(json.dumps(js)), *[values(m)[k] for k in js])
m.stop()
""" % quiet()
    out = run_child(code, tmp_path).splitlines()
    # a False answer applied the other entry; a JSON value not of the parameter's type is not taken, and a call
    # that set another entry still answers True
    assert out == ["False 7", "False 7", "True 5", "True 5.5", "False false", "True true", "True 4", "True 3 5.5"], out


def test_a_bound_by_a_number_changes_the_expression_in_place(tmp_path):
    code = """
import norlet.tesmire as tsm
from castorel import LinearModel
man = tsm.manager(); man.init(%s)
lm = LinearModel(man, "inplace", tsm.algorithm_type.linh)
lm.set_params({"linh.algorithm_enable": "true"})
x = lm.add_var("x", upper_bound=10.0); y = lm.add_var("y", upper_bound=10.0)
e = x + y
a = e >= 2
b = e <= 10
print(a is b, b.get_left_bound(), b.get_right_bound())
lm.add_constraint(b)
lm.minimize(x + y)
print(lm.solve(), lm.get_objective_value())
""" % quiet()
    assert run_child(code, tmp_path).split() == ["True", "2.0", "10.0", "30", "2.0"]
