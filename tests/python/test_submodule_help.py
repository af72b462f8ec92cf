"""Every function, method and constructor of the bxpr and pbct submodules
explains itself: its arguments have names (no arg0, arg1 ...) and each form
has a one-line description, while arguments are still passed by position."""
import re

import pytest

import norlet.tesmire.bxpr as bx
import norlet.tesmire.pbct as pb


def callables(module):
    """(qualified name, object) of the module's functions and of the methods
    its classes define themselves; the enumerations are the binding layer's."""
    for name, value in vars(module).items():
        if name.startswith("_") or isinstance(value, str):
            continue
        if isinstance(value, type):
            if "__members__" in vars(value):
                continue
            for member, item in vars(value).items():
                if isinstance(item, staticmethod):
                    item = item.__func__
                if callable(item) and hasattr(item, "__doc__") and type(item).__name__ in (
                        "instancemethod", "builtin_function_or_method"):
                    yield "%s.%s" % (name, member), item
        elif callable(value):
            yield name, value


def forms(doc):
    """(signature, description) of each form in a help text."""
    if "Overloaded function." in doc:
        parts = re.split(r"^\d+\. ", doc.split("Overloaded function.", 1)[1], flags=re.M)[1:]
    else:
        parts = [doc]
    out = []
    for part in parts:
        signature, _, description = part.strip().partition("\n")
        out.append((signature, description.strip()))
    return out


CALLABLES = [(m.__name__.rsplit(".", 1)[1] + "." + n, f) for m in (bx, pb) for n, f in callables(m)]


def test_every_submodule_has_its_callables():
    names = {n for n, _ in CALLABLES}
    assert len(CALLABLES) > 300
    for needed in ("bxpr.sat_iter.__init__", "bxpr.sat_iter.next", "bxpr.or_", "bxpr.BaseExpr.tseytin",
                   "pbct.pb2cnf.encode_leq", "pbct.PBConstraint.__init__", "pbct.AuxVarManager.get_variable"):
        assert needed in names, needed


@pytest.mark.parametrize("name, fn", CALLABLES, ids=[n for n, _ in CALLABLES])
def test_arguments_have_names_and_every_form_a_description(name, fn):
    for signature, description in forms(fn.__doc__ or ""):
        assert not re.search(r"\barg\d+\b", signature), signature
        assert description and "\n" not in description, (signature, description)
        if re.search(r"\(self[^,)]*, |\((?!self)[a-z_]", signature):
            assert signature.rstrip().split(") ->")[0].endswith("/"), signature


@pytest.mark.parametrize("call", [
    lambda: pb.pb2cnf().encode_leq(weights=[1], literals=[1], leq=1, formula=[], first_aux_var=2),
    lambda: bx.Context().get_var(name="a"),
    lambda: bx.ite(s=bx.zero(), d1=bx.one(), d0=bx.zero()),
    lambda: bx.sat_iter(expr=bx.one()),
])
def test_named_arguments_are_still_positional(call):
    with pytest.raises(TypeError):
        call()


def test_the_help_states_the_bound_order_and_the_results():
    assert "geq <= sum(literals) <= leq (the upper bound comes first)" in pb.PBConstraint.__init__.__doc__
    assert "encode_both(self: norlet.tesmire.pbct.pb2cnf, weights:" in pb.pb2cnf.encode_both.__doc__
    leq = pb.pb2cnf.encode_leq.__doc__
    assert "appends the clauses to the list formula and returns the last auxiliary variable used" in leq
    assert "while they differ from it" in bx.sat_iter.__init__.__doc__
    assert "returns the same iterator" in bx.sat_iter.next.__doc__
