#!/usr/bin/env python3
"""The test mailbox of the Dovecot step.

  mailbox.py fill MAILDIR EXPECTED   puts the test messages into MAILDIR/new
      and, for message n (1, 2, ...), writes into EXPECTED the bytes its
      saved-mail file must hold (n.saved: the message as POP3 sends it, CR LF
      line ends and dot-stuffing kept, without the end line's CR LF) and
      its size as the server counts it (n.size), and the message as the
      server stores it, CR LF line ends (n.stored: what IMAP saves)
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


def wire(message):
    lines = message.split("\n")[:-1]
    return "".join(("." + line if line.startswith(".") else line) + "\r\n" for line in lines)


def fill(maildir, expected):
    for sub in ("cur", "new", "tmp"):
        os.makedirs(os.path.join(maildir, sub), exist_ok=True)
    os.makedirs(expected, exist_ok=True)
    for n, message in enumerate(MESSAGES, 1):
        # The time stamp in front orders the messages as the list does.
        name = os.path.join(maildir, "new", "%d.M%dP1.vexor" % (1700000000 + n, n))
        with open(name, "w", encoding="ascii") as f:
            f.write(message)
        with open(os.path.join(expected, "%d.saved" % n), "wb") as f:
            f.write(wire(message)[:-2].encode("ascii"))
        with open(os.path.join(expected, "%d.stored" % n), "wb") as f:
            f.write(message.replace("\n", "\r\n").encode("ascii"))
        with open(os.path.join(expected, "%d.size" % n), "w") as f:
            f.write(str(len(message.replace("\n", "\r\n"))))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "fill":
        fill(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
