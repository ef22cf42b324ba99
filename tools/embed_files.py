#!/usr/bin/python3
"""Writes a C++ source that carries files as constant data.

usage: embed_files.py OUT.cpp HEADER NAMESPACE NAME=FILE...
Each NAME becomes `std::span<const std::uint8_t> NAME()` in NAMESPACE.
"""
import sys

out, header, namespace = sys.argv[1], sys.argv[2], sys.argv[3]
parts = [f'#include "{header}"\n', "\n", f"namespace {namespace} {{\n"]
for spec in sys.argv[4:]:
    name, path = spec.split("=", 1)
    data = open(path, "rb").read()
    parts.append(f"namespace {{\nconst std::uint8_t k_{name}[] = {{\n")
    for i in range(0, len(data), 24):
        parts.append(",".join(str(b) for b in data[i:i + 24]) + ",\n")
    if not data:
        parts.append("0\n")
    parts.append("};\n}  // namespace\n")
    parts.append(f"std::span<const std::uint8_t> {name}() {{ return {{k_{name}, {len(data)}}}; }}\n\n")
parts.append(f"}}  // namespace {namespace}\n")
text = "".join(parts)
try:
    if open(out).read() == text:
        sys.exit(0)
except OSError:
    pass
open(out, "w").write(text)
