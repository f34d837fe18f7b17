#!/usr/bin/env python3
"""Saved mail written by Python's email package and by GMime, read back by
vexor read on each target given, in each host text: the body text and
every attachment's bytes must equal what those libraries decode from the
same files (in Shift_JIS host text with '?' for what Shift_JIS lacks; in
UTF-8 every character). The same Python messages are also read from a
Maildir that Python's mailbox module wrote, as they stand on disk (LF line
ends).

  check_peers.py WORK GMIME_MAIL -- VEXOR... [-- VEXOR...]

Each VEXOR is a command line that runs the vexor program (for the Windows
build: the Wine runner and vexor.exe)."""
import base64
import email
import email.encoders
import email.policy
import mailbox
import os
import random
import subprocess
import sys
from email.header import Header, decode_header, make_header
from email.mime.application import MIMEApplication
from email.mime.base import MIMEBase
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText
from email.message import EmailMessage

BODY = "お世話になっております。\n資料を添付いたします。\nよろしくお願いいたします。\n"
SIZES = [0, 1, 2, 3, 4, 57, 76, 1000, 100_000, 3 << 20]


def encoded_word(name):
    return Header(name, "iso-2022-jp").encode()


def attachment(maintype, subtype, name, size, start):
    data = random.Random(start).randbytes(size)
    part = MIMEApplication(data, subtype) if maintype == "application" else MIMEBase(maintype, subtype)
    if maintype != "application":
        part.set_payload(data)
        email.encoders.encode_base64(part)
    part.set_param("name", encoded_word(name))
    part.add_header("Content-Disposition", "attachment", filename=encoded_word(name))
    return part


def headers(message, subject):
    message["From"] = "yamada@example.org"
    message["To"] = "suzuki@example.org"
    message["Subject"] = Header(subject, "iso-2022-jp").encode()
    return message


def python_messages(folder):
    mixed = headers(MIMEMultipart("mixed"), "会議資料の送付")
    mixed.attach(MIMEText(BODY, "plain", "iso-2022-jp"))
    for i, size in enumerate(SIZES):
        name = f"資料{i}.bin" if i % 2 else f"data-{i}.bin"
        mixed.attach(attachment("application", "octet-stream", name, size, i))

    nested = headers(MIMEMultipart("mixed"), "入れ子のメッセージ")
    alternative = MIMEMultipart("alternative")
    alternative.attach(MIMEText("Plain text = with an equals sign, and a line long enough that "
                                "quoted-printable must break it somewhere past seventy-six.\n",
                                "plain", "us-ascii"))
    alternative.attach(MIMEText("<p>HTML text</p>\n", "html", "us-ascii"))
    for part in alternative.get_payload():
        del part["Content-Transfer-Encoding"]
        email.encoders.encode_quopri(part)
    nested.attach(alternative)
    nested.attach(attachment("application", "pdf", "報告書.pdf", 5000, 101))
    inner = MIMEMultipart("mixed")
    inner.attach(attachment("image", "png", "写真.png", 3000, 102))
    inner.attach(attachment("text", "csv", "表.csv", 100, 103))
    nested.attach(inner)

    euc = headers(MIMEBase("text", "plain", charset="euc-jp"), "EUC-JP の本文")
    euc.set_payload(BODY.encode("euc-jp"))
    email.encoders.encode_base64(euc)

    MAILDIR_MESSAGES.extend([mixed, nested, euc] + other_charset_messages())
    for n, message in enumerate([mixed, nested, euc], 1):
        with open(os.path.join(folder, f"python-{n}.eml"), "wb") as f:
            # compat32 writes the headers as set; the newer policies would
            # turn the encoded-word names into RFC 2231 ones.
            f.write(message.as_bytes(policy=email.policy.compat32.clone(linesep="\r\n")))
    for n, message in enumerate(other_charset_messages(), 4):
        with open(os.path.join(folder, f"python-{n}.eml"), "wb") as f:
            f.write(message.as_bytes())


def python_maildir(folder, messages):
    """The messages as Python's mailbox module stores them in a Maildir: the
    paths of its files, which keep LF line ends."""
    box = mailbox.Maildir(os.path.join(folder, "Maildir"), create=True)
    keys = [box.add(message.as_bytes(policy=message.policy.clone(linesep="\n"))) for message in messages]
    paths = [os.path.join(box._path, box._lookup(key)) for key in keys]
    for path in paths:
        with open(path, "rb") as f:
            assert b"\r\n" not in f.read(), f"{path} holds CR LF line ends"
    return paths


