# Starts a command of quarnel-cli under Wine and kills its process the moment
# a file whose name begins with a given prefix is created in a folder (an
# inotify watch, so the kill lands within a millisecond or so of the
# creation). Only the process this script started is killed: the Wine
# process of this prefix whose command line names the marker.
#   kill_on_create.py <folder> <name prefix> <marker> <wine-run.sh> <program> <arguments...>
# Prints "killed <name>" when the kill was made, "ended" when the command
# ended first; the command's output goes to standard error.
import ctypes
import os
import select
import signal
import struct
import subprocess
import sys
import time

folder, prefix, marker, *command = sys.argv[1:]
IN_CREATE = 0x100
IN_MOVED_TO = 0x80
libc = ctypes.CDLL("libc.so.6", use_errno=True)
fd = libc.inotify_init1(os.O_NONBLOCK)
if fd < 0 or libc.inotify_add_watch(fd, folder.encode(), IN_CREATE | IN_MOVED_TO) < 0:
    sys.exit("no inotify watch on " + folder)
prefix_env = "WINEPREFIX=" + os.environ.get("WINEPREFIX", "")


def ours():
    """The Linux ids of this prefix's processes whose command line names the marker and quarnel-cli."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                args = f.read().split(b"\0")
            # The Wine process: its loader, then the Windows program (this
            # script and the shell that starts Wine name the program too).
            if not (os.path.basename(args[0]).startswith(b"wine") and len(args) > 1 and
                    args[1].lower().endswith(b"quarnel-cli.exe")):
                continue
            line = b" ".join(args).decode("utf-8", "replace")
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if marker in line and prefix_env.encode() in env:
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
        _, mask, _, length = struct.unpack_from("iIII", data, at)
        name = data[at + 16:at + 16 + length].rstrip(b"\0").decode("utf-8", "replace")
        at += 16 + length
        if killed is None and name.startswith(prefix):
            for pid in pids or ours():
                try:
                    os.kill(pid, signal.SIGKILL)
                    killed = name
                except OSError:
                    pass
process.wait(timeout=600)
print(f"killed {killed}" if killed else "ended")
