import gc
import os

import pytest


def pytest_configure(config):
    config.addinivalue_line(
        "markers",
        "timed: the test bounds its own wall time (a time limit, a Ctrl-C answer, a speed ratio); "
        "`make test` runs these one at a time, after the others have run in parallel")


@pytest.hookimpl(trylast=True)
def pytest_collection_modifyitems(config, items):
    # When only timed tests run (in a few processes), the files take turns:
    # the long waits of one file's cases then go to different processes
    # instead of queueing in one.
    if not items or not all(item.get_closest_marker("timed") for item in items):
        return
    by_file = {}
    for item in items:
        by_file.setdefault(item.fspath, []).append(item)
    turns = []
    for k in range(max(len(v) for v in by_file.values())):
        turns += [v[k] for v in by_file.values() if k < len(v)]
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
