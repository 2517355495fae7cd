#!/usr/bin/env python3
"""Settings survive a restart: the real program started twice under Xvfb.

Run under an X server (xvfb-run): settings_e2e_test.py <program>
Uses the driver harness of shell_e2e_test.py. No Secret Service answers here,
so the API key's master key lives in the user's data folder.
"""

import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import shell_e2e_test as harness  # noqa: E402

IDENTIFIER = "dev.tallyjot.app"
KEY = "ntn_e2e_secret_0123456789"


class SettingsSurviveRestart(harness.ProgramTest):
    def start(self, env=None):
        env = env or harness.home_env(self.home)
        # No session bus, so no Secret Service answers.
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.home, "no-bus")
        return super().start(env)

    def invoke(self, program, command, args):
        return program.call("window.__TALLYJOT__.invoke(%s, %s)" % (json.dumps(command), json.dumps(args)))

    def test_settings_saved_through_the_bridge_load_at_the_next_start(self):
        first = self.start()
        self.assertEqual(self.invoke(first, "save_settings",
                                     {"apiKey": KEY, "databaseId": "db-e2e", "databaseTitle": "Inbox"}),
                         {"ok": None})
        self.assertEqual(self.invoke(first, "save_selected_properties", {"properties": ["Name", "Due"]}),
                         {"ok": None})
        self.assertEqual(self.invoke(first, "save_prompt_mode_setting", {"promptMode": "minimal"}), {"ok": None})
        self.assertEqual(self.invoke(first, "save_language_setting", {"language": "FR"}),
                         {"err": "Invalid language specified. Only 'en' and 'de' are supported."})
        harness.wait_for(lambda: "Settings validation successful - values match what was saved" in first.stdout(),
                         what="the validation")
        settings = os.path.join(self.home, "config", IDENTIFIER, "settings.json")
        with open(settings, encoding="utf-8") as f:
            text = f.read()
        self.assertNotIn(KEY, text)
        self.assertFalse(text.endswith("\n"))
        self.assertEqual(json.loads(text)["selected_properties"], ["Name", "Due"])
        key_file = os.path.join(self.home, "data", IDENTIFIER, "master.key")
        self.assertEqual(os.stat(key_file).st_mode & 0o777, 0o600)
        self.assertEqual(len([l for l in first.stderr().splitlines() if l.startswith("Secret Service unavailable")]), 1)
        for line in first.stdout().splitlines() + first.stderr().splitlines():
            self.assertNotIn(KEY, line)
        first.command("DELETE", "/window")
        self.assertEqual(first.wait_exit(), 0)
        first.stop()

        second = self.start()
        harness.wait_for(lambda: "Settings loaded from disk successfully" in second.stdout(), what="the load")
        out = second.stdout().splitlines()
        for line in ("Loaded API key from store (length: %d)" % len(KEY),
                     "Loaded database ID from store: db-e2e",
                     "Loaded database title from store: Inbox",
                     'Loaded selected properties from store: ["Name", "Due"]',
                     "Loaded prompt_mode from store: minimal",
                     "Settings loaded from disk successfully: 7 values loaded",
                     "✅ All required settings present - marking setup as completed"):
            self.assertIn(line, out)
        snapshot = self.invoke(second, "load_settings", {})["ok"]
        self.assertEqual(snapshot["notion_api_key"], KEY)
        self.assertEqual(snapshot["notion_database_id"], "db-e2e")
        self.assertEqual(snapshot["prompt_mode"], "minimal")
        self.assertTrue(snapshot["setup_completed"])
        self.assertEqual(self.invoke(second, "is_setup_completed", {}), {"ok": True})


if __name__ == "__main__":
    harness.PROGRAM = os.path.abspath(sys.argv.pop(1))
    started = time.monotonic()
    result = unittest.main(exit=False, verbosity=2).result
    print("e2e run time: %.1f s" % (time.monotonic() - started))
    sys.exit(0 if result.wasSuccessful() else 1)