def other_charset_messages():
    """Mail as today's mailers write it: UTF-8 subjects in B and Q, a UTF-8
    Base64 body, a name in RFC 2231 continuations, a quoted-printable
    ISO-8859-1 body, a Big5 subject and body; characters Shift_JIS lacks
    (umlauts, dashes, an emoji) come back as '?'."""
    policy = email.policy.default.clone(linesep="\r\n")
    utf8 = EmailMessage(policy=policy)
    utf8["From"], utf8["To"] = "yamada@example.org", "suzuki@example.org"
    utf8["Subject"] = "会議の件 – 明日 ① 😀"
    utf8.set_content("お世話になっております。\nGrüße – ①②\n😀 絵文字\n", charset="utf-8", cte="base64")
    utf8.add_attachment(random.Random(7).randbytes(300), maintype="application", subtype="pdf",
                        filename="令和六年度_予算案_最終版の資料一覧表_①②③_とても長い名前.pdf")
    utf8.add_attachment(random.Random(8).randbytes(50), maintype="application", subtype="octet-stream",
                        filename="短い名前.bin")

    latin = EmailMessage(policy=policy)
    latin["From"], latin["To"] = "muller@example.de", "suzuki@example.org"
    latin["Subject"] = "=?utf-8?q?Gr=C3=BC=C3=9Fe_aus_M=C3=BCnchen_=E2=91=A0?="
    latin.set_content("Grüße aus München, café § ± ×\nZweite Zeile = gleich\n", charset="iso-8859-1",
                      cte="quoted-printable")

    big5 = EmailMessage(policy=policy)
    big5["From"], big5["To"] = "chen@example.tw", "suzuki@example.org"
    big5["Subject"] = Header("中文主題 會議", "big5").encode().replace("big5_tw", "big5")
    big5.set_content("您好，中文內容。\n", charset="big5", cte="base64")
    return [utf8, latin, big5] + charset_messages(policy)


# Texts beyond Shift_JIS and the Japanese extensions, each in a charset
# that carries it: subject, body and attachment name.
CHARSET_TEXTS = [
    ("utf-8", "Résumé – 𠮷野家 😀 Ελληνικά Привет"),
    ("koi8-r", "Привет, мир"),
    ("iso-8859-7", "Καλημέρα κόσμε"),
    ("euc-jp", "ｶﾀｶﾅと会議の資料"),
    ("cp932", "①㈱髙﨑 ｶﾀｶﾅ ～"),
    ("iso-2022-jp", "会議資料 Привет αβγ"),
]


def charset_words(words, charset):
    """Encoded words of eight characters each, written out here: the email
    package would send EUC-JP headers as ISO-2022-JP, which lacks half-width
    katakana."""
    pieces = [words[i:i + 8] for i in range(0, len(words), 8)]
    return " ".join("=?%s?B?%s?=" % (charset, base64.b64encode(p.encode(charset)).decode()) for p in pieces)


def charset_messages(policy):
    messages = []
    for n, (charset, words) in enumerate(CHARSET_TEXTS):
        message = EmailMessage(policy=policy)
        message["From"], message["To"] = "yamada@example.org", "suzuki@example.org"
        message["Subject"] = charset_words(words, charset)
        body = MIMEBase("text", "plain", charset=charset)
        body.set_payload((words + "\n二行目\n" if charset not in ("koi8-r", "iso-8859-7") else words + "\n").encode(charset))
        email.encoders.encode_base64(body)
        message.set_content("x")
        message.make_mixed()
        message.get_payload()[0] = body
        message.add_attachment(random.Random(20 + n).randbytes(40), maintype="application",
                               subtype="octet-stream", filename=words.replace("/", "_") + ".bin")
        messages.append(message)
    return messages


def host_text(text):
    """Text as the library hands it over: what Shift_JIS holds, '?' for the rest."""
    return text.encode("cp932", "replace").decode("cp932")


def python_decoding(path, out):
    """Body text and attachments as Python's email package decodes them."""
    with open(path, "rb") as f:
        message = email.message_from_binary_file(f, policy=email.policy.default)
    SUBJECTS[path] = str(message["Subject"])
    body, files = None, {}
    for part in message.walk():
        if part.is_multipart():
            continue
        if body is None and part.get_content_maintype() == "text":
            body = part.get_content()
            continue
        name = part.get_filename()
        if name is not None and "=?" in name:
            name = str(make_header(decode_header(name)))
        if name is None and part.get_content_type() == "text/html":
            name = "mail.htm"
        if name is not None:
            files[name] = part.get_payload(decode=True)
    return body, files


SUBJECTS = {}
MAILDIR_MESSAGES = []


