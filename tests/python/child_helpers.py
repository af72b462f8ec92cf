"""Child Python processes for tests that signal a running engine."""

import contextlib
import os
import queue
import subprocess
import sys
import threading


def child_env():
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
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
