#!/usr/bin/env python3
"""Python's email package as the read benchmark's peer: parses a saved mail
file and writes every part's decoded content to a file of OUTDIR, RUNS
times; prints the best time in seconds and the peak memory in KiB."""
import email
import email.policy
import os
import resource
import sys
import time


def decode(path, out):
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.compat32)
    for n, part in enumerate(message.walk()):
        if part.is_multipart():
            continue
        with open(os.path.join(out, f"part{n}"), "wb") as f:
            f.write(part.get_payload(decode=True) or b"")


def main():
    path, out, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    best = None
    for _ in range(runs):
        start = time.perf_counter()
        decode(path, out)
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    print(best, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)


if __name__ == "__main__":
    main()
