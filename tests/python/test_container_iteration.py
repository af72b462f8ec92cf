"""Every container class of the engine module iterates to its end: list() of
each, built with a few items, in a child under a wall-clock bound, gives its
items and ends (a class whose __getitem__ never raises IndexError would make
Python's iteration spin for ever)."""

import inspect
import json
import subprocess
import sys

import norlet.tesmire as tsm

# class name: (code building an object o with a few items, the items list(o) gives; None: as many as len(o))
BUILT = {
    "vec_double": ("tsm.vec_double(3, 1.5)", [1.5, 1.5, 1.5]),
    "vec_float": ("tsm.vec_float(2, 0.5)", [0.5, 0.5]),
    "double_vector": ("tsm.double_vector([1.0, -2.0])", [1.0, -2.0]),
    "float_vector": ("tsm.float_vector([1.0, -2.0])", [1.0, -2.0]),
    "int_vector": ("tsm.int_vector([1, -2])", [1, -2]),
    "s64_vector": ("tsm.s64_vector([1, -2])", [1, -2]),
    "s8_vector": ("tsm.s8_vector([1, -2])", [1, -2]),
    "u32_vector": ("tsm.u32_vector([1, 2])", [1, 2]),
    "u64_vector": ("tsm.u64_vector([1, 2])", [1, 2]),
    "u8_vector": ("tsm.u8_vector([1, 2])", [1, 2]),
    "name_string": ("tsm.name_string('ab')", ["a", "b"]),
    "num_string": ("tsm.num_string('12')", ["1", "2"]),
    "static_string": ("tsm.static_string('ab')", ["a", "b"]),
    "us_string": ("tsm.us_string('ab')", ["a", "b"]),
    "sp_vec_double": ("tsm.sp_vec_double(); o.set_full_size(4); o.set_cell(1, 2.5, False)", [0.0, 2.5, 0.0, 0.0]),
    "sp_vec_float": ("tsm.sp_vec_float(); o.set_full_size(3); o.set_cell(2, -1.0, False)", [0.0, 0.0, -1.0]),
    "bxpr.Array": ("tsm.bxpr.Array([tsm.bxpr.Context().get_var('a'), tsm.bxpr.Context().get_var('b')])", None),
}
# containers handed out by other objects
HANDED_OUT = {
    "linear_expression.get_linear_coefficients()": (
        "tsm.linear_expression(); o.set_var_count(3); o.set_var(1, 2.0); o = o.get_linear_coefficients()",
        [0.0, 2.0, 0.0]),
    "an empty sp_vec_double": ("tsm.sp_vec_double()", []),
}


def iterable_classes():
    """Qualified names of the module's classes that Python can iterate."""
    out = []
    for prefix, module in (("", tsm), ("bxpr.", tsm.bxpr), ("pbct.", tsm.pbct)):
        for name, cls in vars(module).items():
            if inspect.isclass(cls) and (hasattr(cls, "__iter__") or hasattr(cls, "__getitem__")):
                out.append(prefix + name)
    return sorted(out)


CHILD = """
import json, sys
import norlet.tesmire as tsm
for name, code, want in json.loads(sys.argv[1]):
    print("start " + name, flush=True)
    head, _, rest = code.partition("; ")
    o = eval(head)
    if rest:
        exec(rest)
    got = list(o)
    print("done " + json.dumps([name, len(got), len(o), got if want is not None else None]), flush=True)
"""


def test_every_container_lists_its_items_and_ends():
    classes = iterable_classes()
    assert set(classes) <= set(BUILT), "iterable classes without a case: %s" % sorted(set(classes) - set(BUILT))
    assert {"sp_vec_double", "vec_double", "bxpr.Array"} <= set(classes)
    jobs = [(name, code, want) for name, (code, want) in {**BUILT, **HANDED_OUT}.items()]
    try:
        p = subprocess.run([sys.executable, "-c", CHILD, json.dumps(jobs)], capture_output=True, text=True,
                           timeout=20)
        out, err, rc = p.stdout, p.stderr, p.returncode
    except subprocess.TimeoutExpired as e:
        out, err, rc = (e.stdout or b"").decode(), (e.stderr or b"").decode(), None
    started = [line[6:] for line in out.splitlines() if line.startswith("start ")]
    done = {r[0]: r[1:] for r in (json.loads(line[5:]) for line in out.splitlines() if line.startswith("done "))}
    assert rc == 0, "list() of %s did not end (rc %s): %s" % (started[-1] if started else "?", rc, err[-500:])
    for name, code, want in jobs:
        count, length, items = done[name]
        assert count == length, (name, count, length)
        if want is not None:
            assert items == want, name
