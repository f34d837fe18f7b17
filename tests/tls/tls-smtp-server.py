#!/usr/bin/python3
# Small SMTP servers with TLS from the first byte, for the tests that try to
# fool the client's TLS checks. One server for each NAME=CHAIN,KEY[,VERSION]
# argument: it shows the certificates of CHAIN (PEM, server's first) and,
# with VERSION (TLSv1, TLSv1_1 ...), speaks that protocol version only.
# Writes DIR/port-NAME, appends every line a client sent over TLS to
# DIR/lines-NAME and the server name each client indicated ("-" for none)
# to DIR/sni-NAME, and serves until killed. A NAME that starts with "v6-"
# listens on ::1 instead of 127.0.0.1.
#   tls-smtp-server.py DIR NAME=CHAIN,KEY[,VERSION] ...
import os
import socket
import ssl
import sys
import threading
import warnings

# The old versions are what is under test.
warnings.simplefilter("ignore", DeprecationWarning)

folder = sys.argv[1]


def talk(context, conn, name):
    try:
        tls = context.wrap_socket(conn, server_side=True)
    except (ssl.SSLError, OSError):
        conn.close()
        return
    stream = tls.makefile("rwb")
    in_data = False
    try:
        stream.write(b"220 tls.test ready\r\n")
        stream.flush()
        with open(os.path.join(folder, "lines-" + name), "ab") as record:
            for line in stream:
                record.write(line)
                record.flush()
                if in_data:
                    if line == b".\r\n":
                        in_data = False
                        stream.write(b"250 queued\r\n")
                elif line[:4].upper() == b"DATA":
                    in_data = True
                    stream.write(b"354 go on\r\n")
                elif line[:4].upper() == b"QUIT":
                    stream.write(b"221 bye\r\n")
                    stream.flush()
                    break
                else:
                    stream.write(b"250 ok\r\n")
                stream.flush()
    except (ssl.SSLError, OSError):
        pass
    finally:
        tls.close()


def serve(listener, context, name):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=talk, args=(context, conn, name), daemon=True).start()


threads = []
for server in sys.argv[2:]:
    name, files = server.split("=", 1)
    parts = files.split(",")
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(parts[0], parts[1])
    if len(parts) > 2:
        version = getattr(ssl.TLSVersion, parts[2])
        # Old versions need the old ciphers and signatures back.
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.minimum_version = version
        context.maximum_version = version
    def indicated(sock, server_name, ctx, name=name):
        with open(os.path.join(folder, "sni-" + name), "a") as f:
            f.write((server_name or "-") + "\n")
    context.sni_callback = indicated
    v6 = name.startswith("v6-")
    listener = socket.socket(socket.AF_INET6 if v6 else socket.AF_INET)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("::1", 0) if v6 else ("127.0.0.1", 0))
    listener.listen(16)
    with open(os.path.join(folder, "port-" + name), "w") as f:
        f.write("%d\n" % listener.getsockname()[1])
    thread = threading.Thread(target=serve, args=(listener, context, name), daemon=True)
    thread.start()
    threads.append(thread)
with open(os.path.join(folder, "ready"), "w") as f:
    f.write("ready\n")
for thread in threads:
    thread.join()
