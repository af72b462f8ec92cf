"""`linh.threads` on LINH's single road: more threads run the library's
deterministic parallel search (the same search on every run), and a small
model keeps the one-thread search that solves it fastest."""
import pathlib
import re

import pytest

import norlet.tesmire as tsm

from corpus import NO_CORPUS, corpus_file


def search(tmp_path, rel, threads):
    """Status, objective, the library's closing line of the search and its thread lines."""
    path = corpus_file(rel)
    if path is None:
        pytest.skip(NO_CORPUS)
    m = tsm.manager()
    assert m.init({"lp": str(path), "log_console_enable": "false", "log_file_enable": "true"})
    assert m.set_params({"linh.algorithm_enable": "true", "linh.threads": str(threads), "linh.time_limit": "120"})
    status = m.run()
    sol = m.get_lp_solution(tsm.algorithm_type.linh)
    objective = sol.get_objective_value() if sol is not None else None
    m.stop()
    text = "".join(p.read_text() for p in sorted(pathlib.Path("logs").glob("*.log")))
    for p in pathlib.Path("logs").glob("*.log"):
        p.unlink()
    done = re.findall(r"Cbc0001I Search completed - best objective \S+, took (\d+ iterations and \d+ nodes)", text)
    return status, objective, done, text.count("Cbc0030I Thread")


def test_more_threads_search_the_same_way_on_every_run(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    runs = [search(tmp_path, "mip/fixnet6.mps", 4) for _ in range(2)]
    for status, objective, done, thread_lines in runs:
        assert status == 30 and objective == pytest.approx(3983, abs=1e-6)
        assert len(done) == 1 and thread_lines == 4, "the parallel search ran"
    assert runs[0][2] == runs[1][2], "the same iterations and nodes"


def test_a_small_model_keeps_the_one_thread_search(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    one = search(tmp_path, "mip/bell5.mps", 1)
    four = search(tmp_path, "mip/bell5.mps", 4)
    for status, objective, done, thread_lines in (one, four):
        assert status == 30 and objective == pytest.approx(8966406.49152, rel=1e-9)
        assert len(done) == 1 and thread_lines == 0
    assert four[2] == one[2]
