#!/usr/bin/env python3
"""Runs a notebook top to bottom in a Jupyter kernel of this interpreter
(so of its venv, whatever kernels the system has), in the notebook's
folder, and fails on the first cell that raises. The notebook must be kept
with its outputs stripped; the file is not changed.

    python3 python/tests/run_notebook.py NOTEBOOK
"""

import os
import sys
import tempfile
from pathlib import Path

# ipykernel's debugger, which the run does not use, need not check its
# files (nor say so).
os.environ.setdefault("PYDEVD_DISABLE_FILE_VALIDATION", "1")

import nbformat  # noqa: E402
from ipykernel.kernelspec import install  # noqa: E402
from nbclient import NotebookClient  # noqa: E402
from nbclient.exceptions import CellExecutionError  # noqa: E402

KERNEL = "talvore-notebook-run"


def stripped(notebook):
    """The code cells that carry outputs or an execution count."""
    return [i for i, cell in enumerate(notebook.cells)
            if cell.cell_type == "code" and (cell.outputs or cell.execution_count is not None)]


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    path = Path(argv[1])
    notebook = nbformat.read(path, as_version=4)
    nbformat.validate(notebook)
    if kept := stripped(notebook):
        print(f"{path}: code cells {kept} keep their outputs; strip them", file=sys.stderr)
        return 1
    with tempfile.TemporaryDirectory() as kernels:
        install(prefix=kernels, kernel_name=KERNEL)
        os.environ["JUPYTER_PATH"] = os.path.join(kernels, "share", "jupyter")
        client = NotebookClient(notebook, kernel_name=KERNEL, timeout=300,
                                resources={"metadata": {"path": str(path.parent.resolve())}})
        try:
            client.execute()
        except CellExecutionError as error:
            print(f"{path}: {error}", file=sys.stderr)
            return 1
    cells = sum(cell.cell_type == "code" for cell in notebook.cells)
    print(f"{path}: {cells} code cells ran")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
