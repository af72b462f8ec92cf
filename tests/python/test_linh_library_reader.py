"""LINH's library reader road (linh.use_bh_reader false): the engine's reader reads the file first, the
library's reader gets only a model that reader accepted, a model the library cannot hold is refused, and
no file kills or hangs the process or makes the library print."""

import math
import os
import random
import select
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import pytest

import norlet.tesmire as tsm

HERE = Path(__file__).resolve().parent
CHILD = HERE / "linh_reader_child.py"
ROOT = HERE.parents[1]
BENCH = next((p for p in (ROOT.parent / "shared" / "bench", ROOT.parents[1] / "shared" / "bench") if p.is_dir()), None)
LIBRARY = "linh.use_bh_reader=false"


def child_env():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return env


# The children's address space; a sanitizer's shadow memory needs it unlimited.
LIMIT = [] if "libasan" in os.environ.get("LD_PRELOAD", "") else ["prlimit", "--as=4294967296"]


def run_children(files, words=(), per_file=5.0, cwd=None):
    """Runs the files through child processes (address space 4 GiB, per_file seconds a file), one child
    until it dies or hangs, then a new one from the next file. Returns the status of every file that
    ended (None for one that killed or hung its child), the killed files with their signal or exit code,
    the hung files and the bytes the children wrote to their standard output and error."""
    statuses = [None] * len(files)
    killed, hung = [], []
    written = 0
    k = 0
    while k < len(files):
        read_end, write_end = os.pipe()
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            child = subprocess.Popen([*LIMIT, sys.executable, str(CHILD), str(write_end), *words, *files[k:]],
                                     stdout=out, stderr=err, pass_fds=(write_end,), env=child_env(), cwd=cwd)
            os.close(write_end)
            started, deadline, buffer = None, None, b""
            with os.fdopen(read_end, "rb", buffering=0) as report:
                while True:
                    wait = None if deadline is None else max(0.0, deadline - time.monotonic())
                    ready, _, _ = select.select([report], [], [], wait)
                    if not ready:
                        child.kill()
                        hung.append(files[k + started])
                        break
                    chunk = report.read(4096)
                    if not chunk:
                        break
                    buffer += chunk
                    while b"\n" in buffer:
                        line, buffer = buffer.split(b"\n", 1)
                        word = line.split()
                        if word[0] == b"start":
                            started, deadline = int(word[1]), time.monotonic() + per_file
                        else:
                            statuses[k + int(word[1])] = int(word[2])
                            deadline = None
            code = child.wait()
            written += os.fstat(out.fileno()).st_size + os.fstat(err.fileno()).st_size
        ended = started is not None and statuses[k + started] is not None
        if started is None:
            raise AssertionError("child ended before its first file: %d" % code)
        if not ended and (not hung or hung[-1] != files[k + started]):
            killed.append((files[k + started], code))
        k += started + 1
    return statuses, killed, hung, written


# --- refusals --------------------------------------------------------------------------------------------

LONG = "x" * 200
REFUSED = {
    # A column name longer than the library's fields.
    "long_name.mps": ("NAME g\nROWS\n N obj\n L r\nCOLUMNS\n    %s  obj  1  r  1\nRHS\n    rhs r 1\nENDATA\n" % LONG,
                      "it is longer than the library's limit"),
    # A row the library's reader would take for a marker line.
    "marker_row.mps": ("NAME g\nROWS\n N obj\n L 'MARKER'\nCOLUMNS\n    x  obj  1  'MARKER'  1\nRHS\n"
                       "    rhs 'MARKER' 1\nENDATA\n", "it reads as a marker"),
    # Four bytes the engine's LP reader refuses.
    "tiny.lp": ("1 0\n", "Unable to load data in LP storage from file"),
    "empty.lp": ("", "Unable to load data in LP storage from file"),
    "empty.mps": ("", "Unable to load data in LP storage from file"),
}


def log_text(folder):
    logs = Path(folder) / "logs"
    return "".join(p.read_text(errors="replace") for p in logs.iterdir()) if logs.is_dir() else ""


