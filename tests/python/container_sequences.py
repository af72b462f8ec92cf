"""Random call sequences on the container classes of the engine module (dense and sparse vectors and matrices, the
typed vectors, the n-dimensional arrays, the LP store, model and solution, the clause stores), each sequence run
in a child process under an address-space limit and a wall-clock limit.

A sequence keeps a few objects of every class and calls their methods, as their signatures give them, with edge
values: ints at 0, small, 2^31, 2^32, 2^63, 2^64 - 1 and -1; floats at 0, tiny, huge, inf and NaN; None; lists
and numpy arrays of several dtypes, empty and non-contiguous; objects of the other classes. Every result is read
(its repr), and every object's text now and then; after each call on a small sparse matrix its rows are read
against its columns. A call may raise; the child must end by itself, without a signal, within the limit.

Run as a script, this module is the child: `container_sequences.py SEED CALLS LOG SUMMARY [CLASSES] [tight]` runs
one sequence (calling the methods of CLASSES only, when given), writes each call to LOG before making it, with the
object's address (the last line names the call a crash ended in), and, at the end, a JSON summary to SUMMARY.

With `tight`, the child first makes a few large objects (typed vectors of millions of items, dense vectors, arrays
and plain lists to convert), then takes nearly all of its address space and keeps only a slack of a few hundred
KiB to a few MiB, which it changes every few calls: conversions of the large lists, iterations over the large
objects and their copies then fail to allocate at every stage, and each failure must be a MemoryError (or any
exception), never a signal.
"""

import json
import math
import os
import random
import re
import subprocess
import sys
import time

ADDRESS_SPACE = 3 * 1024 ** 3 // 2
HERE = os.path.dirname(os.path.abspath(__file__))

CLASSES = ("vec_double vec_float mat_double mat_float sp_vec_double sp_vec_float sp_mat_double sp_mat_float "
           "sp_cell_double sp_mcell_double mat_cell_double double_vector float_vector int_vector s64_vector "
           "s8_vector u32_vector u64_vector u8_vector mdn_shape mdn_array_double mdn_array_float mdn_array_int "
           "mdn_array_s8 lp_storage lp_model lp_solution lp_solution_info row_info column_info linear_expression "
           "quad_expression cnf_storage wcnf_storage soft_clause").split()
# Methods that write files or statistics beside the run.
SKIPPED = re.compile(r"^save_|_to_file$")

INTS = [0, 1, 2, 3, 5, 7, 16, 100, 1000, 2 ** 31 - 1, 2 ** 31, 2 ** 32, 2 ** 40, 2 ** 62, 2 ** 63 - 1, 2 ** 63,
        2 ** 64 - 1, -1]
INT_WEIGHTS = [8, 8, 6, 6, 4, 3, 2, 2, 1] + [1] * 9
FLOATS = [0.0, -0.0, 1.0, -1.0, 2.5, 3.0, 1e-300, 1e-16, 1e-7, 2.0 ** 53, 1e308, math.inf, -math.inf, math.nan]
STRS = ["", "x", "a b", "n\0ul", "\u00e9\u4e2d", "x" * 300, "1"]
DTYPES = ["float64", "float32", "int64", "int32", "int8", "uint8", "uint64", "bool", "complex128", "object"]

_SIG = re.compile(r"^(?:\d+\. )?(\w+)\((.*)\) -> (.*)$")


def _split_args(text):
    out, depth, cur = [], 0, ""
    for ch in text:
        if ch in "[(":
            depth += 1
        elif ch in "])":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
        else:
            cur += ch
    if cur.strip():
        out.append(cur.strip())
    types = []
    for a in out:
        a = a.split(" = ", 1)[0]
        types.append(a.split(":", 1)[1].strip() if ":" in a else "object")
    return types


def signatures(cls, name):
    """Argument types of each overload of a method (self left out)."""
    doc = getattr(getattr(cls, name, None), "__doc__", "") or ""
    out = []
    for line in doc.splitlines():
        m = _SIG.match(line.strip())
        if m and m.group(1) == name:
            out.append(_split_args(m.group(2))[1:])
    return out


