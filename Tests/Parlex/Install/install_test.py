"""`cmake --install`: Parlex as a bundle with the extension service application's bundle directly inside it (only
when asked for), Helper as a bare tool, and the systemd user units that start Parlex on demand, checked by
`systemd-analyze verify` where that tool is installed. The installed Parlex finds the installed application.

Usage: install_test.py <cmake> <build folder>"""

import os
import plistlib
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wire  # noqa: E402

CMAKE = BUILD = None
BUNDLE = os.path.join("libexec", "quillon", "Parlex.app")
EXTENSION = os.path.join(BUNDLE, "Quillon Extension.app")
UNITS = os.path.join("lib", "systemd", "user")


class InstallTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="q.", dir="/tmp")
        self.prefix = os.path.join(self.root, "prefix")

    def tearDown(self):
        shutil.rmtree(self.root, ignore_errors=True)

    def install(self, *arguments):
        subprocess.run([CMAKE, "--install", BUILD, "--prefix", self.prefix] + list(arguments), check=True,
                       stdout=subprocess.DEVNULL)

    def installed(self, path):
        return os.path.join(self.prefix, path)

    def unit(self, name):
        with open(self.installed(os.path.join(UNITS, name))) as unit:
            return unit.read()

    def test_the_layout_and_the_units(self):
        self.install()
        parlex = self.installed(os.path.join(BUNDLE, "Contents", "MacOS", "parlex"))
        self.assertTrue(os.access(parlex, os.X_OK))
        with open(self.installed(os.path.join(BUNDLE, "Contents", "Info.plist")), "rb") as plist:
            self.assertEqual(plistlib.load(plist)["CFBundleExecutable"], "parlex")
        self.assertTrue(os.access(self.installed(os.path.join("libexec", "quillon", "helper")), os.X_OK))
        # The real application comes with its own product: the stand-in only when asked for.
        self.assertFalse(os.path.exists(self.installed(EXTENSION)))
        self.install("--component", "StandInExtension")
        self.assertTrue(os.access(self.installed(os.path.join(EXTENSION, "Contents", "MacOS", "QuillonExtension")),
                                  os.X_OK))
        self.assertTrue(os.path.exists(self.installed(os.path.join(EXTENSION, "Contents", "Info.plist"))))

        socket_unit = self.unit("quillon-parlex.socket")
        for line in ("ListenStream=%t/xpc/dev.brennick.QuillonForXcode.Parlex", "DirectoryMode=0700",
                     "SocketMode=0600", "WantedBy=sockets.target"):
            self.assertIn(line + "\n", socket_unit)
        # The service names the prefix installed into, not the one configured.
        self.assertIn('ExecStart="%s"\n' % parlex, self.unit("quillon-parlex.service"))

    def test_the_units_verify_clean(self):
        analyze = shutil.which("systemd-analyze")
        if analyze is None:
            self.skipTest("systemd-analyze is not installed")
        self.install()
        runtime = os.path.join(self.root, "run")
        os.mkdir(runtime, 0o700)
        units = [self.installed(os.path.join(UNITS, name))
                 for name in ("quillon-parlex.socket", "quillon-parlex.service")]
        result = subprocess.run([analyze, "--user", "verify"] + units, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True,
                                env=dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=self.root))
        self.assertEqual((result.returncode, result.stdout), (0, ""))

    def test_the_installed_parlex_finds_the_application_inside_its_bundle(self):
        self.install()
        self.install("--component", "StandInExtension")
        # A base of the test's own in the installed application: Parlex names its service after it only if it
        # found the application where it looks.
        info = self.installed(os.path.join(EXTENSION, "Contents", "Info.plist"))
        with open(info, "rb") as plist:
            values = plistlib.load(plist)
        values["BUNDLE_IDENTIFIER_BASE"] = "dev.brennick.installtest"
        with open(info, "wb") as plist:
            plistlib.dump(values, plist)
        runtime, home = os.path.join(self.root, "run"), os.path.join(self.root, "home")
        for folder in (runtime, home):
            os.mkdir(folder, 0o700)
        process = subprocess.Popen([self.installed(os.path.join(BUNDLE, "Contents", "MacOS", "parlex"))],
                                   env=dict(os.environ, XDG_RUNTIME_DIR=runtime, HOME=home),
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            path = os.path.join(runtime, "xpc", "dev.brennick.installtest.Parlex")
            self.assertTrue(wire.wait_until(lambda: os.path.exists(path) or process.poll() is not None))
            self.assertTrue(os.path.exists(path))
            connection = wire.Connection.to_service(path)
            connection.send_call("quitWithReply:")
            self.assertTrue(connection.closed_by_peer())
            connection.close()
            self.assertEqual(process.wait(timeout=20), 0)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()


if __name__ == "__main__":
    CMAKE, BUILD = sys.argv[1], os.path.abspath(sys.argv[2])
    del sys.argv[1:3]
    unittest.main()
