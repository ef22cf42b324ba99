#!/usr/bin/python3
"""Lists the file-local names that two files of one target both define.

The files of a target are compiled a few at a time as one unit, so a name
local to a file (in an unnamed namespace, or declared static at namespace
scope) is seen by the files after it in its unit. Two files defining the same
such name either fail to compile or, worse, become overloads of each other,
where a call can silently pick the other file's function. Every such name
must be unique within its target.

usage: unity_names.py <build folder> [<source folder>]    (exit 1 when any name is shared)

Only targets compiled in units are looked at (their unit files list their
files); ctags (Debian's universal-ctags) reads the declarations.
"""
import collections
import json
import os
import re
import subprocess
import sys

build = sys.argv[1]
source = sys.argv[2] if len(sys.argv) > 2 else os.path.join(build, "..")
# A target compiled in units names its unit files in its rules; each unit
# includes the target's files by their full paths.
rule = re.compile(r"^build [^:]+\.obj: CXX_COMPILER__(\S+)_(?:RelWithDebInfo|Release|Debug|MinSizeRel) "
                  r"(\S+/Unity/unity_\d+_cxx\.cxx)")
include = re.compile(r'^#include "(.+)"$')
targets = collections.defaultdict(list)
with open(os.path.join(build, "build.ninja"), encoding="utf-8") as ninja:
    for line in ninja:
        m = rule.match(line)
        if not m:
            continue
        with open(os.path.join(build, m.group(2)), encoding="utf-8") as unit:
            for source in unit:
                i = include.match(source.strip())
                if i:
                    targets[m.group(1)].append(os.path.normpath(os.path.join(build, i.group(1))))
if not targets:
    print("no target of this build is compiled in units")
    sys.exit(1)


def local_names(path):
    """(scope, name) of what the file defines at namespace level, file-local."""
    out = subprocess.run(
        ["ctags", "--output-format=json", "--fields=+KsSZx", "--kinds-c++=+fvpcgtuesn", "--extras=-{anonymous}",
         "-o", "-", path], capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        tag = json.loads(line)
        if tag.get("_type") != "tag" or tag.get("scopeKind", "namespace") != "namespace":
            continue
        scope = tag.get("scope", "")
        static = "static" in tag.get("properties", "") and tag.get("kind") in ("function", "variable")
        if "__anon" not in scope and not static:
            continue
        if tag.get("kind") in ("namespace", "macro"):
            continue
        # GoogleTest's macros read as functions of the namespace they are in.
        if tag["name"] in ("TEST", "TEST_F", "TEST_P", "TYPED_TEST", "INSTANTIATE_TEST_SUITE_P"):
            continue
        names.add((re.sub(r"::__anon\w+|__anon\w+::|__anon\w+", "", scope), tag["name"]))
    return names


shared = 0
for target, files in sorted(targets.items()):
    if len(files) < 2:
        continue
    seen = collections.defaultdict(list)
    for path in files:
        for key in local_names(path):
            seen[key].append(os.path.relpath(path, source))
    for (scope, name), where in sorted(seen.items()):
        if len(where) > 1:
            shared += 1
            print(f"{target}: {scope + '::' if scope else ''}{name} in {', '.join(where)}")
print(f"{shared} file-local names shared within a target")
sys.exit(1 if shared else 0)
