#!/usr/bin/python3
"""Runs the curl and oscsend examples of docs/remote.md as written, against a player on the
documented ports (127.0.0.1:8024 and 8025) playing into a pseudo-terminal.

Each ```sh block runs in bash with -e; when a ```text block follows it, the output must be that text.
Any other output line that is JSON must be a status object. After the OSC block the show it loaded
last must be the loaded one, which tells that the commands before it arrived in order."""
import json
import os
import pty
import re
import socket
import subprocess
import sys
import tempfile
import time
import tty
import urllib.request


def main():
    v24, doc = sys.argv[1], sys.argv[2]
    text = open(doc, encoding="utf-8").read()
    blocks = re.findall(r"```(sh|text)\n(.*?)```", text, re.S)
    work = tempfile.mkdtemp(prefix="remotedocs-")
    csv = os.path.join(work, "a.csv")
    with open(csv, "w") as f:
        f.write("Zeit;HEX\n" + "".join("00:%02d:%02d.00;41\n" % (i // 60, i % 60) for i in range(600)))
    for name in ("gala.v24", "probe.v24"):
        subprocess.run([v24, "import", csv, "-o", os.path.join(work, name)], check=True)
    token = "docs-token"
    with open(os.path.join(work, "token"), "w") as f:
        f.write(token)
    os.chmod(os.path.join(work, "token"), 0o600)
    master, slave = pty.openpty()
    tty.setraw(master)
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"), TOKEN=token)
    player = subprocess.Popen([v24, "serve", os.path.join(work, "gala.v24"), "--port", os.ttyname(slave),
                               "--token-file", os.path.join(work, "token")], env=env, stderr=subprocess.PIPE)
    try:
        for _ in range(100):
            try:
                socket.create_connection(("127.0.0.1", 8024), timeout=0.2).close()
                break
            except OSError:
                if player.poll() is not None:
                    print("FAIL: der Player startet nicht (Ports 8024/8025 belegt?):",
                          player.stderr.read().decode(), file=sys.stderr)
                    return 1
                time.sleep(0.05)
        ran = 0
        for i, (kind, body) in enumerate(blocks):
            if kind != "sh":
                continue
            result = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", body], env=env, capture_output=True,
                                    text=True, timeout=30)
            ran += 1
            if result.returncode != 0:
                print("FAIL: Beispiel scheiterte (%d):\n%s\n%s" % (result.returncode, body, result.stderr))
                return 1
            expected = blocks[i + 1][1] if i + 1 < len(blocks) and blocks[i + 1][0] == "text" else None
            if expected is not None:
                if result.stdout != expected:
                    print("FAIL: %s\nergab %r\nerwartet %r" % (body, result.stdout, expected))
                    return 1
                continue
            # curl prints the answers one after the other, without a line break between them.
            decoder, rest = json.JSONDecoder(), result.stdout.strip()
            while rest.startswith("{"):
                status, end = decoder.raw_decode(rest)
                rest = rest[end:].lstrip()
                if "state" not in status:
                    print("FAIL: %s\nergab keinen Status: %s" % (body, status))
                    return 1
            time.sleep(0.2)
        request = urllib.request.Request("http://127.0.0.1:8024/api/status",
                                         headers={"Authorization": "Bearer " + token})
        status = json.load(urllib.request.urlopen(request))
        if status["show"] != "gala.v24" or status["state"] != "stopped":
            print("FAIL: nach den OSC-Beispielen:", status)
            return 1
        if ran < 5:
            print("FAIL: nur %d Beispiele in %s gefunden" % (ran, doc))
            return 1
    finally:
        player.terminate()
        player.wait(timeout=10)
    print("PASS: %d Beispiele aus %s liefen wie beschrieben" % (ran, doc))
    return 0


if __name__ == "__main__":
    sys.exit(main())