@pytest.mark.timed
def test_files_the_library_cannot_hold_are_refused_with_a_reason(tmp_path):
    files = []
    for name, (text, _) in REFUSED.items():
        (tmp_path / name).write_text(text)
        files.append(str(tmp_path / name))
    statuses, killed, hung, written = run_children(files, ["--log", LIBRARY], cwd=tmp_path)
    assert (killed, hung, written) == ([], [], 0)
    assert statuses == [101] * len(files)
    log = log_text(tmp_path)
    for name, (_, reason) in REFUSED.items():
        assert reason in log, name
    assert "(200 characters)" in log and "(its names have at most 159 characters and no blanks)" in log
    for name in ("long_name.mps", "marker_row.mps"):
        assert "Load LP model from file failed: file <%s>" % (tmp_path / name) in log


# --- the library's reading is the engine's ------------------------------------------------------------

# Column kinds, open sides, ranges, a free row, a negative upper bound, an offset and the sense.
MIXED_MPS = """NAME mixed
OBJSENSE
    MAX
ROWS
 N obj
 L cap
 G low
 E bal
 L rng
 N spare
COLUMNS
    x  obj  1  cap  1
    x  rng  1  spare  3
    MARKER  'MARKER'  'INTORG'
    n  obj  2  cap  1
    n  bal  1
    MARKER  'MARKER'  'INTEND'
    s  obj  3  cap  1
    s  low  1
    f  obj  -1  bal  1
    f  rng  1
    u  obj  1  low  1
    u  rng  -1
RHS
    rhs  obj  -2.5
    rhs  cap  9.5
    rhs  low  1
    rhs  bal  2
    rhs  rng  3
RANGES
    rng  rng  2.9
BOUNDS
 UP bnd x 4
 UP bnd n 5
 SC bnd s 2.5
 LO bnd s 1.5
 MI bnd f
 UP bnd f 6
 UP bnd u -0.5
 LO bnd u -3
ENDATA
"""

# A convex QP with products of two columns, minimised.
QP_MPS = """NAME qp
ROWS
 N obj
 G c
 L d
COLUMNS
    x  obj  -1  c  1
    y  obj  2  c  1
    y  d  1
    z  obj  0.5  d  1
RHS
    rhs  c  1
    rhs  d  4
    rhs  obj  -3
BOUNDS
 FR bnd x
 FR bnd y
 UP bnd z 3
QUADOBJ
    x  x  2
    x  y  1
    y  y  4
    z  z  1
ENDATA
"""

MIP_LP = ("Maximize\n obj: 5 x + 4 y + 3 z\nSubject To\n c1: 6 x + 4 y + z <= 24\n c2: x + 2 y - z >= -6\n"
          " c3: -2 <= x - y <= 3.5\nBounds\n -1 <= z <= 2.5\n y free\nGeneral\n x\nEnd\n")


def solve(path, own_reader, manager=None):
    m = manager or tsm.manager()
    if manager is None:
        m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    m.set_params({"linh.algorithm_enable": "true", "linh.use_bh_reader": own_reader})
    m.set_lp_file(str(path))
    status = m.run()
    solution = m.get_lp_solution(tsm.algorithm_type.linh)
    result = (status, None if solution is None else solution.get_objective_value(),
              None if solution is None else list(solution.get_full_x()))
    if manager is None:
        m.stop()
    return result


@pytest.mark.parametrize("name, text", [("mixed.mps", MIXED_MPS), ("qp.mps", QP_MPS), ("mip.lp", MIP_LP)],
                         ids=["mixed", "qp", "mip"])
