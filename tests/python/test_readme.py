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
