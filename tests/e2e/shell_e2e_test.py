#!/usr/bin/env python3
"""End-to-end tests of the real program, driven by WebKitWebDriver.

Run under an X server (xvfb-run): shell_e2e_test.py <program>
Each test starts the program with its own home folder, connects the driver
to it and talks to the pages' global script object.
"""

import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

PROGRAM = None
BANNER = "========== STARTING tallyjot APPLICATION =========="


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout=10.0, what="condition"):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def home_env(home):
    env = dict(os.environ)
    env.update(
        HOME=home,
        XDG_DATA_HOME=os.path.join(home, "data"),
        XDG_CONFIG_HOME=os.path.join(home, "config"),
        XDG_CACHE_HOME=os.path.join(home, "cache"),
    )
    return env


class Program:
    """The program under test plus a driver session attached to it."""

    def __init__(self, home, env=None):
        self.home = home
        self.out_path = os.path.join(home, "stdout.txt")
        self.err_path = os.path.join(home, "stderr.txt")
        env = env or home_env(home)
        inspector = free_port()
        env["WEBKIT_INSPECTOR_SERVER"] = "127.0.0.1:%d" % inspector
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.proc = subprocess.Popen([PROGRAM], env=env, stdout=out, stderr=err)
        self.driver_port = free_port()
        self.driver = None
        self.session = None
        wait_for(lambda: BANNER in self.stdout(), what="the banner")
        self.driver = subprocess.Popen(
            ["WebKitWebDriver", "--port=%d" % self.driver_port, "--target=127.0.0.1:%d" % inspector],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.session = wait_for(self._new_session, timeout=20, what="a driver session")

    def _new_session(self):
        try:
            answer = self._request("POST", "/session", {"capabilities": {"alwaysMatch": {
                "webkitgtk:browserOptions": {"binary": PROGRAM}}}})
        except (urllib.error.URLError, ConnectionError):
            return None
        return answer.get("value", {}).get("sessionId")

    def _request(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        req = urllib.request.Request("http://127.0.0.1:%d%s" % (self.driver_port, path), data=data,
                                     method=method, headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=30) as f:
                return json.loads(f.read())
        except urllib.error.HTTPError as e:
            return json.loads(e.read())

    def command(self, method, path, body=None):
        return self._request(method, "/session/%s%s" % (self.session, path), body)

    def script(self, source):
        answer = self.command("POST", "/execute/sync", {"script": source, "args": []})
        if isinstance(answer.get("value"), dict) and "error" in answer["value"]:
            raise AssertionError("script failed: %s" % answer["value"])
        return answer["value"]

    def call(self, expression):
        """Awaits a promise in the page: {"ok": value} or {"err": reason}."""
        return self.command("POST", "/execute/async", {"script": (
            "const done = arguments[0];"
            "Promise.resolve().then(() => %s).then(v => done({ok: v === undefined ? null : v}),"
            " e => done({err: typeof e === 'string' ? e : String(e)}));") % expression, "args": []})["value"]

    def stdout(self):
        with open(self.out_path) as f:
            return f.read()

    def stderr(self):
        with open(self.err_path) as f:
            return f.read()

    def wait_exit(self, timeout=15):
        return self.proc.wait(timeout)

    def stop(self):
        if self.driver:
            self.driver.kill()
            self.driver.wait()
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def visible_windows():
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^tallyjot$"],
                           capture_output=True, text=True)
    return found.stdout.split()


class ProgramTest(unittest.TestCase):
    """Each test gets its own home folder; its programs are stopped after it."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tallyjot-e2e-")
        self.programs = []

    def tearDown(self):
        for p in self.programs:
            p.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, env=None):
        p = Program(self.home, env)
        self.programs.append(p)
        return p


class ShellTest(ProgramTest):
    def test_starts_with_banner_and_a_frameless_main_that_its_page_shows_focuses_and_hides(self):
        # `main` is created hidden (the shell's own tests see it so when the
        # setup hook runs); with no setup done, its page shows it.
        p = self.start()
        lines = p.stdout().splitlines()
        self.assertEqual(lines[0], BANNER)
        self.assertEqual(len(lines[1:3]), 2, "second banner line and run's first line")
        self.assertEqual(p.script("return location.href"), "tallyjot://localhost/index.html")
        self.assertEqual(p.script("return window.__TALLYJOT__.currentWindow.label"), "main")
        [xid] = wait_for(visible_windows, what="the page to show its window")
        self.assertEqual(p.call("window.__TALLYJOT__.currentWindow.isVisible()"), {"ok": True})
        geometry = subprocess.run(["xdotool", "getwindowgeometry", xid], capture_output=True, text=True).stdout
        self.assertIn("Geometry: 620x640", geometry)
        hints = subprocess.run(["xprop", "-id", xid, "_MOTIF_WM_HINTS"], capture_output=True, text=True).stdout
        self.assertIn("= 0x2, 0x0,", hints, "decorations flag set and off")
        sizes = subprocess.run(["xprop", "-id", xid, "WM_NORMAL_HINTS"], capture_output=True, text=True).stdout
        self.assertIn("minimum size: 620 by 640", sizes, "not resizable by the user")
        self.assertIn("maximum size: 620 by 640", sizes, "not resizable by the user")
        info = subprocess.run(["xwininfo", "-id", xid], capture_output=True, text=True).stdout
        self.assertIn("Depth: 32", info, "a visual with alpha: transparent")
        wait_for(lambda: p.script("return [innerWidth, innerHeight]") == [620, 640], what="the page's size")

        self.assertEqual(p.call("window.__TALLYJOT__.currentWindow.hide()"), {"ok": None})
        self.assertEqual(p.call("window.__TALLYJOT__.currentWindow.isVisible()"), {"ok": False})
        wait_for(lambda: visible_windows() == [], what="the window to unmap")

        p.call("window.__TALLYJOT__.listen('focus-changed', e => (window.seen = window.seen || []).push(e))")
        self.assertEqual(p.call("window.__TALLYJOT__.currentWindow.show()"), {"ok": None})
        self.assertEqual(p.call("window.__TALLYJOT__.currentWindow.isVisible()"), {"ok": True})
        self.assertEqual(p.call("window.__TALLYJOT__.currentWindow.setFocus()"), {"ok": None})
        wait_for(lambda: p.script("return document.hasFocus()"), what="focus")
        self.assertIn({"event": "focus-changed", "payload": True},
                      wait_for(lambda: p.script("return window.seen || null"), what="the focus event"))

        self.assertEqual(p.call("window.__TALLYJOT__.currentWindow.hide()"), {"ok": None})
        wait_for(lambda: visible_windows() == [], what="the window to unmap")

    def test_page_drags_its_window_from_a_press(self):
        p = self.start()
        p.call("window.__TALLYJOT__.currentWindow.show()")
        [xid] = wait_for(visible_windows, what="a mapped window")

        def position():
            out = subprocess.run(["xdotool", "getwindowgeometry", xid], capture_output=True, text=True).stdout
            return out.split("Position: ", 1)[1].split(" ", 1)[0]

        start = position()
        p.script("document.addEventListener('mousedown', () => window.__TALLYJOT__.currentWindow.startDragging()"
                 ".then(() => { window.dragging = true; }))")
        subprocess.run(["xdotool", "mousemove", "100", "100", "mousedown", "1"], check=True)
        wait_for(lambda: p.script("return window.dragging || null"), what="the drag to start")
        for x, y in [(150, 130), (200, 160)]:
            subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
            time.sleep(0.1)
        subprocess.run(["xdotool", "mouseup", "1"], check=True)
        moved = wait_for(lambda: position() != start and position(), what="the window to move")
        self.assertNotEqual(moved, start)

    def test_page_calls_commands_and_the_grant_refuses_what_pages_may_not_do(self):
        p = self.start()
        snapshot = p.call("window.__TALLYJOT__.invoke('load_settings')")["ok"]
        self.assertEqual(snapshot["shortcut"], "CommandOrControl+Shift+M")
        self.assertEqual(snapshot["selected_properties"], [])
        self.assertEqual(p.call("window.__TALLYJOT_INTERNALS__.invoke('load_settings')")["ok"], snapshot)
        self.assertEqual(p.call("window.__TALLYJOT__.invoke('close_window')"),
                         {"err": "Command close_window not found"})
        self.assertEqual(p.call("window.__TALLYJOT__.invoke('debug_parameters', {})"),
                         {"err": "invalid args `apiKey` for command `debug_parameters`: "
                                 "command debug_parameters missing required key apiKey"})
        self.assertEqual(p.call("window.__TALLYJOT__.invoke('debug_parameters', new Uint8Array([1, 2]))"),
                         {"err": "invalid args `apiKey` for command `debug_parameters`: command debug_parameters "
                                 "expected a value for key apiKey but the IPC call used a bytes payload"})
        self.assertEqual(p.call("window.__TALLYJOT__.invoke('load_settings', [1])"),
                         {"err": "command arguments must be an object"})
        refused = {
            "shell:window.set_size": "{width: 10, height: 10}",
            "shell:window.set_always_on_top": "{alwaysOnTop: true}",
            "shell:window.set_decorations": "{decorations: true}",
            "shell:window.set_position": "{x: 0, y: 0}",
            "shell:window.create": "{label: 'other'}",
            "shell:store.set": "{key: 'k', value: 1}",
            "shell:dialog.open": "{}",
            "shell:positioner.move_window": "{position: 0}",
        }
        for op, args in refused.items():
            with self.subTest(op=op):
                answer = p.call("window.__TALLYJOT__.invoke('%s', %s)" % (op, args))
                self.assertEqual(answer, {"err": "%s not allowed on window main" % op[len("shell:"):]})
        # Nothing changed, and what the pages use keeps working.
        wait_for(visible_windows, what="the page to show its window")
        wait_for(lambda: p.script("return [innerWidth, innerHeight]") == [620, 640], what="the page's size")
        self.assertEqual(p.call("window.__TALLYJOT__.currentWindow.isVisible()"), {"ok": True})
        self.assertEqual(p.call("window.__TALLYJOT__.listen('settings-reset', () => {}).then(f => typeof f)"),
                         {"ok": "function"})

    def test_messages_not_sent_by_the_page_script_are_dropped_with_a_log_line(self):
        p = self.start()
        for message in ["'not json'", "'[1, 2]'", "JSON.stringify({id: 1, cmd: 'load_settings'})",
                        "JSON.stringify({id: 1})", "42"]:
            p.script("window.webkit.messageHandlers.tallyjot.postMessage(%s)" % message)
        wait_for(lambda: p.stderr().count(
            "Dropped a page message from outside the program's own document in window main") == 5,
                 what="five log lines")
        self.assertEqual(p.call("window.__TALLYJOT__.invoke('test_command')"),
                         {"ok": "GTK3 (app.cpp) is working!"})
        self.assertIsNone(p.proc.poll())

    def test_a_page_of_another_origin_gets_nothing(self):
        class Page(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                body = b"<!doctype html><title>other</title><p>other origin</p>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        server = http.server.HTTPServer(("127.0.0.1", 0), Page)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.addCleanup(server.shutdown)
        other = "http://127.0.0.1:%d/" % server.server_port

        env = home_env(self.home)
        # Test builds only: windows may show pages of this origin in place.
        env["TALLYJOT_TEST_FOREIGN_ORIGIN"] = other.rstrip("/")
        p = self.start(env)
        wait_for(visible_windows, what="the page to settle and show its window")
        p.command("POST", "/url", {"url": other})
        wait_for(lambda: p.script("return location.href") == other, what="the other page")
        self.assertEqual(p.script("return [typeof window.__TALLYJOT__, typeof window.__TALLYJOT_INTERNALS__]"),
                         ["undefined", "undefined"])
        p.script("window.webkit.messageHandlers.tallyjot.postMessage("
                 "JSON.stringify({id: 1, cmd: 'shell:window.show'}))")
        p.script("window.webkit.messageHandlers.tallyjot.postMessage("
                 "JSON.stringify({id: 2, cmd: 'load_settings'}))")
        wait_for(lambda: p.stderr().count(
            "Dropped a page message from outside the program's own document in window main") == 2,
                 what="the refusals")

    def test_app_scheme_serves_the_pages_with_the_lookup_rule(self):
        p = self.start()
        index = p.call("fetch('/index.html').then(r => r.text())")["ok"]
        script = index.split('src="', 1)[1].split('"', 1)[0]
        fetch = ("fetch(%s).then(r => r.text().then(t => [t === %s, r.headers.get('content-type'),"
                 " r.headers.get('access-control-allow-origin')]))")
        cases = [
            ("'/'", "index", "text/html"),
            ("'/?window=quick-add'", "index", "text/html"),
            ("'/index.html#top'", "index", "text/html"),
            ("'/assets/'", "index", "text/html"),
            ("'/no/such/page'", "index", "text/html"),
            ("'/%69ndex.html'", "index", "text/html"),
            ("'/%E0%A4%A.css'", "index", "text/css"),
            ("'/index'", "index", "text/html"),
        ]
        for path, body, kind in cases:
            with self.subTest(path=path):
                same, content_type, allow = p.call(fetch % (path, json.dumps(index)))["ok"]
                self.assertTrue(same)
                self.assertEqual(content_type, kind)
                self.assertEqual(allow, "tallyjot://localhost")
        served = p.call("fetch(%s).then(r => r.headers.get('content-type'))" % json.dumps(script))
        self.assertEqual(served, {"ok": "text/javascript"})

    def test_link_to_another_origin_opens_in_the_system_handler_never_in_the_view(self):
        env = home_env(self.home)
        record = os.path.join(self.home, "opened.txt")
        apps = os.path.join(env["XDG_DATA_HOME"], "applications")
        os.makedirs(apps)
        os.makedirs(env["XDG_CONFIG_HOME"])
        with open(os.path.join(apps, "record-url.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Record\n"
                    "Exec=sh -c 'echo \"$1\" >> %s' sh %%u\n"
                    "MimeType=x-scheme-handler/https;x-scheme-handler/file;\n" % record)
        with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/https=record-url.desktop\n"
                    "x-scheme-handler/file=record-url.desktop\n")
        p = self.start(env)
        p.script("""
          for (const [id, href] of [['file', 'file:///etc/hostname'], ['web', 'https://example.invalid/page']]) {
            const a = document.createElement('a');
            a.id = id; a.href = href; a.target = '_blank'; a.textContent = id;
            document.body.appendChild(a);
          }""")
        p.script("""
          const a = document.createElement('a');
          a.id = 'ctrl'; a.href = 'https://example.invalid/held'; a.textContent = 'ctrl';
          document.body.appendChild(a);""")
        p.script("document.getElementById('file').click()")
        p.script("document.getElementById('web').click()")
        p.script("document.getElementById('ctrl').dispatchEvent(new MouseEvent('click',"
                 " {bubbles: true, cancelable: true, button: 0, ctrlKey: true}))")

        def opened():
            if not os.path.exists(record):
                return None
            with open(record) as f:
                return sorted(f.read().split())

        self.assertEqual(wait_for(lambda: opened() if len(opened() or []) >= 2 else None, what="two opened"),
                         ["https://example.invalid/held", "https://example.invalid/page"])
        self.assertEqual(p.script("return location.href"), "tallyjot://localhost/index.html")
        self.assertEqual(p.call("window.__TALLYJOT__.invoke('shell:opener.open_url', {url: 'file:///etc/hostname'})"),
                         {"err": "opening file:///etc/hostname is not allowed"})

    def test_closing_main_ends_the_process_with_code_0_and_local_storage_survives(self):
        p = self.start()
        p.script("localStorage.setItem('e2e-probe', 'written in the first run')")
        p.command("DELETE", "/window")
        self.assertEqual(p.wait_exit(), 0)
        self.assertIn("Window 'main' was destroyed.", p.stdout())
        self.assertNotIn("panicked", p.stderr())
        p.stop()

        again = self.start()
        self.assertEqual(again.script("return localStorage.getItem('e2e-probe')"), "written in the first run")

    def test_without_a_display_run_fails_with_one_error_line_and_code_0(self):
        env = home_env(self.home)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        done = subprocess.run([PROGRAM], env=env, capture_output=True, text=True, timeout=30)
        self.assertEqual(done.returncode, 0)
        self.assertEqual(done.stdout.splitlines()[0], BANNER)
        self.assertEqual(len(done.stdout.splitlines()), 3)
        errors = done.stderr.splitlines()
        self.assertEqual(len([l for l in errors if l.startswith("Application error: ")]), 1, done.stderr)
        self.assertNotIn("panicked", done.stderr)


if __name__ == "__main__":
    PROGRAM = os.path.abspath(sys.argv.pop(1))
    started = time.monotonic()
    result = unittest.main(exit=False, verbosity=2).result
    print("e2e run time: %.1f s" % (time.monotonic() - started))
    sys.exit(0 if result.wasSuccessful() else 1)
