#!/usr/bin/env python3
"""The Windows installer under Wine, in a Wine prefix made fresh for this run.

  installer_test.py <installer.exe> <portable.zip> <installed_probe.exe> <WebView2 loader double>

Silent installs and uninstalls (/S) as an administrator would script them; what they leave is read
with installed_probe.exe, a Windows program that asks the registry and the shell's link object, and
from the prefix's folders. The installed program is started once with the WebView2 loader double in
place of the real loader (Wine has no WebView2 runtime), and closed as a user would close it.
"""
import hashlib
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

PRODUCT = "Velk AI助手网页版"
APP_ID = "com.quillstone.app"
WEBVIEW2_CLIENT = r"Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_KEYS = {
    "per-machine": "HKLM\\SOFTWARE\\WOW6432Node\\" + WEBVIEW2_CLIENT,
    "per-user": "HKCU\\Software\\" + WEBVIEW2_CLIENT,
}
INSTALLED_FILES = ["quillstone.exe", "WebView2Loader.dll", "THIRD-PARTY-NOTICES.txt", "uninstall.exe"]

INSTALLER, PORTABLE_ZIP, PROBE, DOUBLE = (None,) * 4
install_seconds = []


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Prefix:
    """A Wine prefix of its own, with a home folder of its own: Wine links the prefix's Desktop and
    Documents to folders in $HOME, and the test must not write into the real one."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quillstone-installer-")
        self.home = os.path.join(self.root, "home")
        os.mkdir(self.home)
        self.env = dict(os.environ)
        self.env.update({
            "WINEPREFIX": os.path.join(self.root, "prefix"),
            "HOME": self.home,
            "WINEDEBUG": "-all",
            # No Mono or Gecko offers, and no menu entries of the host made from the shortcuts.
            "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d",
        })
        self.env.pop("DISPLAY", None)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.wine("wineboot", "--init")
        # Windows without a display (the null graphics driver), and no crash dialog to wait on.
        for args in (["HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "null"],
                     ["HKCU\\Software\\Wine\\WineDbg", "/v", "ShowCrashDialog", "/t", "REG_DWORD", "/d", "0"],
                     ["HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug", "/v", "Auto", "/d", "1"]):
            self.reg("add", *args, "/f")
        # The prefix's processes end, so that the desktop process starts again with those settings; then
        # one server for the prefix, kept running between the programs: each would otherwise start
        # one and wait seconds for it to end.
        self.server("-k")
        self.server("-w")
        self.server("-p")

    def close(self):
        self.server("-k")
        shutil.rmtree(self.root, ignore_errors=True)

    def wine(self, *args, check=True):
        # Output goes through files, not pipes: a process that Wine starts for the prefix (its
        # services, the desktop) inherits them and would hold a pipe open long after the program.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run(["wine", *args], env=self.env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                    timeout=180)
            out.seek(0)
            err.seek(0)
            result.stdout, result.stderr = out.read(), err.read()
        if check and result.returncode != 0:
            raise AssertionError(f"wine {args} ended with {result.returncode}: {result.stderr!r}")
        return result

    def server(self, *args):
        subprocess.run(["wineserver", *args], env=self.env, timeout=300, check=False)

    def reg(self, *args):
        return self.wine("reg", *args, check=False)

    def unix(self, windows_path):
        """The prefix's file for a path on drive C."""
        drive, _, rest = windows_path.partition(":\\")
        assert drive.upper() == "C", windows_path
        return os.path.join(self.env["WINEPREFIX"], "drive_c", *rest.split("\\"))

    def windows_path(self, path):
        return "Z:" + os.path.abspath(path).replace("/", "\\")

    def run_setup(self, exe, *switches):
        """Runs an installer or uninstaller and waits for it and whatever it started: an uninstaller
        goes on from a copy of itself, so that it can delete itself."""
        result = json.loads(self.wine(PROBE, "install", exe, *switches).stdout.decode("utf-8"))
        assert result.get("stillRunning") == 0, result
        return result

    def install(self, *switches):
        result = self.run_setup(self.windows_path(INSTALLER), "/S", *switches)
        if result["exitCode"] == 0:
            install_seconds.append(result["seconds"])
        return result["exitCode"]

    def silent_uninstall(self, *switches):
        """Runs the Uninstall entry's QuietUninstallString, as an administrator's script would, with
        `switches` added before NSIS's _?=, which must end the line."""
        command = self.state()["uninstall"]["QuietUninstallString"]
        assert command.startswith('"'), command
        exe, _, rest = command[1:].partition('" ')
        words = rest.split(" ")
        in_place = [w for w in words if w.startswith("_?=")]
        others = [w for w in words if not w.startswith("_?=")]
        return self.run_setup(exe, *others, *switches, *in_place)

    def uninstall(self, *switches):
        """A silent uninstall; one that went through ended with 0 only once the program's entry was
        gone (the folder goes with the uninstaller's own file right after, see run_setup's wait)."""
        result = self.silent_uninstall(*switches)
        if result["exitCode"] == 0:
            assert not result["entryAtExit"], result
        return result["exitCode"]

    def state(self):
        return json.loads(self.wine(PROBE, "state").stdout.decode("utf-8"))

    def set_runtime(self, registration, version):
        for name, key in RUNTIME_KEYS.items():
            if name == registration:
                self.reg("add", key, "/v", "pv", "/d", version, "/f")
            else:
                self.reg("delete", key, "/f")


class InstallerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = Prefix()
        with zipfile.ZipFile(PORTABLE_ZIP) as z:
            cls.shipped = {os.path.basename(n): hashlib.sha256(z.read(n)).hexdigest()
                           for n in z.namelist() if not n.endswith("/")}

    @classmethod
    def tearDownClass(cls):
        cls.prefix.close()

    def setUp(self):
        # Each test starts from a prefix without the program, whatever an earlier one left.
        if self.prefix.state()["uninstall"] is not None:
            self.prefix.uninstall("/RemoveProfile")
        self.assert_nothing_installed(self.prefix.state())

    def assert_nothing_installed(self, state):
        self.assertIsNone(state["uninstall"])
        self.assertIsNone(state["startMenu"])
        self.assertIsNone(state["desktop"])

    def assert_installed(self, state, desktop_shortcut):
        values = state["uninstall"]
        self.assertIsNotNone(values, "no Uninstall entry")
        location = values["InstallLocation"]
        self.assertTrue(location.lower().startswith(state["localAppData"].lower() + "\\programs\\"), location)
        folder = self.prefix.unix(location)
        self.assertEqual(sorted(os.listdir(folder)), sorted(INSTALLED_FILES))
        for name, digest in self.shipped.items():
            self.assertEqual(sha256(os.path.join(folder, name)), digest, name)

        exe = location + "\\quillstone.exe"
        self.assertEqual(values["DisplayName"], PRODUCT)
        self.assertEqual(values["DisplayVersion"], "0.1.0")
        self.assertEqual(values["Publisher"], "Quillstone")
        self.assertEqual(values["DisplayIcon"], f'"{exe}",0')
        self.assertEqual(values["UninstallString"], f'"{location}\\uninstall.exe"')
        self.assertEqual(values["QuietUninstallString"], f'"{location}\\uninstall.exe" /S _?={location}')
        size_kib = sum(os.path.getsize(os.path.join(folder, n)) for n in INSTALLED_FILES) / 1024
        self.assertAlmostEqual(values["EstimatedSize"], size_kib, delta=len(INSTALLED_FILES))

        expected_link = {"target": exe, "arguments": "", "icon": exe, "iconIndex": 0, "workingDirectory": location}
        self.assertEqual(state["startMenu"], expected_link)
        self.assertEqual(state["desktop"], expected_link if desktop_shortcut else None)

    def running_program_stops_install_and_uninstall(self, location):
        """While the program runs, an upgrade or an uninstall stops and leaves everything as it was,
        instead of leaving a half-replaced program behind a success."""
        p = self.prefix
        folder = p.unix(location)
        before = {n: sha256(os.path.join(folder, n)) for n in os.listdir(folder)}
        program = subprocess.Popen(["wine", location + "\\quillstone.exe"], env=p.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 60
            while p.state()["programWindows"] == 0:
                self.assertIsNone(program.poll(), "the program ended before its window opened")
                self.assertLess(time.monotonic(), deadline, "no window")
                time.sleep(0.2)
            self.assertEqual(p.run_setup(p.windows_path(INSTALLER), "/S")["exitCode"], 2)
            # The uninstaller says so in its exit code, and has left nothing running behind it.
            refused = p.silent_uninstall()
            self.assertEqual(refused["exitCode"], 2, refused)
            self.assertEqual(refused["runningAtExit"], 0, refused)
            self.assertTrue(refused["entryAtExit"], refused)
            state = p.state()
            self.assertEqual(state["programWindows"], 1)
            self.assertIsNotNone(state["uninstall"])
            self.assertEqual({n: sha256(os.path.join(folder, n)) for n in os.listdir(folder)}, before)
        finally:
            p.wine(PROBE, "close")
            code = program.wait(timeout=60)
        self.assertEqual(code, 0)

    def test_runtime_check_stops_the_install_when_no_runtime_is_registered(self):
        cases = [  # registration, registered version, whether it counts as installed
            (None, None, False),
            ("per-machine", "0.0.0.0", False),
            ("per-user", "", False),
            ("per-machine", "120.0.2210.91", True),
            ("per-user", "121.0.2277.83", True),
        ]
        for registration, version, present in cases:
            with self.subTest(registration=registration, version=version):
                self.prefix.set_runtime(registration, version)
                code = self.prefix.install()
                state = self.prefix.state()
                if present:
                    self.assertEqual(code, 0)
                    self.assert_installed(state, desktop_shortcut=True)
                    self.assertEqual(self.prefix.uninstall(), 0)
                    state = self.prefix.state()
                else:
                    self.assertEqual(code, 2)
                self.assert_nothing_installed(state)

    def test_install_start_upgrade_and_uninstall(self):
        p = self.prefix
        p.set_runtime("per-user", "120.0.2210.91")
        self.assertEqual(p.install(), 0)
        state = p.state()
        self.assert_installed(state, desktop_shortcut=True)
        location = state["uninstall"]["InstallLocation"]
        folder = p.unix(location)
        profile = p.unix(state["localAppData"] + "\\" + APP_ID)

        # The installed program, with the double in the real loader's place for one run, opens its
        # window, makes its profile folder and ends with 0 when the window is closed.
        loader = os.path.join(folder, "WebView2Loader.dll")
        real_loader = loader + ".real"
        os.rename(loader, real_loader)
        shutil.copyfile(DOUBLE, loader)
        log = os.path.join(p.root, "double.log")
        page = os.path.join(p.root, "page.json")
        with open(page, "w") as f:
            f.write("[]")
        try:
            run = json.loads(p.wine(PROBE, "run", location + "\\quillstone.exe", p.windows_path(log),
                                    p.windows_path(page)).stdout.decode("utf-8"))
            self.running_program_stops_install_and_uninstall(location)
        finally:
            os.replace(real_loader, loader)
        self.assertTrue(run["pageDone"], run)
        self.assertTrue(run["windowFound"], run)
        self.assertEqual(run["exitCode"], 0, run)
        with open(log, encoding="utf-8") as f:
            events = [json.loads(line) for line in f if line.strip()]
        environments = [e for e in events if e.get("event") == "create-environment"]
        self.assertEqual(len(environments), 1, events)
        self.assertEqual(environments[0]["userDataFolder"].lower(), (state["localAppData"] + "\\" + APP_ID).lower())
        self.assertTrue(os.path.isdir(profile))

        sign_in = os.path.join(profile, "sign-in.txt")
        with open(sign_in, "w") as f:
            f.write("signed in")

        # An upgrade over an older install: the files are replaced in place, the profile stays, and
        # the desktop shortcut goes when it is not wanted this time.
        with open(os.path.join(folder, "quillstone.exe"), "wb") as f:
            f.write(b"the older program")
        self.assertEqual(p.install("/NoDesktopShortcut"), 0)
        state = p.state()
        self.assertEqual(state["uninstall"]["InstallLocation"], location)
        self.assert_installed(state, desktop_shortcut=False)
        self.assertTrue(os.path.isfile(sign_in))

        # The uninstaller takes the program, its shortcuts and its entry, and leaves the sign-in.
        self.assertEqual(p.uninstall(), 0)
        self.assert_nothing_installed(p.state())
        self.assertFalse(os.path.exists(folder))
        with open(sign_in) as f:
            self.assertEqual(f.read(), "signed in")

        # Unless the user ticks the box that removes it too.
        self.assertEqual(p.install(), 0)
        self.assertEqual(p.uninstall("/RemoveProfile"), 0)
        self.assert_nothing_installed(p.state())
        self.assertFalse(os.path.exists(profile))
        self.assertFalse(os.path.exists(folder))


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    INSTALLER, PORTABLE_ZIP, PROBE, DOUBLE = sys.argv[1:]
    for path in sys.argv[1:]:
        if not os.path.isfile(path):
            sys.exit(f"missing: {path} (scripts/package.sh builds the packages)")
    program = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2)
    if install_seconds:
        print("silent installs under Wine: " + ", ".join(f"{s:.2f} s" for s in install_seconds) +
              f"; median {statistics.median(install_seconds):.2f} s")
    sys.exit(0 if program.result.wasSuccessful() else 1)
