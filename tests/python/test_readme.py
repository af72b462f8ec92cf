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
