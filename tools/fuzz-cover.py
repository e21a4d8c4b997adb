#!/usr/bin/env python3
"""Picks a small subset of a fuzz corpus that keeps all of its edge coverage.

libFuzzer's own merge keeps the smallest inputs first and so keeps many of
them; this runs every input alone (the merge mode writes its edges to a
control file), then covers the union of all edges greedily, largest gain first.

usage: fuzz-cover.py FUZZER DIR OPTIONS...   (prints the chosen file names)
"""
import os
import subprocess
import sys
import tempfile


def edges_of(fuzzer, path, options):
    with tempfile.TemporaryDirectory() as scratch:
        control = os.path.join(scratch, "control")
        out = os.path.join(scratch, "out")
        os.makedirs(out)
        subprocess.run([fuzzer, *options, "-merge=1", "-use_counters=0", f"-merge_control_file={control}", out, path],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
        edges = set()
        try:
            with open(control) as lines:
                for line in lines:
                    if line.startswith("COV "):
                        edges.update(int(e) for e in line.split()[2:])
        except FileNotFoundError:
            pass
        return edges


def main():
    fuzzer, corpus, options = sys.argv[1], sys.argv[2], sys.argv[3:]
    names = sorted(n for n in os.listdir(corpus) if os.path.isfile(os.path.join(corpus, n)))
    with tempfile.TemporaryDirectory() as single:
        covers = {}
        for name in names:
            alone = os.path.join(single, name)
            os.makedirs(alone)
            os.link(os.path.join(corpus, name), os.path.join(alone, name))
            covers[name] = edges_of(fuzzer, alone, options)
    left = set().union(*covers.values()) if covers else set()
    chosen = []
    while left:
        best = max(names, key=lambda n: (len(covers[n] & left), -os.path.getsize(os.path.join(corpus, n))))
        gain = covers[best] & left
        if not gain:
            break
        chosen.append(best)
        left -= gain
    print("\n".join(chosen))


if __name__ == "__main__":
    main()
