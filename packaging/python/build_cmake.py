"""The CMake step of the quandor package's build (setup.py).

The module is the project's own CMake target, configured for the Python that
runs the build (a virtual environment's included), with the programs, tests
and benchmarks left out. It is installed as the package ``quandor`` whose
``__init__`` is the module itself, so that ``import quandor`` is the same
module as the Debian package's, and the package can carry its type stub
(``__init__.pyi``) and the ``py.typed`` marker that type checkers look for.
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig

from setuptools import Extension
from setuptools.command.build_ext import build_ext

SOURCE = pathlib.Path(__file__).resolve().parents[2]


def project_version():
    """The version in the top CMakeLists.txt, the one the programs print."""
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(Quandor VERSION ([0-9.]+)", text, re.MULTILINE)
    if not found:
        raise RuntimeError("CMakeLists.txt names no project version")
    return found.group(1)


class CMakeExtension(Extension):
    """The module, built by CMake: setuptools compiles no source of it."""

    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        build.mkdir(parents=True, exist_ok=True)
        configure = [
            "cmake", "-S", str(SOURCE), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            # Several sources a compile: the headers they share once.
            "-DCMAKE_UNITY_BUILD=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DQUANDOR_BUILD_GUI=OFF",
            "-DQUANDOR_BUILD_TESTS=OFF",
            "-DQUANDOR_BUILD_BENCH=OFF",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        subprocess.run(["cmake", "--build", str(build), "--target", "quandor_python",
                        "--parallel", jobs], check=True)

        built = sorted((build / "python" / "module").glob("quandor*" + sysconfig.get_config_var("EXT_SUFFIX")))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build made no single module for this Python: {built}")
        package = pathlib.Path(self.build_lib) / "quandor"
        package.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], package / ("__init__" + sysconfig.get_config_var("EXT_SUFFIX")))
        shutil.copyfile(SOURCE / "python" / "quandor.pyi", package / "__init__.pyi")
        (package / "py.typed").write_text("")