def surface(tsm):
    """{class name: (constructor overloads, [(method, overloads)])}."""
    out = {}
    for c in CLASSES:
        cls = getattr(tsm, c, None)
        if cls is None:
            continue
        methods = []
        for name in sorted(vars(cls)):
            if name.startswith("__") and name not in ("__getitem__", "__setitem__", "__len__", "__add__", "__sub__",
                                                      "__mul__", "__eq__", "__str__", "__iter__", "__contains__"):
                continue
            if SKIPPED.search(name):
                continue
            sigs = signatures(cls, name)
            if sigs:
                methods.append((name, sigs))
        out[c] = (signatures(cls, "__init__"), methods)
    return out


class Sequence:
    def __init__(self, tsm, seed, focus=None):
        import numpy
        self.np = numpy
        self.tsm = tsm
        self.rng = random.Random(seed)
        self.surface = surface(tsm)
        # The classes whose methods are called; the others give arguments only.
        self.focus = [c for c in (focus or self.surface) if c in self.surface and self.surface[c][1]]
        self.pool = {c: [] for c in self.surface}
        self.stats = {"calls": 0, "raised": 0, "by_type": {}, "unclear": {}, "slowest": [0.0, ""],
                      "inconsistent": []}

    # ----------------------------------------------------------------------- values

    def number_array(self):
        np, rng = self.np, self.rng
        n = rng.choice([0, 1, 2, 3, 5, 8])
        dt = rng.choice(DTYPES)
        base = np.array([rng.choice(FLOATS[:10] + [1.0, 2.0, 3.0]) for _ in range(2 * n)])
        if dt == "object":
            a = np.array([rng.choice([1, 2.5, None, "x"]) for _ in range(2 * n)], dtype=object)
        else:
            with np.errstate(all="ignore"):
                a = base.astype(dt)
        pick = rng.random()
        if pick < 0.3:
            a = a[::2]  # not contiguous
        elif pick < 0.4 and a.size and a.size % 2 == 0:
            a = a.reshape(2, -1)
        elif pick < 0.45:
            a = np.array(rng.choice(FLOATS))  # 0-d
        else:
            a = a[:n]
        return a

    def value(self, kind):
        rng, tsm = self.rng, self.tsm
        if rng.random() < 0.03:
            return None
        if kind == "int":
            return rng.choices(INTS, INT_WEIGHTS)[0]
        if kind == "float":
            return rng.choice(FLOATS) if rng.random() < 0.7 else rng.choice(INTS[:9])
        if kind == "bool":
            return rng.random() < 0.5
        if kind == "str":
            return rng.choice(STRS)
        if kind.startswith(("List[", "list[", "collections.abc.Sequence[")):
            inner = "float" if "float" in kind else "int"
            if rng.random() < 0.2:
                return self.number_array()
            return [self.value(inner) if rng.random() < 0.3 else rng.choice([0, 1, 2, -1, 3])
                    for _ in range(rng.choice([0, 1, 2, 3, 5]))]
        if kind.startswith("norlet.tesmire."):
            name = kind.rsplit(".", 1)[1]
            cls = getattr(tsm, name, None)
            if cls is not None and hasattr(cls, "__members__"):
                return rng.choice(list(cls.__members__.values()))
            if name in self.pool:
                obj = self.pick(name)
                if obj is not None:
                    return obj
            return None
        # object, buffers and the rest
        return rng.choice([None, 0, 1, 2.5, "x", [], [1, 2], [1.0, -1.0, 0.0], self.number_array()])

    # ----------------------------------------------------------------------- objects

    def create(self, c):
        inits = self.surface[c][0]
        if not inits:
            return None
        args = [self.value(k) for k in self.rng.choice(inits)]
        obj = self.call(lambda: getattr(self.tsm, c)(*args), c, "__init__", args)
        self.log.write(f"  = @{id(obj):x}\n")
        return obj

    def pick(self, c):
        objs = self.pool[c]
        if len(objs) < 3 or self.rng.random() < 0.04:
            obj = self.create(c)
            if obj is not None:
                if len(objs) >= 4:
                    objs[self.rng.randrange(len(objs))] = obj
                else:
                    objs.append(obj)
        return self.rng.choice(objs) if objs else None

    # ----------------------------------------------------------------------- calls

    def call(self, f, cname, method, args):
        self.log.write(f"{cname}.{method}{tuple(args)!r:.300}\n")
        self.log.flush()
        self.stats["calls"] += 1
        start = time.monotonic()
        try:
            result = f()
            repr(result)
            if isinstance(result, (list, tuple)):
                for x in result[:50]:
                    repr(x)
            return result
        except Exception as e:  # every refusal is an answer; the child must only go on
            self.stats["raised"] += 1
            t = type(e).__name__
            self.stats["by_type"][t] = self.stats["by_type"].get(t, 0) + 1
            text = str(e)
            if (t == "RuntimeError" or re.search(r"vector::|_M_|std::|Unable to cast|max_size\(\)|^vector too long$",
                                                 text)):
                key = f"{cname.split('@')[0]}.{method}: {t}: {text[:80]}"
                self.stats["unclear"][key] = self.stats["unclear"].get(key, 0) + 1
            return None
        finally:
            spent = time.monotonic() - start
            if spent > self.stats["slowest"][0]:
                self.stats["slowest"] = [spent, f"{cname}.{method}{tuple(args)!r:.200}"]

    def check_rows(self, m, cname, method, args):
        """Every row read gives what the columns hold (small matrices only)."""
        rows, cols = m.get_rows(), m.get_cols()
        if rows * cols > 2500:
            return
        want = [[0.0] * cols for _ in range(rows)]
        bad = None
        for c in range(cols):
            for cell in m.get_block(c):
                if cell.row >= rows:
                    bad = f"cell ({cell.row}, {c}) past {rows} rows"
                else:
                    want[cell.row][c] = cell.value
        v = getattr(self.tsm, "vec_" + cname.rsplit("_", 1)[1])()
        for r in range(rows if bad is None else 0):
            got = list(v) if m.get_row_data(r, v) else None
            if got is None or any(not (a == b or (a != a and b != b)) for a, b in zip(got, want[r])):
                bad = f"row {r} reads {got}, the columns hold {want[r]}"
                break
        if bad and len(self.stats["inconsistent"]) < 20:
            self.stats["inconsistent"].append(f"after {cname}.{method}{tuple(args)!r:.150}: {bad}")

    def run(self, count, log, tight=None):
        self.log = log
        names = self.focus
        while self.stats["calls"] < count:
            if tight is None:
                self.step(names)
                continue
            try:
                tight.vary(self.rng)
                if self.rng.random() < 0.3:
                    tight.large_call(self)
                else:
                    self.step(names)
            except MemoryError:  # the harness's own allocations fail as well
                self.stats["calls"] += 1
        return self.stats

    def step(self, names):
        """One call on an object of a class of names (a new object when the pool asks for one)."""
        c = self.rng.choice(names)
        obj = self.pick(c)
        if obj is None:
            return
        methods = self.surface[c][1]
        if self.rng.random() < 0.05:
            self.call(lambda: str(obj), f"{c}@{id(obj):x}", "__str__", [])
            return
        name, sigs = self.rng.choice(methods)
        args = [self.value(k) for k in self.rng.choice(sigs)]
        self.call(lambda: getattr(obj, name)(*args), f"{c}@{id(obj):x}", name, args)
        if c.startswith("sp_mat_"):
            self.check_rows(obj, c, name, args)


