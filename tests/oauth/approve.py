#!/usr/bin/env python3
# Answers a device code through the provider's own pages, as a person in a
# browser would: confirms the code, signs in and consents (approve) or
# aborts at the confirmation (deny).
#   approve.py CA-FILE VERIFICATION-URI USER-CODE approve|deny [LOGIN]
# Prints the title of the page it ends on; exits 1 when a page is not the
# one expected.
import html.parser
import http.cookiejar
import ssl
import sys
import urllib.parse
import urllib.request

ca, uri, user_code, action = sys.argv[1:5]
login = sys.argv[5] if len(sys.argv) > 5 else "vexor"


class Page(html.parser.HTMLParser):
    """The forms of a page (id, action, fields) and its title."""

    def __init__(self, text):
        super().__init__()
        self.forms, self.title, self._in_title = [], "", False
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag == "form":
            self.forms.append({"id": a.get("id", ""), "action": a.get("action", ""), "fields": {}})
        elif tag == "input" and self.forms and a.get("name"):
            self.forms[-1]["fields"][a["name"]] = a.get("value", "")
        elif tag == "title":
            self._in_title = True

    def handle_endtag(self, tag):
        if tag == "title":
            self._in_title = False

    def handle_data(self, data):
        if self._in_title:
            self.title += data.strip()


context = ssl.create_default_context(cafile=ca)
opener = urllib.request.build_opener(
    urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()),
    urllib.request.HTTPSHandler(context=context),
)


def fetch(url, fields=None):
    data = urllib.parse.urlencode(fields).encode() if fields is not None else None
    with opener.open(url, data, timeout=10) as answer:
        return answer.geturl(), Page(answer.read().decode())


def submit(url, page, form_id, **extra):
    form = next((f for f in page.forms if f["id"] == form_id or not form_id), None)
    if form is None:
        sys.exit("no form %s on the page '%s'" % (form_id or "at all", page.title))
    fields = dict(form["fields"], **extra)
    return fetch(urllib.parse.urljoin(url, form["action"]), fields)


url, page = fetch(uri)
done = "Sign-in Success" if action != "deny" else "Sign-in"
for _ in range(10):
    if page.title == done and not any(f["id"] == "op.deviceConfirmForm" for f in page.forms):
        break
    ids = [f["id"] for f in page.forms]
    if "op.deviceInputForm" in ids:
        url, page = submit(url, page, "op.deviceInputForm", user_code=user_code)
    elif "op.deviceConfirmForm" in ids:
        extra = {"abort": "yes"} if action == "deny" else {}
        url, page = submit(url, page, "op.deviceConfirmForm", **extra)
    elif page.forms and "login" in page.forms[0]["fields"]:
        # The provider's development sign-in takes any password.
        url, page = submit(url, page, "", login=login, password="any")
    elif page.forms:
        # Consent, and the pages that only post themselves on.
        url, page = submit(url, page, "")
    else:
        break
print(page.title)
if page.title != done:
    sys.exit(1)