def test_library_road_solves_the_model_the_engine_reads(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(text)
    own = solve(path, "true")
    library = solve(path, "false")
    assert own[0] == 30 and library[0] == 30
    assert library[1] == pytest.approx(own[1], rel=1e-9, abs=1e-9)
    assert library[2] == pytest.approx(own[2], rel=1e-7, abs=1e-7)


@pytest.mark.parametrize("pack", ["gz", "bz2"])
def test_library_road_reads_packed_files(tmp_path, monkeypatch, pack):
    # The library road has always taken gzip and bzip2 files: they are
    # unpacked for the engine's reader; a cut stream is refused. The unpacked
    # copies go to a temporary folder of this test's own, which ends empty.
    temporary = tmp_path / "temporary"
    temporary.mkdir()
    monkeypatch.setenv("TMPDIR", str(temporary))
    import bz2
    import gzip
    packer = gzip.compress if pack == "gz" else bz2.compress
    plain = tmp_path / "mixed.mps"
    plain.write_text(MIXED_MPS)
    packed = tmp_path / ("mixed.mps." + pack)
    packed.write_bytes(packer(MIXED_MPS.encode()))
    own = solve(plain, "true")
    library = solve(packed, "false")
    assert own[0] == 30 and library[0] == 30
    assert library[1] == pytest.approx(own[1], rel=1e-9, abs=1e-9)
    cut = tmp_path / ("cut.mps." + pack)
    cut.write_bytes(packed.read_bytes()[:len(packed.read_bytes()) // 2])
    assert solve(cut, "false") == (101, None, None)
    # The engine's own road reads model files by their extension alone.
    assert solve(packed, "true")[0] == 101
    assert list(temporary.iterdir()) == []


def test_library_road_keeps_no_model_of_an_earlier_run(tmp_path):
    first, second = tmp_path / "first.lp", tmp_path / "second.mps"
    first.write_text(MIP_LP)
    second.write_text(QP_MPS)
    m = tsm.manager()
    m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    want = [solve(p, "true")[:2] for p in (first, second)]
    got = [solve(p, "false", m)[:2] for p in (first, second)]
    # A file refused in between leaves no solution behind it.
    (tmp_path / "bad.mps").write_text("")
    assert solve(tmp_path / "bad.mps", "false", m) == (101, None, None)
    assert m.get_lp_storage(tsm.algorithm_type.linh) is None
    got.append(solve(first, "false", m)[:2])
    m.stop()
    assert [g[0] for g in got] == [30, 30, 30]
    for g, w in zip(got, want + want[:1]):
        assert g[1] == pytest.approx(w[1], rel=1e-9)


@pytest.mark.parametrize("name, text", [("mixed.mps", MIXED_MPS), ("qp.mps", QP_MPS)], ids=["max", "qp"])
def test_model_file_of_the_library_road_reads_back_to_the_same_optimum(tmp_path, name, text):
    # The written file keeps the maximising sense and the quadratic objective.
    path, written = tmp_path / name, tmp_path / ("w_" + name)
    path.write_text(text)
    m = tsm.manager()
    m.init({"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"})
    m.set_params({"linh.write_model_file": str(written)})
    want = solve(path, "false", m)
    m.stop()
    assert want[0] == 30 and written.exists()
    again = solve(written, "true")
    assert again[0] == 30 and again[1] == pytest.approx(want[1], rel=1e-9)


# --- mutated files -----------------------------------------------------------------------------------

TOKENS = [b"1e999", b"-1e999", b"nan", b"inf", b"-inf", b"1e308", b"1e-320", b"0", b"-", b"+", b"x" * 300,
          b"\0", b" ", b"\t", b"\n", b"\r\n", b"RHS", b"BOUNDS", b"RANGES", b"MARKER", b"'MARKER'", b"'INTORG'",
          b"'INTEND'", b"OBJSENSE", b"MAX", b"FR", b"MI", b"UP", b"SC", b"BV", b"QUADOBJ", b"ENDATA", b"NAME",
          b"Subject To", b"Bounds", b"General", b"Binary", b"End", b"<=", b">=", b"=", b"[", b"]", b"^2", b":",
          b"*", b"/", b"1 0", b"e", b"free", b"Maximize", b"Minimize"]
SEEDS = {".mps": [MIXED_MPS, QP_MPS, REFUSED["long_name.mps"][0]], ".lp": [MIP_LP]}


def mutate(data, rng):
    b = bytearray(data)
    for _ in range(rng.randint(1, 4)):
        pos = rng.randrange(len(b) + 1)
        op = rng.randrange(7)
        if op == 0 and b:
            b[min(pos, len(b) - 1)] = rng.randrange(256)
        elif op == 1:
            del b[pos:pos + rng.randint(1, 64)]
        elif op in (2, 3):
            b[pos:pos] = rng.choice(TOKENS)
        elif op == 4:
            b[pos:pos] = b[pos:pos + rng.randint(1, 200)]
        elif op == 5:
            del b[pos:]
        else:
            # A word becomes a token.
            end = pos
            while end < len(b) and b[end] not in b" \t\n":
                end += 1
            b[pos:end] = rng.choice(TOKENS)
    return bytes(b)


def seeds(suffix, limit=40000):
    out = [s.encode() for s in SEEDS[suffix]]
    for folder in ([BENCH / "lp", BENCH / "mip"] if BENCH else []) + [ROOT / "tests" / "data" / "scip"]:
        if folder.is_dir():
            out += [p.read_bytes() for p in sorted(folder.iterdir()) if p.suffix == suffix and p.stat().st_size < limit]
    return out


def mutated_files(folder, suffix, count, seed):
    rng = random.Random(seed)
    sources = seeds(suffix)
    files = []
    for k in range(count):
        path = folder / ("m%04d%s" % (k, suffix))
        path.write_bytes(mutate(rng.choice(sources), rng))
        files.append(str(path))
    return files


@pytest.mark.timed
@pytest.mark.parametrize("suffix", [".mps", ".lp"])
def test_mutated_files_never_kill_hang_or_print(tmp_path, suffix):
    count = int(os.environ.get("TESMIRE_READER_MUTANTS", "100"))
    files = mutated_files(tmp_path, suffix, count, seed=7 if suffix == ".mps" else 11)
    statuses, killed, hung, written = run_children(files, [LIBRARY, "linh.time_limit=1"])
    assert killed == [] and hung == [], (killed, hung)
    assert written == 0
    assert all(s is not None for s in statuses)


# linh.write_model_file on either writer road: the file takes the form its
# name says (the library writes MPS only), and both readers read it back to
# the optimum it was written with.
WRITTEN_MODELS = [
    (dict(cost=[7, 2], rows=[], lower=[1, -3], upper=[1, 3], integer=(0, 1), maximize=True), 13.0),
    (dict(cost=[2, 1], rows=[({0: 1, 1: -1}, -math.inf, math.inf), ({0: -1, 1: 1}, -math.inf, math.inf),
                             ({0: 1, 1: 1}, -math.inf, 6)], lower=[2, 1], upper=[4, 3], maximize=True), 10.0),
]


@pytest.mark.parametrize("name", ["model.lp", "model.LP", "model.mps"])
@pytest.mark.parametrize("writer", ["true", "false"])
def test_a_written_model_file_reads_back_on_both_readers(tmp_path, monkeypatch, name, writer):
    from test_linh_solve import store_of

    monkeypatch.chdir(tmp_path)
    quiet = {"c": "(no)", "log_console_enable": "false", "log_file_enable": "false"}
    got, want = [], []
    for number, (args, objective) in enumerate(WRITTEN_MODELS):
        path = str(tmp_path / ("%d_" % number + name))
        m = tsm.manager()
        assert m.init(quiet)
        assert m.set_params({"linh.algorithm_enable": "true", "linh.write_model_file": path, "linh.use_bh_reader": writer})
        m.set_input_lp_storage(store_of(**args))
        assert m.run() == 30
        m.stop()
        for reader in ("true", "false"):
            back = tsm.manager()
            assert back.init(dict(quiet, lp=path, **{"linh.algorithm_enable": "true", "linh.use_bh_reader": reader}))
            status = back.run()
            sol = back.get_lp_solution(tsm.algorithm_type.linh)
            back.stop()
            got.append((number, reader, status, sol.get_objective_value() if sol is not None else None))
            want.append((number, reader, 30, pytest.approx(objective)))
    assert got == want
