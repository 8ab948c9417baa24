#!/usr/bin/python3
"""The web remote in a real browser: headless chromium through chromium-driver and selenium.

The page loads from /#token=..., Start makes the pseudo-terminal receive the first cue, the position
advances, Stopp stops, and a player killed and started again on the same port is reconnected; a
player that follows Art-Net timecode shows the chase's state and the timecode it hears.
Exit 77 (a skip for CTest) only when chromium or its driver is not installed.
"""
import argparse
import os
import pty
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_pty(fd, timeout):
    """Everything that arrives on the pty's master within timeout seconds."""
    got = b""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], max(0.0, end - time.monotonic()))
        if ready:
            got += os.read(fd, 4096)
    return got


def send_artnet(port, first_frame, stop):
    """Art-Net timecode at 25 frames a second to 127.0.0.1:port from first_frame on, until stop is set."""
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        start = time.monotonic()
        frame = first_frame
        while not stop.is_set():
            f, rest = frame % 25, frame // 25
            packet = b"Art-Net\0" + bytes([0x00, 0x97, 0, 14, 0, 0, f, rest % 60, rest // 60 % 60,
                                           rest // 3600 % 24, 1])
            s.sendto(packet, ("127.0.0.1", port))
            frame += 1
            time.sleep(max(0.0, start + (frame - first_frame) * 0.04 - time.monotonic()))


def wait_for(what, check, timeout=10.0):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("wartete vergeblich auf " + what)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--v24", required=True)
    parser.add_argument("--screenshot")
    args = parser.parse_args()

    chromium = shutil.which("chromium")
    driver = shutil.which("chromedriver")
    if not chromium or not driver:
        print("SKIP: chromium und chromium-driver sind nicht installiert (apt install chromium chromium-driver)")
        return 77
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By

    work = tempfile.mkdtemp(prefix="webremote-")
    csv = os.path.join(work, "a.csv")
    with open(csv, "w") as f:
        f.write("Zeit;HEX\n")
        for i in range(600):  # one cue every tenth of a second, bytes A..Z in turn
            f.write("00:%02d:%02d.%02d;%02X\n" % (i // 600, (i // 10) % 60, (i % 10) * 10, 0x41 + i % 26))
    show = os.path.join(work, "a.v24")
    subprocess.run([args.v24, "import", csv, "-o", show], check=True)
    token_file = os.path.join(work, "token")
    token = "webremote-token"
    with open(token_file, "w") as f:
        f.write(token + "\n")
    os.chmod(token_file, 0o600)
    master, slave = pty.openpty()
    tty.setraw(master)
    port = free_port()
    env = dict(os.environ, XDG_STATE_HOME=os.path.join(work, "state"))
    command = [args.v24, "serve", show, "--port", os.ttyname(slave), "--http", "127.0.0.1:%d" % port,
               "--osc", "127.0.0.1:%d" % free_port(socket.SOCK_DGRAM), "--token-file", token_file]

    def start_player():
        player = subprocess.Popen(command, env=env, stderr=subprocess.DEVNULL)
        def answers():
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                return True
            except OSError:
                return False
        wait_for("den Player", answers)
        return player

    player = start_player()
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=412,915"):
        options.add_argument(flag)
    browser = webdriver.Chrome(service=Service(driver), options=options)
    try:
        browser.get("http://127.0.0.1:%d/#token=%s" % (port, token))
        text = lambda id: browser.find_element(By.ID, id).text
        wait_for("die Verbindung", lambda: text("conn") == "Verbunden")
        # "Verbunden" shows when the socket opens; the first status follows it.
        wait_for("den ersten Status", lambda: text("state") == "Gestoppt")
        read_pty(master, 0.1)
        browser.find_element(By.ID, "start").click()
        first = read_pty(master, 1.0)
        assert first.startswith(b"A"), first
        wait_for("den Zustand Spielt", lambda: text("state") == "Spielt")
        before = text("position")
        wait_for("eine weitere Position", lambda: text("position") != before)
        assert text("position") > before, (before, text("position"))
        # Read in one script: the table is rebuilt at every status, so an element found first may be
        # gone when its text is asked for.
        sent = browser.execute_script("return document.querySelectorAll('#outputs td')[1].textContent")
        assert int(sent) > 0, sent  # the output's figures are shown
        if args.screenshot:
            browser.save_screenshot(args.screenshot)
        browser.find_element(By.ID, "stop").click()
        wait_for("den Zustand Gestoppt", lambda: text("state") == "Gestoppt")
        read_pty(master, 0.2)
        assert read_pty(master, 0.5) == b"", "nach Stopp kam noch etwas an"
        # The player dies and comes back on the same port: the page finds it again by itself.
        player.kill()
        player.wait()
        wait_for("die Meldung der getrennten Verbindung", lambda: "getrennt" in text("conn"))
        player = start_player()
        wait_for("die neue Verbindung", lambda: text("conn") == "Verbunden", timeout=15)
        browser.find_element(By.ID, "start").click()
        assert read_pty(master, 1.0).startswith(b"A")
        wait_for("den Zustand Spielt", lambda: text("state") == "Spielt")
        assert not browser.find_element(By.ID, "chase").is_displayed()
        # Again, following Art-Net timecode: armed it waits, then shows the timecode it hears.
        player.terminate()
        player.wait()
        timecode_port = free_port(socket.SOCK_DGRAM)
        command += ["--chase", "artnet:127.0.0.1:%d" % timecode_port]
        player = start_player()
        wait_for("die neue Verbindung", lambda: text("conn") == "Verbunden", timeout=15)
        wait_for("den Zeitcode der Show", lambda: "nicht gestartet" in text("chase"))
        browser.find_element(By.ID, "start").click()
        wait_for("den Zustand Folgt", lambda: text("state") == "Folgt dem Timecode")
        wait_for("das Warten auf Zeitcode", lambda: "Wartet auf Zeitcode" in text("chase"))
        stop = threading.Event()
        sender = threading.Thread(target=send_artnet, args=(timecode_port, 25 * 3600, stop))
        sender.start()
        try:
            wait_for("den Zustand Synchron", lambda: "Synchron 01:00:0" in text("chase"))
            assert "(25 B/s)" in text("chase"), text("chase")
        finally:
            stop.set()
            sender.join()
    finally:
        browser.quit()
        player.terminate()
        player.wait()
        shutil.rmtree(work, ignore_errors=True)
    print("PASS: die Fernbedienung lädt, startet, zeigt die Position, stoppt und verbindet sich neu")
    return 0


if __name__ == "__main__":
    sys.exit(main())
