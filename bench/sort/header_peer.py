#!/usr/bin/env python3
"""Python's email package doing the sort's job: every file of a folder
through BytesHeaderParser, then a sort on the parsed Date fields.
usage: header_peer.py FOLDER ROUNDS RESULT-FILE
Writes "files best-seconds" for the fastest of ROUNDS rounds into RESULT-FILE."""
import email.utils
import os
import sys
import time
from email.parser import BytesHeaderParser
from email import policy


def sort_folder(folder):
    parser = BytesHeaderParser(policy=policy.compat32)
    dated = []
    for entry in os.scandir(folder):
        if entry.name.startswith(".") or not entry.is_file():
            continue
        with open(entry.path, "rb") as f:
            headers = parser.parse(f)
        date = headers.get("Date")
        stamp = email.utils.parsedate_tz(date) if date else None
        dated.append((email.utils.mktime_tz(stamp) if stamp else 0, entry.name))
    dated.sort()
    return dated


folder, rounds, result = sys.argv[1], int(sys.argv[2]), sys.argv[3]
best = None
for _ in range(rounds):
    start = time.perf_counter()
    files = len(sort_folder(folder))
    seconds = time.perf_counter() - start
    best = seconds if best is None else min(best, seconds)
with open(result, "w") as f:
    f.write("%d %f\n" % (files, best))
