#!/usr/bin/env python3
# Checks the OAuth rig without Vexor, so that a failure of the Vexor steps
# is not the rig's: each client authentication gets a token, the device
# grant is approved through the provider's pages and its refresh token
# rotates, and a token logs in with XOAUTH2 and OAUTHBEARER on SMTP, POP3
# and IMAP while a wrong one is refused.
#   rig-check.py DIR     (DIR of rig.sh start)
import base64
import imaplib
import json
import os
import poplib
import smtplib
import ssl
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request
import uuid

rig = sys.argv[1]
env = dict(line.strip().split("=", 1) for line in open(os.path.join(rig, "rig.env")) if "=" in line)
issuer, ca, oauth = env["OAUTH_ISSUER"], env["OAUTH_CA"], env["OAUTH_DIR"]
context = ssl.create_default_context(cafile=ca)
failures = []


def secret(name):
    with open(os.path.join(oauth, "secret-" + name)) as f:
        return f.read().strip()


def post(path, fields, headers=None):
    request = urllib.request.Request(issuer + path, urllib.parse.urlencode(fields).encode(), headers or {})
    try:
        with urllib.request.urlopen(request, context=context, timeout=10) as answer:
            return json.load(answer)
    except urllib.error.HTTPError as e:
        return json.load(e)


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def assertion(client):
    now = int(time.time())
    head = b64url(json.dumps({"alg": "RS256", "kid": "vexor-rig-key", "typ": "JWT"}).encode())
    claims = {"iss": client, "sub": client, "aud": issuer + "/token", "iat": now, "exp": now + 60,
              "jti": str(uuid.uuid4())}
    body = b64url(json.dumps(claims).encode())
    signature = subprocess.run(["openssl", "dgst", "-sha256", "-sign", os.path.join(oauth, "jwt.key")],
                               input=(head + "." + body).encode(), capture_output=True, check=True).stdout
    return head + "." + body + "." + b64url(signature)


def client_token(kind):
    fields = {"grant_type": "client_credentials", "scope": "mail"}
    headers = {}
    if kind == "basic":
        pair = "vexor-basic:" + secret("basic")
        headers["Authorization"] = "Basic " + base64.b64encode(pair.encode()).decode()
    elif kind == "post":
        fields.update(client_id="vexor-post", client_secret=secret("post"))
    else:
        fields.update(client_assertion_type="urn:ietf:params:oauth:client-assertion-type:jwt-bearer",
                      client_assertion=assertion("vexor-jwt"))
    return post("/token", fields, headers)


def device_token():
    grant = "urn:ietf:params:oauth:grant-type:device_code"
    start = post("/device/auth", {"client_id": "vexor-device", "scope": "openid offline_access mail"})
    here = os.path.dirname(os.path.abspath(__file__))
    subprocess.run([sys.executable, os.path.join(here, "approve.py"), ca, start["verification_uri_complete"],
                    start["user_code"], "approve"], check=True, stdout=subprocess.DEVNULL)
    return post("/token", {"client_id": "vexor-device", "grant_type": grant, "device_code": start["device_code"]})


def sasl(mechanism, token, port):
    if mechanism == "XOAUTH2":
        return "user=%s\x01auth=Bearer %s\x01\x01" % (env["MAILBOX_USER"], token)
    return "n,a=%s,\x01host=127.0.0.1\x01port=%s\x01auth=Bearer %s\x01\x01" % (env["MAILBOX_USER"], port, token)


def logs_in(protocol, mechanism, token):
    try:
        if protocol == "imap":
            port = env["IMAPS_PORT"]
            c = imaplib.IMAP4_SSL("127.0.0.1", int(port), ssl_context=context)
            c.authenticate(mechanism, lambda _: sasl(mechanism, token, port).encode())
            c.logout()
        elif protocol == "pop3":
            port = env["POP3S_PORT"]
            c = poplib.POP3_SSL("127.0.0.1", int(port), context=context)
            c._shortcmd("AUTH %s %s" % (mechanism, base64.b64encode(sasl(mechanism, token, port).encode()).decode()))
            c.quit()
        else:
            port = env["SMTP_PORT"]
            c = smtplib.SMTP("127.0.0.1", int(port), timeout=10)
            c.starttls(context=context)
            c.ehlo()
            code, _ = c.docmd("AUTH", mechanism + " " + base64.b64encode(sasl(mechanism, token, port).encode()).decode())
            if code == 334:
                c.docmd("")
            c.quit()
            return code == 235
        return True
    except (imaplib.IMAP4.error, poplib.error_proto, smtplib.SMTPException):
        return False


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


tokens = {kind: client_token(kind) for kind in ("basic", "post", "jwt")}
for kind, answer in tokens.items():
    check("access_token" in answer, "client_secret %s token: %s" % (kind, answer.get("error", "given")))
wrong = post("/token", {"grant_type": "client_credentials", "client_id": "vexor-post", "client_secret": "wrong"})
check(wrong.get("error") == "invalid_client", "a wrong secret is invalid_client")

device = device_token()
check("refresh_token" in device, "device grant approved through the provider's pages")
renewed = post("/token", {"client_id": "vexor-device", "grant_type": "refresh_token",
                          "refresh_token": device.get("refresh_token", "")})
check(renewed.get("refresh_token", device.get("refresh_token")) != device.get("refresh_token"),
      "the refresh token rotates")

token = tokens["post"].get("access_token", "")
for protocol in ("smtp", "pop3", "imap"):
    for mechanism in ("XOAUTH2", "OAUTHBEARER"):
        check(logs_in(protocol, mechanism, token), "%s %s logs in" % (protocol, mechanism))
        check(not logs_in(protocol, mechanism, "not-a-token"), "%s %s refuses a wrong token" % (protocol, mechanism))
check(logs_in("imap", "OAUTHBEARER", renewed.get("access_token", "")), "a device token logs in")

sys.exit(1 if failures else 0)
