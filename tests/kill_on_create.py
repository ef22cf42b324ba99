# Starts a command of quarnel-cli under Wine and kills its process the moment
# a file whose path (relative to a watched folder, with forward slashes)
# matches a glob pattern is created or moved into place there (an inotify
# watch on the folder and on the folders made beneath it down to two levels,
# such as runs/<run id>; the kill lands within a millisecond or so of the
# creation on an idle PC). Only the process this script started is killed:
# the Wine process of this prefix whose program is quarnel-cli.exe and whose
# command line names the marker.
#   kill_on_create.py <folder> <pattern> <marker> <wine-run.sh> <program> <arguments...>
# Prints "killed <relative path>" when the kill was made, "ended" when the
# command ended first; the command's output goes to standard error.
import ctypes
import fnmatch
import os
import select
import signal
import struct
import subprocess
import sys
import time

folder, pattern, marker, *command = sys.argv[1:]
IN_CREATE = 0x100
IN_MOVED_TO = 0x80
IN_ISDIR = 0x40000000
MASK = IN_CREATE | IN_MOVED_TO
libc = ctypes.CDLL("libc.so.6", use_errno=True)
fd = libc.inotify_init1(os.O_NONBLOCK)
watches = {}  # watch descriptor -> relative folder ("" for the top)


def watch(relative):
    wd = libc.inotify_add_watch(fd, os.path.join(folder, relative).encode(), MASK)
    if wd >= 0:
        watches[wd] = relative
    return wd


if fd < 0 or watch("") < 0:
    sys.exit("no inotify watch on " + folder)
prefix_env = ("WINEPREFIX=" + os.environ.get("WINEPREFIX", "")).encode()


def ours():
    """The Linux ids of this prefix's Wine processes running quarnel-cli.exe with the marker."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            # Wine shows a Windows program's own command line (its path
            # first); the process itself is Wine's loader. The shells and
            # this script that name the program too are not.
            if not os.path.basename(os.readlink(f"/proc/{pid}/exe")).startswith("wine"):
                continue
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = [a for a in f.read().split(b"\0") if a]
            if not args or not args[0].lower().endswith(b"quarnel-cli.exe"):
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if marker.encode() in b" ".join(args) and prefix_env in env:
            found.append(int(pid))
    return found


process = subprocess.Popen(command, stdout=sys.stderr, stderr=sys.stderr)
pids = []
killed = None
deadline = time.monotonic() + 600
while killed is None and process.poll() is None and time.monotonic() < deadline:
    if not pids:
        pids = ours()
    ready, _, _ = select.select([fd], [], [], 0.05 if not pids else 1.0)
    if not ready:
        continue
    data = os.read(fd, 65536)
    at = 0
    while at + 16 <= len(data):
        wd, mask, _, length = struct.unpack_from("iIII", data, at)
        name = data[at + 16:at + 16 + length].rstrip(b"\0").decode("utf-8", "replace")
        at += 16 + length
        relative = "/".join(p for p in (watches.get(wd, ""), name) if p)
        if mask & IN_ISDIR and relative.count("/") < 2:
            watch(relative)
        if killed is None and fnmatch.fnmatchcase(relative, pattern):
            for pid in pids or ours():
                try:
                    os.kill(pid, signal.SIGKILL)
                    killed = relative
                except OSError:
                    pass
process.wait(timeout=600)
print(f"killed {killed}" if killed else "ended")
