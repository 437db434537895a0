import os
import sys

# The build folder's module, or with QUANDOR_PYTHON_PATH unset the installed one.
if os.environ.get("QUANDOR_PYTHON_PATH"):
    sys.path.insert(0, os.environ["QUANDOR_PYTHON_PATH"])

import pytest  # noqa: E402

import quandor  # noqa: E402


@pytest.fixture
def sim():
    """Opens the simulator with options; every adapter opened is closed after the test."""
    opened = []

    def open_sim(options=""):
        adapter = quandor.open(simulate=options)
        opened.append(adapter)
        return adapter

    yield open_sim
    for adapter in opened:
        try:
            adapter.close()
        except quandor.QuandorError:
            pass


@pytest.fixture
def firmware_file(tmp_path):
    """A three-block binary image."""
    path = tmp_path / "fw.bin"
    path.write_bytes(bytes(range(256)) * 2)
    return path


@pytest.fixture
def run_python(tmp_path):
    """Runs a script in a Python of its own, with this module, in tmp_path:
    for what only shows as a process ends, or would hang this one."""
    import subprocess
    import textwrap

    def run(script, timeout=120):
        env = dict(os.environ, PYTHONPATH=os.path.dirname(quandor.__file__))
        return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], cwd=tmp_path, env=env,
                              capture_output=True, text=True, timeout=timeout)

    return run
