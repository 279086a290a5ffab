#!/usr/bin/env python3
"""Runs pytest on the given files, or exits with status 77 (a skipped test
for CTest) when pytest or a module named by --needs is missing."""

import argparse
import importlib
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--needs", action="append", default=[])
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    for name in ["pytest", *args.needs]:
        try:
            importlib.import_module(name)
        except ImportError:
            print(f"{name} is missing for {sys.executable}")
            return 77
    import pytest
    return pytest.main(["-q", "-p", "no:cacheprovider", *args.files])


if __name__ == "__main__":
    sys.exit(main())
