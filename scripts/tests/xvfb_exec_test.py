#!/usr/bin/env python3
"""scripts/xvfb-exec.sh: every one of many runs started at the same moment gets
a server of its own that accepts its client (and only a client with the
cookie), the command's exit status comes back, and a server that cannot start
is reported."""
import os
import shutil
import socket
import struct
import subprocess
import sys
import unittest

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
SCRIPT = os.path.join(ROOT, "scripts", "xvfb-exec.sh")
COOKIE = b"MIT-MAGIC-COOKIE-1"


def cookie_for(display, auth_file):
    """The cookie the authority file holds for the display number."""
    with open(auth_file, "rb") as f:
        data = f.read()
    pos = 0
    while pos < len(data):
        pos += 2  # the address family
        fields = []
        for _ in range(4):
            (n,) = struct.unpack_from(">H", data, pos)
            fields.append(data[pos + 2:pos + 2 + n])
            pos += 2 + n
        _address, number, name, value = fields
        if name == COOKIE and number.decode() == display:
            return value
    return None


def connect(display, cookie):
    """True when the server of the display accepts the connection setup."""
    name = COOKIE if cookie else b""
    value = cookie or b""
    pad = lambda b: b + b"\0" * (-len(b) % 4)
    setup = struct.pack("<cxHHHHxx", b"l", 11, 0, len(name), len(value)) + pad(name) + pad(value)
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.settimeout(10)
        s.connect("/tmp/.X11-unix/X" + display)
        s.sendall(setup)
        return s.recv(1) == b"\1"


CLIENT = """
import os, sys
sys.path.insert(0, {here!r})
import xvfb_exec_test as t
display = os.environ["DISPLAY"].lstrip(":")
cookie = t.cookie_for(display, os.environ["XAUTHORITY"])
with_cookie = cookie is not None and t.connect(display, cookie)
without = t.connect(display, None)
print(display, with_cookie, without)
""".format(here=os.path.dirname(os.path.abspath(__file__)))


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xauth"), "needs Xvfb and xauth")
class XvfbExec(unittest.TestCase):
    def run_script(self, *args):
        return subprocess.Popen(["sh", SCRIPT, "-s", "-screen 0 64x64x24", *args],
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def test_runs_started_together_each_get_a_server_that_wants_the_cookie(self):
        # More than the ten display numbers that xvfb-run -a tries.
        runs = [self.run_script(sys.executable, "-c", CLIENT) for _ in range(16)]
        ended = [r.communicate(timeout=120) for r in runs]
        results = []
        for r, (out, err) in zip(runs, ended):
            self.assertEqual(r.returncode, 0, err)
            results.append(out.split())
        displays = [d for d, _, _ in results]
        self.assertEqual(len(set(displays)), len(runs), displays)
        for display, with_cookie, without in results:
            self.assertEqual((with_cookie, without), ("True", "False"), display)

    def test_the_exit_status_of_the_command_comes_back(self):
        r = self.run_script("sh", "-c", "exit 7")
        r.communicate(timeout=60)
        self.assertEqual(r.returncode, 7)

    def test_a_server_that_cannot_start_is_reported(self):
        r = subprocess.run(["sh", SCRIPT, "-s", "-no-such-option", "true"],
                           stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertIn("xvfb-exec.sh: the X server did not start:", r.stderr)
        self.assertIn("Unrecognized option: -no-such-option", r.stderr)


if __name__ == "__main__":
    unittest.main()
