"""Bit-for-bit comparison of the package's float32 results with the batch
tool's text."""

import numpy as np


def same_singles(computed, texts):
    """Whether the float32 array `computed` is, bit for bit, the singles the
    texts read back as; a NaN matches any NaN (the batch tool writes every
    NaN as "nan")."""
    expected = np.array(texts, dtype=np.float32)
    both_nan = np.isnan(computed) & np.isnan(expected)
    same = both_nan | (computed.view(np.uint32) == expected.view(np.uint32))
    return same.all(), np.flatnonzero(~same)[:5]
