#!/usr/bin/env python3
"""Python's smtplib sending the benchmark's messages to the sink.
usage: smtplib_peer.py PORT BATCH SINGLES MESSAGE-FILE RESULT-FILE [RECIPIENTS]
Writes "batch-seconds singles-seconds" into RESULT-FILE."""
import smtplib
import sys
import time

port, batch, singles = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
with open(sys.argv[4], "rb") as f:
    message = f.read()
recipients = int(sys.argv[6]) if len(sys.argv) > 6 else 1
sender = "from@bench.local"
rcpt = ["rcpt@bench.local"] + ["rcpt%d@bench.local" % i for i in range(2, recipients + 1)]

start = time.perf_counter()
with smtplib.SMTP("127.0.0.1", port) as smtp:
    for _ in range(batch):
        smtp.sendmail(sender, rcpt, message)
batch_seconds = time.perf_counter() - start

start = time.perf_counter()
for _ in range(singles):
    with smtplib.SMTP("127.0.0.1", port) as smtp:
        smtp.sendmail(sender, rcpt, message)
singles_seconds = time.perf_counter() - start

with open(sys.argv[5], "w") as f:
    f.write("%f %f\n" % (batch_seconds, singles_seconds))
