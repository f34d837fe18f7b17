#!/usr/bin/env python3
# A token endpoint over HTTPS on loopback for the OAuth transport tests:
# answers every POST with a new bearer token, any other request with 405,
# and writes each request it gets (line, Authorization header, body) to
# LOG. Writes its port to PORT-FILE.
#   https-token-server.py CERT KEY PORT-FILE LOG
import http.server
import json
import ssl
import sys

cert, key, port_file, log = sys.argv[1:5]
counter = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def record(self, body):
        with open(log, "a") as f:
            f.write("%s %s auth=%s body=%s\n" % (self.command, self.path,
                                                 self.headers.get("Authorization", ""), body))

    def answer(self, status, value):
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode()
        self.record(body)
        counter[0] += 1
        self.answer(200, {"access_token": "https-token-%d" % counter[0], "token_type": "Bearer",
                          "expires_in": 3600})

    def do_GET(self):
        self.record("")
        self.answer(405, {"error": "invalid_request"})

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    def handle_error(self, request, client_address):
        pass  # a client that refused the certificate leaves mid-request


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(port_file, "w") as f:
    f.write("%d\n" % server.server_address[1])
server.serve_forever()
