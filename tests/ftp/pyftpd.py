"""A pyftpdlib server for the integration tests: pyftpd.py DIR USER PASSWORD.
Serves DIR/home on 127.0.0.1 with a port chosen by the system, written to
DIR/port once it listens, and on the same port of ::1 where the machine
has it (DIR/ipv6 then exists)."""
import socket
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

folder, user, password = sys.argv[1:4]
authorizer = DummyAuthorizer()
authorizer.add_user(user, password, folder + "/home", perm="elradfmwMT")
FTPHandler.authorizer = authorizer
FTPHandler.banner = "pyftpdlib ready"
server = FTPServer(("127.0.0.1", 0), FTPHandler)
port = server.socket.getsockname()[1]
try:
    # Both listen in the one loop that serve_forever runs.
    FTPServer(("::1", port), FTPHandler)
    open(folder + "/ipv6", "w").close()
except (OSError, socket.error):
    pass
with open(folder + "/port.new", "w") as f:
    f.write("%d\n" % port)
import os
os.rename(folder + "/port.new", folder + "/port")
server.serve_forever()
