import gc
import os
import shutil
import tempfile

import pytest


@pytest.hookimpl(tryfirst=True)
def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "timed: the test bounds its own wall time (a time limit, a Ctrl-C answer, a speed ratio); "
        "`make test` runs these after the others, in one process per eight cores")
    # A run given no --basetemp keeps its temporary folders in a folder of its
    # own under TMPDIR, removed at its end, instead of pytest's folders kept in
    # TMPDIR/pytest-of-<user>; xdist workers are handed folders inside it.
    if config.option.basetemp is None and not hasattr(config, "workerinput"):
        config.stash[_OWN_BASETEMP] = tempfile.mkdtemp(prefix="tesmire-pytest-")
        config.option.basetemp = os.path.join(config.stash[_OWN_BASETEMP], "run")


def pytest_unconfigure(config):
    own = config.stash.get(_OWN_BASETEMP, None)
    if own:
        shutil.rmtree(own, ignore_errors=True)


_OWN_BASETEMP = pytest.StashKey[str]()


def _module_setup(item):
    """Whether the item uses a fixture made once per module or class."""
    info = getattr(item, "_fixtureinfo", None)
    return bool(info) and any(d.scope in ("module", "class", "package")
                              for defs in info.name2fixturedefs.values() for d in defs)


@pytest.hookimpl(trylast=True)
def pytest_collection_modifyitems(config, items):
    # The files take turns, so that the long cases of one file go to
    # different worker processes instead of queueing in one (the workers are
    # handed runs of neighbouring items). A file whose tests share a fixture
    # per module keeps them together, so that one worker builds it.
    by_file = {}
    for item in items:
        by_file.setdefault(item.fspath, []).append(item)
    queues = [[v] if any(_module_setup(i) for i in v) else [[i] for i in v] for v in by_file.values()]
    turns = []
    for k in range(max((len(q) for q in queues), default=0)):
        for q in queues:
            if k < len(q):
                turns += q[k]
    items[:] = turns


def pytest_collection_finish(session):
    # The collected modules and items live to the end of the session: a
    # full collection (the tests call gc.collect after each engine run)
    # need not walk them every time.
    gc.freeze()


@pytest.fixture(autouse=True)
def _work_in_tmp(tmp_path, monkeypatch):
    """Every test runs in a temporary working folder."""
    monkeypatch.chdir(tmp_path)
    yield
    # A manager the test left in a reference cycle writes its log when it
    # goes: in this folder, not in the next test's.
    gc.collect()
