"""What the tests read of a PNG file."""

import struct
from pathlib import Path


def png_size(path):
    """Width and height, from the header chunk."""
    data = Path(path).read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n" and data[12:16] == b"IHDR"
    return struct.unpack(">II", data[16:24])
