#!/usr/bin/env python3
"""Reads the mail the test Exim delivered (DIR/mail, one copy per recipient)
with Python's own email package, independent of the library.

  delivered.py show DIR [--subject-contains TEXT]
      prints every delivered message decoded: header fields, envelope
      recipients, the login the server saw, body text and attachments
  delivered.py check DIR --subject TEXT [--from ADDR] [--to ADDR]...
      [--cc ADDR]... [--rcpt ADDR]... [--auth login|cram|plain|xoauth2] [--tls] [--body-file F]
      [--attach PATH[=NAME]]... [--header NAME=VALUE]... [--wait SECONDS]
      [--to-name NAME]... [--charset NAME] [--encoding NAME]
      finds the message with that subject and exits 1 unless everything
      named comes back as sent (texts are UTF-8; attachments byte for byte;
      display names of To, the text part's charset and transfer encoding)
"""
import argparse
import email
import email.policy
import hashlib
import os
import sys
import time


def load(folder):
    """Messages grouped by Message-ID: (message, envelope recipients)."""
    found = {}
    maildir = os.path.join(folder, "mail")
    for sub in ("new", "cur"):
        path = os.path.join(maildir, sub)
        if not os.path.isdir(path):
            continue
        for name in sorted(os.listdir(path)):
            with open(os.path.join(path, name), "rb") as f:
                msg = email.message_from_binary_file(f, policy=email.policy.default)
            key = msg.get("Message-ID", name)
            entry = found.setdefault(key, [msg, set()])
            for rcpt in msg.get_all("Envelope-to", []):
                entry[1].update(a.strip().lower() for a in str(rcpt).split(","))
    return list(found.values())


def raw_utf8(text):
    """Header text with UTF-8 bytes (RFC 6532), which the parser keeps as
    escaped bytes, read as the UTF-8 it is."""
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "replace")


def addresses(msg, field):
    header = msg.get(field)
    if header is None:
        return []
    return [raw_utf8(a.addr_spec).lower() for a in header.addresses]


def body_text(msg):
    part = msg.get_body(preferencelist=("plain",))
    if part is None:
        return ""
    return part.get_content()


def attachments(msg):
    out = []
    for part in msg.iter_attachments():
        out.append((part.get_filename() or "", part.get_payload(decode=True) or b""))
    return out


def normal(text):
    return text.replace("\r\n", "\n").rstrip("\n")


def show(folder, contains):
    for msg, rcpts in load(folder):
        subject = str(msg.get("Subject", ""))
        if contains and contains not in subject:
            continue
        print("From:       ", msg.get("From", ""))
        print("To:         ", msg.get("To", ""))
        if msg.get("Cc"):
            print("Cc:         ", msg.get("Cc"))
        print("Subject:    ", subject)
        print("Delivered to:", ", ".join(sorted(rcpts)))
        print("Login:      ", msg.get("X-Vexor-Auth", ""))
        print("Body:")
        for line in normal(body_text(msg)).split("\n"):
            print("   ", line)
        for name, data in attachments(msg):
            print("Attachment: %s, %d bytes, sha256 %s" % (name, len(data), hashlib.sha256(data).hexdigest()[:16]))
            try:
                text = data.decode("utf-8")
            except UnicodeDecodeError:
                continue
            for line in normal(text).split("\n")[:20]:
                print("   ", line)
        print()


def find(folder, subject, wait):
    deadline = time.time() + wait
    while True:
        for msg, rcpts in load(folder):
            if str(msg.get("Subject", "")) == subject:
                return msg, rcpts
        if time.time() >= deadline:
            return None, None
        time.sleep(0.1)


def check(args):
    msg, rcpts = find(args.folder, args.subject, args.wait)
    if msg is None:
        subjects = [str(m.get("Subject", "")) for m, _ in load(args.folder)]
        print("no delivered message with subject %r (have %r)" % (args.subject, subjects))
        return 1
    problems = []

    def expect(what, got, want):
        if got != want:
            problems.append("%s: got %r, want %r" % (what, got, want))

    if args.sender:
        expect("From", addresses(msg, "From"), [args.sender.lower()])
    if args.to:
        expect("To", addresses(msg, "To"), [a.lower() for a in args.to])
    if args.to_name:
        expect("To names", [a.display_name for a in msg["To"].addresses][: len(args.to_name)], args.to_name)
    text_part = msg.get_body(preferencelist=("plain",))
    if args.charset:
        expect("charset", text_part.get_content_charset() if text_part else None, args.charset)
    if args.encoding:
        expect("transfer encoding", text_part.get("Content-Transfer-Encoding") if text_part else None, args.encoding)
    if args.cc:
        expect("Cc", addresses(msg, "Cc"), [a.lower() for a in args.cc])
    if args.rcpt:
        expect("envelope recipients", sorted(rcpts), sorted(a.lower() for a in args.rcpt))
    for item in args.header:
        name, _, value = item.partition("=")
        expect(name, str(msg.get(name, "")), value)
    if args.auth:
        seen = str(msg.get("X-Vexor-Auth", "")).split()
        expect("authenticator", seen[:1], [args.auth])
    if args.tls:
        expect("TLS", str(msg.get("X-Vexor-TLS", "none")) != "none", True)
    if args.body_file is not None:
        with open(args.body_file, encoding="utf-8") as f:
            expect("body", normal(body_text(msg)), normal(f.read()))
    if args.attach:
        want = []
        for item in args.attach:
            path, _, name = item.partition("=")
            with open(path, "rb") as f:
                want.append((name or os.path.basename(path), f.read()))
        got = attachments(msg)
        expect("attachment names", [n for n, _ in got], [n for n, _ in want])
        for (gname, gdata), (wname, wdata) in zip(got, want):
            if gdata != wdata:
                problems.append("attachment %s: %d bytes differ from the %d sent" % (wname, len(gdata), len(wdata)))
    for p in problems:
        print("delivered message %r: %s" % (args.subject, p))
    if not problems:
        print("delivered as sent: %s" % args.subject)
    return 1 if problems else 0


def main():
    parser = argparse.ArgumentParser(description="Reads mail the test Exim delivered.")
    sub = parser.add_subparsers(dest="command", required=True)
    s = sub.add_parser("show")
    s.add_argument("folder")
    s.add_argument("--subject-contains")
    c = sub.add_parser("check")
    c.add_argument("folder")
    c.add_argument("--subject", required=True)
    c.add_argument("--from", dest="sender")
    c.add_argument("--to", action="append", default=[])
    c.add_argument("--cc", action="append", default=[])
    c.add_argument("--rcpt", action="append", default=[])
    c.add_argument("--auth", choices=["login", "cram", "plain", "xoauth2"])
    c.add_argument("--tls", action="store_true", help="the message came over TLS")
    c.add_argument("--body-file")
    c.add_argument("--attach", action="append", default=[])
    c.add_argument("--header", action="append", default=[])
    c.add_argument("--wait", type=float, default=10)
    c.add_argument("--to-name", action="append", default=[])
    c.add_argument("--charset")
    c.add_argument("--encoding")
    args = parser.parse_args()
    if args.command == "show":
        show(args.folder, args.subject_contains)
        return 0
    return check(args)


if __name__ == "__main__":
    sys.exit(main())