class TightMemory:
    """Large objects made first, then the address space held but for a slack that changes every few calls."""

    # The classes whose calls are made in tight runs: the arrays, vectors, matrices and stores whose conversions
    # and iterators the bindings make, and the LP classes built on them.
    FOCUS = ("vec_double vec_float mat_double mat_float sp_vec_double sp_vec_float sp_mat_double sp_mat_float "
             "double_vector float_vector int_vector s64_vector s8_vector u32_vector u64_vector u8_vector mdn_shape "
             "mdn_array_double mdn_array_float mdn_array_int mdn_array_s8 lp_storage lp_model lp_solution "
             "lp_solution_info row_info column_info linear_expression quad_expression cnf_storage "
             "wcnf_storage").split()

    SLACKS = [0, 64 << 10, 256 << 10, 1 << 20, 4 << 20]

    def __init__(self, tsm):
        import numpy
        n = 4_000_000
        self.items = list(range(n))
        self.floats = [0.5] * (n // 4)
        self.objects = {"int_vector": tsm.int_vector(n, 7), "u64_vector": tsm.u64_vector(n // 2, 3),
                        "double_vector": tsm.double_vector(n // 2, 1.5), "vec_double": tsm.vec_double(n // 2, 2.0),
                        "mdn_array_int": tsm.mdn_array_int(tsm.mdn_shape(1000, 1000)),
                        "mat_float": tsm.mat_float(1000, 1000, 1.0)}
        self.ndarray = numpy.ones(n // 4)
        self.tsm = tsm
        import ctypes
        self.libc = ctypes.CDLL(None)
        self.libc.malloc.restype = ctypes.c_void_p
        self.libc.free.argtypes = [ctypes.c_void_p]
        self.kept = (ctypes.c_void_p * 4000)()
        # anonymous maps take address space without touching pages
        self.chunks = []
        self.spare = []
        for size in (1 << 28, 1 << 26, 1 << 24, 1 << 22, 1 << 20, 1 << 16):
            while True:
                try:
                    self.chunks.append(self.mapping(size))
                except (MemoryError, OSError):
                    break
        # spare chunks of 64 KiB give the slack back and take it again
        while self.chunks and len(self.spare) < 64 and len(self.chunks[-1]) == 64 << 10:
            self.spare.append(self.chunks.pop())
        self.free = []
        self.give(self.SLACKS[0])

    def vary(self, rng):
        if rng.random() < 0.1:
            self.give(rng.choice(self.SLACKS))

    def give(self, slack):
        """Leaves about slack bytes of address space free."""
        want = slack // (64 << 10)
        while len(self.free) < want and self.spare:
            self.spare.pop()
            self.free.append(None)
        while len(self.free) > want:
            try:
                self.spare.append(self.mapping(64 << 10))
            except (MemoryError, OSError):
                break
            self.free.pop()

    def starve(self):
        """Takes the C heap's free blocks too, all but scattered ones of 32 bytes: the next small allocations
        succeed, any larger one fails."""
        libc, kept = self.libc, self.kept
        for size in (1 << 16, 1 << 12, 256):
            while libc.malloc(size):
                pass
        n = 0
        while n < len(kept) and (p := libc.malloc(24)):
            kept[n] = p
            n += 1
        while libc.malloc(24):
            pass
        for i in range(0, n, 2):
            libc.free(kept[i])

    @staticmethod
    def mapping(size):
        import mmap
        return mmap.mmap(-1, size)

    def large_call(self, seq):
        tsm, o, rng = self.tsm, self.objects, seq.rng
        calls = [("list", "int_vector", lambda: list(o["int_vector"])),
                 ("list", "u64_vector", lambda: list(o["u64_vector"])),
                 ("list", "double_vector", lambda: list(o["double_vector"])),
                 ("list", "vec_double", lambda: list(o["vec_double"])),
                 ("sum", "vec_double", lambda: sum(o["vec_double"])),
                 ("get_ndarray", "vec_double", lambda: o["vec_double"].get_ndarray()),
                 ("get_ndarray", "mdn_array_int", lambda: o["mdn_array_int"].get_ndarray()),
                 ("get_data", "mdn_array_int", lambda: o["mdn_array_int"].get_data()),
                 ("get_ndarray", "mat_float", lambda: o["mat_float"].get_ndarray()),
                 ("__init__", "int_vector", lambda: tsm.int_vector(self.items)),
                 ("assign_from", "double_vector", lambda: o["double_vector"].assign_from(self.floats)),
                 ("set_data", "vec_double", lambda: tsm.vec_double().set_data(self.floats)),
                 ("set_data", "vec_double", lambda: tsm.vec_double().set_data(self.ndarray)),
                 ("__init__", "int_vector", lambda: tsm.int_vector(iter(self.items[:100000]))),
                 ("to_string", "int_vector", lambda: o["int_vector"].to_string(",")),
                 ("__eq__", "int_vector", lambda: o["int_vector"] == tsm.int_vector(self.items)),
                 ("add_clause", "cnf_storage", lambda: tsm.cnf_storage().add_clause(self.items[1:])),
                 ("get_input_lits", "cnf_storage", lambda: self.store().get_input_lits())]
        method, cname, f = rng.choice(calls)
        seq.call(f, cname + "@large", method, [])

    def store(self):
        s = getattr(self, "_store", None)
        if s is None:
            s = self._store = self.tsm.cnf_storage()
            s.add_clause(self.items[1:1000000])
        return s

    def release(self):
        self.chunks.clear()
        self.spare.clear()
        self.objects.clear()


# --------------------------------------------------------------------------- the parent side


def run_child(seed, calls, folder, wall, env=None, focus=None, tight=False):
    """One sequence in a child: (how it ended, summary or None, last call line). How it ended: "ok", "signal N",
    "timeout" or "exit N". tight: the child runs with its memory nearly all taken (see the module's text)."""
    log = os.path.join(folder, f"calls_{seed}.log")
    summary = os.path.join(folder, f"summary_{seed}.json")
    child_env = dict(os.environ if env is None else env)
    child_env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    try:
        p = subprocess.run([sys.executable, os.path.abspath(__file__), str(seed), str(calls), log, summary,
                            ",".join(focus or ())] + (["tight"] if tight else []),
                           cwd=folder, env=child_env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=wall)
        end = "ok" if p.returncode == 0 else (f"signal {-p.returncode}" if p.returncode < 0 else
                                              f"exit {p.returncode}")
    except subprocess.TimeoutExpired:
        end = "timeout"
    last = ""
    if os.path.exists(log):
        with open(log, "rb") as f:
            f.seek(max(0, os.path.getsize(log) - 400))
            tail = f.read().decode("utf-8", "replace").splitlines()
            last = tail[-1] if tail else ""
    data = None
    if os.path.exists(summary):
        with open(summary) as f:
            data = json.load(f)
    if end == "ok":
        for path in (log, summary):
            if os.path.exists(path):
                os.remove(path)
    return end, data, last


def _child_main(seed, calls, log_path, summary_path, focus, tight=False):
    import faulthandler
    import resource
    # A sanitizer's shadow memory needs the address space unlimited.
    if "libasan" not in os.environ.get("LD_PRELOAD", ""):
        resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))
    fault = open(log_path + ".fault", "w")
    faulthandler.enable(fault)
    import norlet.tesmire as tsm
    with open(log_path, "w", encoding="utf-8", errors="replace") as log:
        seq = Sequence(tsm, seed, focus)
        memory = TightMemory(tsm) if tight else None
        stats = seq.run(calls, log, memory)
        if memory is not None:
            memory.release()
    with open(summary_path, "w") as f:
        json.dump(stats, f)
    fault.close()
    os.remove(log_path + ".fault")


if __name__ == "__main__":
    _child_main(int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4],
                [c for c in (sys.argv[5] if len(sys.argv) > 5 else "").split(",") if c],
                len(sys.argv) > 6 and sys.argv[6] == "tight")
