"""Speaks Parlex's protocol from the wire document with Python's standard library alone, against the built parlex
and the stand-in extension service application: asks for the extension service (which Parlex then starts), connects
through the endpoint the application registered, registers an endpoint of its own, receives it back, and quits;
checks the document's worked exchange byte for byte; and finds Parlex by the document's folder rule when another user
has taken /tmp/xpc-<uid>.

Usage: wire_protocol_test.py <build folder>"""

import os
import pwd
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wire  # noqa: E402

BUILD = None
NOBODY = 65534
BASE = "dev.brennick.wiretest"
INFO_PLIST = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
<key>BUNDLE_IDENTIFIER_BASE</key><string>%s</string>
<key>CFBundleExecutable</key><string>QuillonExtension</string>
<key>CFBundleIdentifier</key><string>%s.ExtensionService</string>
<key>CFBundleShortVersionString</key><string>7.8.9</string>
<key>CFBundleVersion</key><string>42</string>
</dict></plist>
""" % (BASE, BASE)


def processes_running(executable):
    """Process ids whose executable is that file."""
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % entry) == executable:
                    found.append(int(entry))
            except OSError:
                pass
    return found


class WireProtocolTest(unittest.TestCase):
    def setUp(self):
        # Short, so the socket path fits a socket address.
        self.root = tempfile.mkdtemp(prefix="q.", dir="/tmp")
        self.runtime = os.path.join(self.root, "run")
        self.home = os.path.join(self.root, "home")
        for folder in (self.runtime, self.home):
            os.mkdir(folder, 0o700)
        # A copy of the program beside a copy of the stand-in with a base of its own, so that no other test's
        # application passes for ours.
        bin_folder = os.path.join(self.root, "bin")
        os.mkdir(bin_folder)
        self.parlex = os.path.join(bin_folder, "parlex")
        shutil.copy2(os.path.join(BUILD, "Parlex", "parlex"), self.parlex)
        contents = os.path.join(bin_folder, "Quillon Extension.app", "Contents")
        os.makedirs(os.path.join(contents, "MacOS"))
        self.extension = os.path.join(contents, "MacOS", "QuillonExtension")
        shutil.copy2(os.path.join(BUILD, "Parlex", "Quillon Extension.app", "Contents", "MacOS", "QuillonExtension"),
                     self.extension)
        with open(os.path.join(contents, "Info.plist"), "w") as plist:
            plist.write(INFO_PLIST)
        self.service_path = os.path.join(self.runtime, "xpc", BASE + ".Parlex")
        environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.home)
        self.process = subprocess.Popen([self.parlex], env=environment, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.connections = []

    def tearDown(self):
        for connection in self.connections:
            connection.close()
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()
        self.process.stderr.close()
        for pid in processes_running(self.extension):
            os.kill(pid, signal.SIGKILL)
        shutil.rmtree(self.root, ignore_errors=True)

    def connect(self, make):
        connection = make()
        self.connections.append(connection)
        return connection

    def test_a_client_of_another_language_gets_registers_and_reaches_the_extension_service(self):
        self.assertTrue(wire.wait_until(lambda: os.path.exists(self.service_path)), "parlex never listened")
        parlex = self.connect(lambda: wire.Connection.to_service(self.service_path))

        # The first request starts the application and is answered at once, without an endpoint.
        first = parlex.call("launchExtensionServiceIfNeededWithReply:")
        self.assertEqual((first.type, first.arguments), ("reply", [None]))

        # Once the application has registered, the answer carries its endpoint as a descriptor.
        def registered():
            answer = parlex.call("launchExtensionServiceIfNeededWithReply:")
            self.assertEqual(answer.type, "reply")
            return answer if answer.arguments[0] is not None else None
        answer = wire.wait_until(registered)
        self.assertIsNotNone(answer, "the application never registered")
        application = answer.arguments[0]
        self.assertIsInstance(application, wire.Endpoint)
        # Byte for byte the document's third frame, but for the call's id.
        body = bytes.fromhex(WORKED_ENDPOINT_REPLY[8:].replace("62696402", "626964" + wire.encode(answer.id).hex(), 1))
        self.assertEqual(answer.raw.hex(), (len(body).to_bytes(4, "little") + body).hex())
        with socket.socket(fileno=os.dup(application.descriptor)) as endpoint_socket:
            self.assertEqual(endpoint_socket.type, socket.SOCK_SEQPACKET)

        extension = self.connect(lambda: wire.Connection.through(application))
        version = extension.call("getXPCServiceVersionWithReply:")
        self.assertEqual((version.type, version.arguments), ("reply", ["7.8.9", "42"]))
        permission = extension.call("getXPCServiceAccessibilityPermissionWithReply:")
        self.assertEqual(permission.type, "reply")
        self.assertIn(permission.arguments[0], (-1, 0, 1))

        # An endpoint of our own, registered and handed back: it is the same listener, so a connection made through
        # the endpoint Parlex gives out arrives here.
        ours = wire.AnonymousListener()
        try:
            stored = parlex.call("updateServiceEndpointWithEndpoint:withReply:", [ours.endpoint])
            self.assertEqual((stored.type, stored.arguments), ("reply", []))
            handed = parlex.call("launchExtensionServiceIfNeededWithReply:")
            self.assertIsInstance(handed.arguments[0], wire.Endpoint)
            client = self.connect(lambda: wire.Connection.through(handed.arguments[0]))
            served = ours.accept()
            self.connections.append(served)
            call_id = client.send_call("getXPCServiceVersionWithReply:")
            request = served.read_message()
            self.assertEqual((request.type, request.id, request.selector, request.arguments),
                             ("call", call_id, "getXPCServiceVersionWithReply:", []))
            served.send_frame(wire.reply_frame(request.id, ["1.0", "1"])[0])
            answer = client.read_message()
            self.assertEqual((answer.type, answer.id, answer.arguments), ("reply", call_id, ["1.0", "1"]))
        finally:
            ours.close()

        # A call Parlex's protocol does not have ends that connection, not Parlex.
        stray = self.connect(lambda: wire.Connection.to_service(self.service_path))
        stray.send_call("noSuchMethodWithReply:")
        self.assertTrue(stray.closed_by_peer())
        self.assertEqual(parlex.call("launchExtensionServiceIfNeededWithReply:").type, "reply")

        # quitWithReply: is never answered: the connection ends as Parlex exits with status 0.
        parlex.send_call("quitWithReply:")
        self.assertTrue(parlex.closed_by_peer())
        self.assertEqual(self.process.wait(timeout=20), 0)

        # The application still answers over the connection already made, and quits when asked.
        self.assertEqual(extension.call("getXPCServiceVersionWithReply:").arguments, ["7.8.9", "42"])
        extension.send_call("quitWithReply:")
        self.assertTrue(extension.closed_by_peer())
        self.assertTrue(wire.wait_until(lambda: not processes_running(self.extension)))

    def test_with_tmp_taken_by_another_user_parlex_serves_from_the_home_folder(self):
        if os.geteuid() != 0:
            self.skipTest("becoming another user needs root")
        self.process.kill()
        self.process.wait()
        self.process.stderr.close()
        uid = 42000 + os.getpid() % 20000
        while uid in {entry.pw_uid for entry in pwd.getpwall()}:
            uid += 1
        taken = "/tmp/xpc-%d" % uid
        shutil.rmtree(taken, ignore_errors=True)
        os.mkdir(taken, 0o700)
        os.chown(taken, NOBODY, NOBODY)
        self.addCleanup(shutil.rmtree, taken, True)
        os.chown(self.home, uid, uid)
        os.chmod(self.root, 0o711)
        environment = {key: value for key, value in os.environ.items() if key != "XDG_RUNTIME_DIR"}
        environment["HOME"] = self.home
        self.process = subprocess.Popen([self.parlex], env=environment, user=uid, group=uid,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        path = os.path.join(self.home, ".xpc", BASE + ".Parlex")
        self.assertTrue(wire.wait_until(lambda: os.path.exists(path) or self.process.poll() is not None))
        if self.process.poll() is not None:
            self.fail("parlex ended: " + self.process.stderr.read().decode())
        # A client of the same user finds it by the document's rule, registers and quits it.
        child = os.fork()
        if child == 0:
            code = 1
            try:
                os.setgid(uid)
                os.setuid(uid)
                os.environ.pop("XDG_RUNTIME_DIR", None)
                os.environ["HOME"] = self.home
                folder = wire.service_folder()
                if folder is not None:
                    connection = wire.Connection.to_service(os.path.join(folder, BASE + ".Parlex"))
                    listener = wire.AnonymousListener()
                    answer = connection.call("updateServiceEndpointWithEndpoint:withReply:", [listener.endpoint])
                    connection.send_call("quitWithReply:")
                    code = 0 if answer.type == "reply" and connection.closed_by_peer() else 2
            finally:
                os._exit(code)
        _, status = os.waitpid(child, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        self.assertEqual(self.process.wait(timeout=20), 0)
        self.assertEqual(os.listdir(taken), [])

    def test_the_worked_exchange_of_the_document_is_what_parlex_reads_and_writes(self):
        # The bytes the document walks through, byte for byte.
        frame, descriptors = wire.call_frame(1, "launchExtensionServiceIfNeededWithReply:", [])
        self.assertEqual(descriptors, [])
        self.assertEqual(frame.hex(), WORKED_CALL)
        self.assertTrue(wire.wait_until(lambda: os.path.exists(self.service_path)), "parlex never listened")
        parlex = self.connect(lambda: wire.Connection.to_service(self.service_path))
        parlex.send_frame(bytes.fromhex(WORKED_CALL))
        header = parlex.sock.recv(4, socket.MSG_WAITALL)
        body = parlex.sock.recv(int.from_bytes(header, "little"), socket.MSG_WAITALL)
        self.assertEqual((header + body).hex(), WORKED_REPLY)


WORKED_CALL = ("40000000" "a4" "6174" "6463616c6c" "626964" "01" "6373656c"
               "7828" "6c61756e6368457874656e73696f6e5365727669636549664e6565646564576974685265706c793a"
               "6461726773" "80")
WORKED_ENDPOINT_REPLY = "1e000000" "a3" "6174" "657265706c79" "626964" "02" "6461726773" "81" "a1" "68656e64706f696e74" "00"
WORKED_REPLY = "14000000" "a3" "6174" "657265706c79" "626964" "01" "6461726773" "81" "f6"

if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main()