def gmime_decoding(gmime, path, out):
    subprocess.run([gmime, "decode", path, out], check=True)
    with open(os.path.join(out, "body.txt"), encoding="utf-8") as f:
        body = f.read()
    files = {}
    for name in os.listdir(os.path.join(out, "files")):
        with open(os.path.join(out, "files", name), "rb") as f:
            files[name] = f.read()
    return body, files


def text(body):
    return body.replace("\r\n", "\n").rstrip("\n")


def vexor_read(vexor, path, out, charset):
    os.makedirs(out)
    run = subprocess.run(vexor + ["read", path, "--save", out], capture_output=True,
                         env=dict(os.environ, LC_ALL="C.UTF-8", VEXOR_HOST_CHARSET=charset))
    if run.returncode != 0:
        raise AssertionError(f"vexor read failed: {run.stderr.decode(errors='replace')}")
    lines = run.stdout.decode("utf-8").replace("\r\n", "\n").split("\n")
    subject = next((line[len("Subject: "):] for line in lines if line.startswith("Subject: ")), None)
    VEXOR_SUBJECTS[path] = subject
    start = next(i for i, line in enumerate(lines) if line.startswith("Body: "))
    end = next((i for i in range(start + 1, len(lines)) if lines[i].startswith("File: ")), len(lines))
    body = "\n".join(lines[start:end])[len("Body: "):]
    files = {}
    for raw in os.listdir(os.fsencode(out)):
        # Names on disk are UTF-8 in both host texts.
        try:
            name = raw.decode("utf-8")
        except UnicodeDecodeError:
            name = raw.decode("cp932")
        with open(os.path.join(os.fsencode(out), raw), "rb") as f:
            files[name] = f.read()
    return body, files


VEXOR_SUBJECTS = {}
MAILDIR_MESSAGES = []


def same_bytes(name, ours, theirs):
    # Text decoded from quoted-printable keeps CR LF here, LF in Python.
    if name.endswith(".htm"):
        return ours.replace(b"\r\n", b"\n") == theirs.replace(b"\r\n", b"\n")
    return ours == theirs


def main():
    args = sys.argv[1:]
    work, gmime = args[0], args[1]
    commands, current = [], None
    for arg in args[2:]:
        if arg == "--":
            current = []
            commands.append(current)
        else:
            current.append(arg)
    mail = os.path.join(work, "mail")
    os.makedirs(mail)
    python_messages(mail)
    subprocess.run([gmime, "write", mail], check=True)
    files = [(name, os.path.join(mail, name)) for name in sorted(os.listdir(mail))]
    files += [(f"maildir-{n}", path) for n, path in enumerate(python_maildir(work, MAILDIR_MESSAGES), 1)]
    failures = checked = 0
    for name, path in files:
        peer = "gmime" if name.startswith("gmime") else "python"
        decode = gmime_decoding if peer == "gmime" else lambda _, p, o: python_decoding(p, o)
        want_body, want_files = decode(gmime, path, os.path.join(work, "peer-" + name))
        for (t, vexor), charset in ((c, h) for c in enumerate(commands) for h in ("Shift_JIS", "UTF-8")):
            checked += 1
            body, files = vexor_read(vexor, path, os.path.join(work, f"vexor{t}-{charset}-{name}"), charset)
            problems = []
            host = host_text if charset == "Shift_JIS" else (lambda t: t)
            want = host(want_body)
            # A '?' cannot be part of a file name: the library writes '_'.
            wanted = {host(n).replace("?", "_"): data for n, data in want_files.items()}
            if text(body) != text(want):
                problems.append(f"body {text(body)!r} != {text(want)!r}")
            if sorted(files) != sorted(wanted):
                problems.append(f"files {sorted(files)} != {sorted(wanted)}")
            problems += [f"bytes of {n} differ ({len(files[n])} != {len(wanted[n])})"
                         for n in wanted if n in files and not same_bytes(n, files[n], wanted[n])]
            if path in SUBJECTS and VEXOR_SUBJECTS.get(path) != host(SUBJECTS[path]):
                problems.append(f"subject {VEXOR_SUBJECTS.get(path)!r} != {host(SUBJECTS[path])!r}")
            if problems:
                failures += 1
                print(f"FAILED: {name} through {' '.join(vexor)} in {charset}: " + "; ".join(problems))
            else:
                sizes = sum(len(b) for b in files.values())
                print(f"ok: {name} ({peer}) through {os.path.basename(vexor[-1])} in {charset}: "
                      f"body and {len(files)} files, {sizes} bytes")
    print(f"{checked - failures} of {checked} readings as the peers decode them")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
