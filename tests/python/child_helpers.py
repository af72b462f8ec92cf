"""Child Python processes for tests that signal a running engine."""

import contextlib
import os
import queue
import signal
import subprocess
import sys
import threading
import time


def child_env():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return env


def plain_env(root):
    """A child's environment with the system's PATH and the checkout only, and
    where compiled modules go (or that none are written): a child that lost
    these would write them into the checkout."""
    env = {"PYTHONPATH": str(root), "PATH": "/usr/bin:/bin"}
    for name in ("PYTHONPYCACHEPREFIX", "PYTHONDONTWRITEBYTECODE"):
        if name in os.environ:
            env[name] = os.environ[name]
    return env


@contextlib.contextmanager
def python_child(script, args, cwd, stderr=subprocess.DEVNULL, env=None):
    """Runs a script in a child interpreter; yields the child and a queue of its output lines, split into words.

    A child still running at the end is killed."""
    child = subprocess.Popen([sys.executable, str(script), *map(str, args)], cwd=cwd,
                             env=child_env() if env is None else env, stdout=subprocess.PIPE, stderr=stderr,
                             text=True)
    lines = queue.Queue()
    reader = threading.Thread(target=lambda: [lines.put(line.split()) for line in child.stdout], daemon=True)
    reader.start()
    try:
        yield child, lines
    finally:
        if child.poll() is None:
            child.kill()
        child.wait()
        reader.join(timeout=5)
        child.stdout.close()


def interrupt(child, lines, after, timeout):
    """Sends the child SIGINT after `after` seconds; the seconds from then until it printed "interrupted"
    with the time of its monotonic clock."""
    time.sleep(after)
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    word, stamp = lines.get(timeout=timeout)
    assert word == "interrupted"
    return float(stamp) - sent
