#!/usr/bin/env python3
"""The pages boot in the real program with the stored theme and accent.

Run under an X server (xvfb-run): pages_e2e_test.py <program>
Uses the driver harness of shell_e2e_test.py.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shell_e2e_test as harness  # noqa: E402

THEME = ("const root = document.documentElement;"
         "return [root.getAttribute('data-theme'),"
         " getComputedStyle(root).getPropertyValue('--primary-button-bg').trim(),"
         " document.getElementById('root').children.length > 0];")


class PagesBootWithTheStoredTheme(harness.ProgramTest):
    def store_dark_theme_and_restart(self):
        first = self.start()
        harness.wait_for(lambda: first.script("return document.readyState") == "complete", what="the page")
        self.assertEqual(first.script(THEME)[0], None, "light theme before anything is stored")
        first.script("localStorage.setItem('tallyjot-dark-mode', 'true');"
                     "localStorage.setItem('tallyjot-accent', '#e74c3c')")
        first.command("DELETE", "/window")
        self.assertEqual(first.wait_exit(), 0)
        first.stop()
        return self.start()

    def test_settings_window_boots_dark_with_the_stored_accent(self):
        again = self.store_dark_theme_and_restart()
        theme = harness.wait_for(lambda: (lambda t: t if t[2] else None)(again.script(THEME)), what="a render")
        self.assertEqual(theme[:2], ["dark", "#e74c3c"])
        self.assertNotIn("panicked", again.stderr())

    def test_quick_add_window_boots_dark_with_the_stored_accent(self):
        again = self.store_dark_theme_and_restart()
        # Pinned, so that focus moving back to the settings page leaves it open.
        self.assertEqual(again.call("window.__TALLYJOT__.invoke('set_quick_add_always_on_top', {alwaysOnTop: true})"),
                         {"ok": None})
        self.assertEqual(again.call("window.__TALLYJOT__.invoke('open_quick_add_prompt', {})"), {"ok": None})
        harness.wait_for(lambda: self.switch_to(again, "quick-add"), what="the quick-add page")
        self.assertIn("window=quick-add", again.script("return location.href"))
        theme = harness.wait_for(lambda: (lambda t: t if t[2] else None)(again.script(THEME)), what="a render")
        self.assertEqual(theme[:2], ["dark", "#e74c3c"])

    @staticmethod
    def switch_to(program, label):
        for handle in program.command("GET", "/window/handles").get("value", []):
            program.command("POST", "/window", {"handle": handle})
            try:
                if program.script("return window.__TALLYJOT__ && window.__TALLYJOT__.currentWindow.label") == label:
                    return True
            except AssertionError:
                pass
        return False


if __name__ == "__main__":
    harness.PROGRAM = os.path.abspath(sys.argv.pop(1))
    result = unittest.main(exit=False, verbosity=2).result
    sys.exit(0 if result.wasSuccessful() else 1)
