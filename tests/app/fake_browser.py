#!/usr/bin/env python3
"""A stand-in for the user's browser, installed as xdg-open for the README's
commands: it opens the run's page and answers as a user would, accepting the
device dialog with the values it shows and pressing Imprimir in the preview."""
import json
import os
import re
import sys
import time
import urllib.request

# The command hands over the address, or a private page that leads to it.
target = sys.argv[1]
if os.path.isfile(target):
    with open(target, encoding="utf-8") as f:
        target = re.search(r'url=([^"]+)"', f.read()).group(1)
url = target.rstrip("/") + "/"
origin = "/".join(url.split("/")[:3])  # http://127.0.0.1:PORT, as a browser names the page's origin


def call(path, body=None):
    data = None if body is None else json.dumps(body).encode()
    headers = {"Content-Type": "application/json"}
    if data is not None:
        headers["Origin"] = origin
    req = urllib.request.Request(url + path, data=data, headers=headers)
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read() or b"null")


deadline = time.time() + 120
while time.time() < deadline:
    try:
        state = call("state")
    except OSError:
        break  # the server stopped: the run is over
    view = state.get("view")
    if view == "dialog":
        call("answer", {"seq": state["seq"], "action": "confirm", "fields": state.get("fields", {})})
    elif view == "preview":
        call("answer", {"seq": state["seq"], "action": "print"})
    elif view == "done":
        break
    time.sleep(0.1)
