# Starts a command with QUARNEL_FAULT_TAG=<tag> in its environment (Wine
# hands it on to every Windows process the command starts) and, the moment a
# process carrying the tag whose command line matches <seen> shows, kills the
# Wine processes carrying the tag whose command line matches <kill>. /proc is
# read in a tight loop (a millisecond or two a pass; only new processes have
# their environment read), so a process that lives some tens of milliseconds
# is still met. Only processes carrying the tag are ever killed.
#   kill_when_seen.py <tag> <seen> <kill> <command...>    (<seen>, <kill>: Python regular expressions)
# Prints "killed <pids>" when the kill was made, "ended" when the command
# ended first; the command's output goes to standard error.
import os
import re
import signal
import subprocess
import sys
import time

tag, seen, kill, *command = sys.argv[1:]
mark = ("QUARNEL_FAULT_TAG=" + tag).encode()
seen_re = re.compile(seen)
kill_re = re.compile(kill)
untagged = set()
tagged = set()


def command_line(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return " ".join(a.decode("utf-8", "replace") for a in f.read().split(b"\0") if a)


def scan():
    """(pid, command line) of the live processes carrying the tag."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or pid in untagged:
            continue
        try:
            if pid not in tagged:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    if mark not in f.read().split(b"\0"):
                        untagged.add(pid)
                        continue
                tagged.add(pid)
            found.append((int(pid), command_line(pid)))
        except OSError:
            continue
    return found


process = subprocess.Popen(command, env=dict(os.environ, QUARNEL_FAULT_TAG=tag), stdout=sys.stderr,
                           stderr=sys.stderr)
killed = []
deadline = time.monotonic() + 600
while not killed and process.poll() is None and time.monotonic() < deadline:
    live = scan()
    if not any(seen_re.search(line) for _, line in live):
        continue
    for pid, line in live:
        if not kill_re.search(line):
            continue
        try:
            if not os.path.basename(os.readlink(f"/proc/{pid}/exe")).startswith("wine"):
                continue
            os.kill(pid, signal.SIGKILL)
            killed.append(pid)
        except OSError:
            pass
process.wait(timeout=600)
print("killed " + " ".join(map(str, killed)) if killed else "ended")
