"""A pyftpdlib server for the integration tests: pyftpd.py DIR USER PASSWORD.
Serves DIR/home on 127.0.0.1 with a port chosen by the system, written to
DIR/port once it listens."""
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
with open(folder + "/port.new", "w") as f:
    f.write("%d\n" % server.socket.getsockname()[1])
import os
os.rename(folder + "/port.new", folder + "/port")
server.serve_forever()
