#!/usr/bin/env python3
# An OAuth 2.0 token introspection endpoint on loopback for the XOAUTH2
# tests: a POSTed token equal to the one in TOKEN-FILE is active for the
# user vexor, any other is not. Writes its port to PORT-FILE.
#   token-check.py TOKEN-FILE PORT-FILE
import http.server
import json
import sys
import urllib.parse

with open(sys.argv[1]) as f:
    token = f.read().strip()


class Handler(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", 0))).decode()
        given = urllib.parse.parse_qs(body).get("token", [""])[0]
        answer = {"active": True, "username": "vexor"} if given == token else {"active": False}
        data = json.dumps(answer).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
with open(sys.argv[2], "w") as f:
    f.write("%d\n" % server.server_address[1])
server.serve_forever()
