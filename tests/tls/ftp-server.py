#!/usr/bin/python3
# FTP servers with TLS for the integration tests (pyftpdlib with pyOpenSSL,
# Debian's own Python): for each certificate NAME of a make-certs.sh folder,
# one server with AUTH TLS that requires TLS on the control and data
# connections, and one with TLS from the first byte. The user vexor
# (password in DIR/password) owns DIR/home. Writes DIR/port-NAME-starttls
# and DIR/port-NAME-tls, then serves until killed. The good certificate's
# servers listen on the same ports of ::1 too, where the machine has it
# (DIR/ipv6 then exists).
#   ftp-server.py CERTS DIR
import os
import socket
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import TLS_FTPHandler
from pyftpdlib.servers import FTPServer

certs, folder = sys.argv[1], sys.argv[2]
home = os.path.join(folder, "home")
os.makedirs(home, exist_ok=True)
with open(os.path.join(folder, "password")) as f:
    password = f.read().strip()
authorizer = DummyAuthorizer()
authorizer.add_user("vexor", password, home, perm="elradfmw")


def handler(name, implicit):
    attributes = {
        "certfile": os.path.join(certs, name + ".pem"),
        "keyfile": os.path.join(certs, name + ".key"),
        "ssl_context": None,
        "authorizer": authorizer,
        "tls_control_required": True,
        "tls_data_required": True,
        "passive_ports": None,
    }
    if implicit:
        # TLS from the first byte: the handshake before the greeting.
        def handle(self):
            self.secure_connection(self.ssl_context)
            TLS_FTPHandler.handle(self)

        attributes["handle"] = handle
    return type("Handler_" + name.replace("-", "_") + ("_tls" if implicit else ""), (TLS_FTPHandler,), attributes)


servers = []
for name in ("good", "wrong-host", "expired", "unknown-ca"):
    for mode, implicit in (("starttls", False), ("tls", True)):
        server = FTPServer(("127.0.0.1", 0), handler(name, implicit))
        port = server.socket.getsockname()[1]
        with open(os.path.join(folder, "port-%s-%s" % (name, mode)), "w") as f:
            f.write("%d\n" % port)
        servers.append(server)
        if name == "good":
            try:
                FTPServer(("::1", port), handler(name, implicit))
                open(os.path.join(folder, "ipv6"), "w").close()
            except (OSError, socket.error):
                pass
with open(os.path.join(folder, "ready"), "w") as f:
    f.write("ready\n")
# The servers share one event loop: serving one serves them all.
servers[0].serve_forever()
