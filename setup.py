# The build of the quandor package: CMake builds the module, this file only
# hands setuptools the version and the CMake step (packaging/python/).
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "packaging" / "python"))

from build_cmake import CMakeBuild, CMakeExtension, project_version  # noqa: E402
from setuptools import setup  # noqa: E402

setup(
    version=project_version(),
    ext_modules=[CMakeExtension("quandor")],
    cmdclass={"build_ext": CMakeBuild},
    # setuptools' own folders beside the CMake presets' build folders.
    options={"build": {"build_base": "build/python-package"}},
)
