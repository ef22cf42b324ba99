#!/usr/bin/env python3
"""Writes a .vstpreset file: the 48-byte header ("VST3", version 1, the class
id as 32 hexadecimal digits, the offset of the chunk list), the component
state chunk, an optional controller state chunk, and the chunk list.

    make_vstpreset.py OUT CLASS_ID COMPONENT_HEX [CONTROLLER_HEX]
    make_vstpreset.py OUT --raw TEXT        (a file that is no preset)

Hex "-" stands for an empty chunk. Used by the build to give test plug-in
bundles their factory presets.
"""
import os
import struct
import sys


def preset(class_id: str, component: bytes, controller: bytes | None) -> bytes:
    if len(class_id) != 32:
        raise SystemExit("class id must be 32 hexadecimal digits")
    chunks = [(b"Comp", component)] + ([(b"Cont", controller)] if controller is not None else [])
    body = b""
    entries = []
    offset = 48
    for name, data in chunks:
        entries.append((name, offset, len(data)))
        body += data
        offset += len(data)
    header = b"VST3" + struct.pack("<i", 1) + class_id.encode("ascii") + struct.pack("<q", offset)
    listing = b"List" + struct.pack("<I", len(entries))
    for name, at, size in entries:
        listing += name + struct.pack("<qq", at, size)
    return header + body + listing


def main() -> None:
    out, class_id, component = sys.argv[1:4]
    if class_id == "--raw":
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out, "wb") as f:
            f.write(component.encode("utf-8"))
        return
    controller = sys.argv[4] if len(sys.argv) > 4 else None
    unhex = lambda text: b"" if text == "-" else bytes.fromhex(text)
    data = preset(class_id, unhex(component), unhex(controller) if controller is not None else None)
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
