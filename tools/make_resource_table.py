#!/usr/bin/env python3
"""Writes SIZE bytes that look like a product's resources (no runs of one
value, nothing a compressor or a search would find easy), the same bytes on
every build: the read-only table a test plug-in of a product's size carries.

    make_resource_table.py OUT SIZE
"""
import os
import random
import sys


def main() -> None:
    out, size = sys.argv[1], int(sys.argv[2])
    data = random.Random(0x51A7E086).randbytes(size)
    tmp = out + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
