#!/usr/bin/env python3
"""Python's imaplib saving messages into files, the peer of the IMAP benchmark.

  imaplib_peer.py HOST PORT USER PASSWORD FOLDER COUNT
      logs in, examines INBOX and saves the messages of UID 1 to COUNT
      (BODY.PEEK[], one UID FETCH each) into FOLDER/py-N.txt
"""
import imaplib
import sys


def main():
    host, port, user, password, folder, count = sys.argv[1:7]
    imap = imaplib.IMAP4(host, int(port))
    imap.login(user, password)
    imap.select("INBOX", readonly=True)
    for uid in range(1, int(count) + 1):
        status, data = imap.uid("FETCH", str(uid), "(BODY.PEEK[])")
        if status != "OK" or not data or not isinstance(data[0], tuple):
            sys.exit("imaplib: UID %d: %s" % (uid, status))
        with open("%s/py-%d.txt" % (folder, uid), "wb") as f:
            f.write(data[0][1])
    imap.logout()


if __name__ == "__main__":
    if len(sys.argv) != 7:
        sys.exit(__doc__)
    main()
