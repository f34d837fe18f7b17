#!/usr/bin/env python3
"""The test mailbox of the Dovecot step.

  mailbox.py fill MAILDIR EXPECTED [COPIES]   puts the test messages (COPIES
      times over, once without) into MAILDIR/new and, for message n (1, 2,
      ...), writes into EXPECTED its size as the server counts it (n.size)
      and the message as the server stores it, CR LF line ends (n.stored:
      what a POP3 or IMAP save must hold)
"""
import os
import sys

MESSAGES = [
    # A Japanese subject in an encoded word, a line of one dot, a line that
    # starts with a dot.
    "Subject: =?ISO-2022-JP?B?GyRCMnE1RDtxTkEbKEI=?=\n"
    "From: =?ISO-2022-JP?B?GyRCOzNFRBsoQg==?= <yamada@vexor.test>\n"
    "Date: Tue, 5 Dec 2000 10:20:30 +0900\n"
    "Message-ID: <one@vexor.test>\n"
    "\n"
    "first line\n"
    ".\n"
    ".starts with a dot\n"
    "last line\n",
    # No From; a folded subject.
    "Subject: a folded\n"
    "\tsubject line\n"
    "Date: Wed, 1 Mar 2000 01:00:00 +1300\n"
    "\n"
    "no sender here\n",
    # A longer body.
    "Subject: long body\n"
    "From: long@vexor.test\n"
    "Date: Mon, 1 Jan 2001 02:00:00 +1200\n"
    "\n" + "".join("line %04d of a longer body, with some text to fill it\n" % i for i in range(400)),
    "Subject: fourth\nFrom: four@vexor.test\nDate: 1 Jan 2024 00:00:00 GMT\n\nfour\n",
    "Subject: fifth\nFrom: five@vexor.test\nDate: 2 Jan 2024 00:00:00 GMT\n\nfive\n..two dots\n",
]


def fill(maildir, expected, copies=1):
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(maildir, sub), exist_ok=True)
    os.makedirs(expected, exist_ok=True)
    for n, message in enumerate(MESSAGES * copies, 1):
        # The time stamp in front orders the messages as the list does.
        name = os.path.join(maildir, "new", "%d.M%dP1.vexor" % (1700000000 + n, n))
        with open(name, "w", encoding="ascii") as f:
            f.write(message)
        with open(os.path.join(expected, "%d.stored" % n), "wb") as f:
            f.write(message.replace("\n", "\r\n").encode("ascii"))
        with open(os.path.join(expected, "%d.size" % n), "w") as f:
            f.write(str(len(message.replace("\n", "\r\n"))))


if __name__ == "__main__":
    if len(sys.argv) in (4, 5) and sys.argv[1] == "fill":
        fill(sys.argv[2], sys.argv[3], int(sys.argv[4]) if len(sys.argv) == 5 else 1)
    else:
        sys.exit(__doc__)
