"""The build step of the Python package: the extension module talvore._talvore
is built by the project's own CMake (python/CMakeLists.txt), for the
interpreter that runs this build, and copied into the package.

setuptools and a CMake step rather than another backend: Debian 12 packages
setuptools, pip and build, and the module is one CMake target among the
project's libraries, whose build rules (warnings, the floating-point flags
the bit-for-bit agreement rests on) are written once, in CMake. The CMake
tree lives in build/python-package and is reused by the next build.
"""

import os
import re
import shutil
import subprocess
import sys
import sysconfig
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent


def project_version():
    """The VERSION of the top CMakeLists.txt's project()."""
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"project\(\s*talvore\s+VERSION\s+([0-9.]+)", text)
    if not found:
        raise RuntimeError("CMakeLists.txt names no project version")
    return found.group(1)


class CMakeBuild(build_ext):
    """Configures the project with only what the module needs and builds the
    module's target; the module file goes where setuptools expects the
    extension."""

    def build_extension(self, ext):
        tree = Path(os.environ.get("TALVORE_PACKAGE_BUILD_DIR", SOURCE / "build" / "python-package"))
        configure = [
            "cmake", "-S", str(SOURCE), "-B", str(tree),
            "-DCMAKE_BUILD_TYPE=Release",
            "-DTALVORE_BUILD_TESTS=OFF",
            "-DTALVORE_PYTHON=ON",
            f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        if shutil.which("ninja") and not (tree / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(tree), "--target", "talvore_python_module",
                        "--parallel", str(os.cpu_count() or 1)], check=True)
        # The module's name ends as this interpreter's extensions do.
        built = tree / "python" / "talvore" / ("_talvore" + sysconfig.get_config_var("EXT_SUFFIX"))
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, target)


setup(
    version=project_version(),
    ext_modules=[Extension("talvore._talvore", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
