# Holds the PC's free memory just under the memory guard of a run while a
# command runs, then lets it go: free memory as Windows programs under Wine 8
# read it (GlobalMemoryStatusEx's available physical memory is Linux's
# MemFree + Buffers + Cached, to the kB, not MemAvailable, which reads some
# hundreds of MB lower; its total is MemTotal), held by memory this process
# allocates and touches, in a band from the guard's reserve (15 % of the memory, at least
# 1.5 GB) down to 384 MB below it: under the start guard (the reserve plus the
# runner's 256 MB start margin) by 256 MB and more. It gives memory back when
# other programs take more, so it never pushes the PC further down than that.
#   hold_memory.py <command...>
# The command is given HELD_GUARD_MB (the reserve plus the start margin) and
# HELD_RESERVE_MB. Exit: the command's, or 75 when the free memory was seen
# above the start guard while the command ran (the hold was lost: what the
# command showed was not shown with the memory held), 70 when the hold could
# not be made.
import mmap
import os
import subprocess
import sys
import threading
import time

MB = 1 << 20
CHUNK = 128 * MB
START_MARGIN = 256 * MB
POLL_S = 0.02


def meminfo():
    """The total and the free memory as Wine gives them to Windows programs."""
    values = {}
    with open("/proc/meminfo") as f:
        for line in f:
            key, rest = line.split(":", 1)
            values[key] = int(rest.split()[0]) * 1024
    return values["MemTotal"], values["MemFree"] + values["Buffers"] + values["Cached"]


total, _ = meminfo()
reserve = max(total // 100 * 15, 1536 * MB)
guard = reserve + START_MARGIN
high = reserve
low = reserve - 384 * MB
chunks = []


def touch_chunk():
    chunk = mmap.mmap(-1, CHUNK, flags=mmap.MAP_PRIVATE | mmap.MAP_ANONYMOUS)
    # A written byte in every page makes the page the process's own.
    page = mmap.PAGESIZE
    chunk[::page] = b"\1" * (CHUNK // page)
    chunks.append(chunk)


def adjust():
    """Back into the band (as far as what is held allows); the free memory after it."""
    available = meminfo()[1]
    while available > high + CHUNK // 2:
        touch_chunk()
        available = meminfo()[1]
    while available < low and chunks:
        chunks.pop().close()
        available = meminfo()[1]
    return available


def log(text):
    print("hold_memory: " + text, file=sys.stderr, flush=True)


available = adjust()
if available > guard:
    log(f"free memory {available // MB} MB stays above the guard {guard // MB} MB")
    sys.exit(70)
log(f"holding {len(chunks) * CHUNK // MB} MB: free {available // MB} MB, guard {guard // MB} MB "
    f"(reserve {reserve // MB} MB)")

lost = []
done = threading.Event()


def keep():
    highest = 0
    while not done.is_set():
        available = adjust()
        highest = max(highest, available)
        if available > guard:
            lost.append(available)
        time.sleep(POLL_S)
    log(f"highest free while held {highest // MB} MB")


keeper = threading.Thread(target=keep)
keeper.start()
env = dict(os.environ, HELD_GUARD_MB=str(guard // MB), HELD_RESERVE_MB=str(reserve // MB))
try:
    code = subprocess.run(sys.argv[1:], env=env).returncode
finally:
    done.set()
    keeper.join()
    for chunk in chunks:
        chunk.close()
if lost:
    log(f"the hold was lost: free memory rose to {max(lost) // MB} MB, above the guard")
    sys.exit(75)
sys.exit(code)
