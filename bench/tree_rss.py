#!/usr/bin/env python3
"""Peak resident memory of a command and every process it starts.

  tree_rss.py COMMAND...

Runs the command with its output thrown away, reads the peak resident set
(VmHWM) of each process of its tree every 5 ms, and prints the sum of those
peaks in kB: a bound on what the processes held at once, which a single
process's peak (what /usr/bin/time shows) understates for a program of
worker processes.
"""

import os
import subprocess
import sys
import time


def children(pid):
    found = []
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as listing:
                found += [int(child) for child in listing.read().split()]
    except OSError:
        pass
    return found


def peak(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    child = subprocess.Popen(sys.argv[1:], stdout=subprocess.DEVNULL)
    peaks = {}
    while child.poll() is None:
        tree, seen = [child.pid], set()
        while tree:
            pid = tree.pop()
            if pid in seen:
                continue
            seen.add(pid)
            peaks[pid] = max(peaks.get(pid, 0), peak(pid))
            tree += children(pid)
        time.sleep(0.005)
    print(sum(peaks.values()))
    sys.exit(child.returncode)


if __name__ == "__main__":
    main()
