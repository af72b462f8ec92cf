import os

import pytest


@pytest.fixture(autouse=True)
def _work_in_tmp(tmp_path, monkeypatch):
    """Every test runs in a temporary working folder."""
    monkeypatch.chdir(tmp_path)
    yield
