"""The whole on-demand cycle with real processes: the installed systemd user units, run by a real `systemd --user`
manager, start Parlex at the first connection; Parlex serves, ends itself when idle, and the manager starts it again
for the next connections, which wait in the socket's backlog meanwhile and are all served.

The manager needs a machine booted with systemd; in a container it is run in a mount namespace of its own that shows
it an empty /run/systemd/system (root only; elsewhere this variant is skipped). In the other variant,
systemd-socket-activate starts Parlex with the socket and a small harness plays the manager: it holds the socket as
the unit describes it and starts Parlex again whenever a client waits and none runs. Parlex is the test build parlex-quick, whose idle-exit
period is its first argument (a second here), put in through a drop-in that replaces the installed unit's ExecStart and sets HOME; the units are
otherwise the installed ones. With QUILLON_ACTIVATION_MODE=harness the harness runs (CTest runs both variants).

Usage: activation_cycle_test.py <cmake> <build folder>"""

import os
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wire  # noqa: E402

SKIP = 77
IDLE_MILLISECONDS = 1000  # long enough that a loaded machine reads every waiting call before it runs out
RETRY_WAIT_MILLISECONDS = 1000  # the launch retries wait as long as the real program's
SERVICE_NAME = "dev.brennick.QuillonForXcode.Parlex"
UNITS = ("quillon-parlex.socket", "quillon-parlex.service")
CMAKE = BUILD = None
MODE = None  # "manager" or "harness"


def can_run_a_manager():
    if os.geteuid() != 0 or not shutil.which("unshare") or not os.path.exists("/lib/systemd/systemd"):
        return False
    return subprocess.run(["unshare", "--mount", "true"], stderr=subprocess.DEVNULL).returncode == 0


def quick_parlex():
    """The command that runs Parlex with the test's idle-exit period and the real launch retry waits."""
    return [os.path.join(BUILD, "Tests", "Fixtures", "QuickParlex", "parlex-quick"), str(IDLE_MILLISECONDS),
            str(RETRY_WAIT_MILLISECONDS)]


class UserManager:
    """A real `systemd --user` running the installed units, in this process's own mount namespace."""

    def __init__(self, root, units, environment):
        self.environment = environment
        os.mkdir(os.path.join(units, "quillon-parlex.service.d"))
        with open(os.path.join(units, "quillon-parlex.service.d", "test.conf"), "w") as dropin:
            dropin.write("[Service]\nExecStart=\nExecStart=%s\nEnvironment=HOME=%s\n" % (
                " ".join(quick_parlex()), environment["HOME"]))
        booted = os.path.join(root, "booted")
        os.makedirs(os.path.join(booted, "system"))
        subprocess.run(["mount", "--make-rprivate", "/"], check=True)
        subprocess.run(["mount", "--bind", booted, "/run/systemd"], check=True)
        self.log = open(os.path.join(root, "manager.log"), "w")
        self.process = subprocess.Popen(["/lib/systemd/systemd", "--user"], env=environment,
                                        stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        private = os.path.join(environment["XDG_RUNTIME_DIR"], "systemd", "private")
        if not wire.wait_until(lambda: os.path.exists(private) or self.process.poll() is not None):
            raise RuntimeError("the manager did not start")

    def systemctl(self, *arguments, check=True):
        return subprocess.run(["systemctl", "--user"] + list(arguments), env=self.environment, check=check,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True).stdout

    def show(self, unit, *properties):
        shown = self.systemctl("show", unit, "-p", ",".join(properties))
        return dict(line.split("=", 1) for line in shown.splitlines() if "=" in line)

    def enable_socket(self):
        self.systemctl("enable", "--now", "quillon-parlex.socket")

    def running_pid(self):
        service = self.show("quillon-parlex.service", "ActiveState", "MainPID")
        return int(service["MainPID"]) if service["ActiveState"] == "active" else None

    def stopped(self):
        return self.show("quillon-parlex.service", "ActiveState")["ActiveState"] in ("inactive", "failed")

    def last_exit_status(self):
        service = self.show("quillon-parlex.service", "Result", "ExecMainStatus")
        return int(service["ExecMainStatus"]) if service["Result"] == "success" else None

    def socket_listens(self):
        return self.show("quillon-parlex.socket", "ActiveState")["ActiveState"] == "active"

    def close(self):
        if self.process.poll() is None:
            self.systemctl("stop", *UNITS, check=False)
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        subprocess.run(["umount", "/run/systemd"], check=False)


class ActivationHarness:
    """Plays the manager where none can run: holds the listening socket as the socket unit describes it and, whenever
    a client waits while no Parlex runs, starts one through systemd-socket-activate, which passes the socket on."""

    def __init__(self, root, units, environment):
        self.environment = environment
        self.log = open(os.path.join(root, "harness.log"), "w")
        self.path = os.path.join(environment["XDG_RUNTIME_DIR"], "xpc", SERVICE_NAME)
        self.socket = None
        self.child = None
        self.exits = []
        self.lock = threading.Lock()
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self.serve)

    def enable_socket(self):
        folder = os.path.dirname(self.path)
        os.mkdir(folder, 0o700)
        os.chmod(folder, 0o700)
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.bind(self.path)
        os.chmod(self.path, 0o600)
        self.socket.listen(128)
        self.thread.start()

    def start(self):
        descriptor = self.socket.fileno()

        def hand_over():
            if descriptor == 3:
                os.set_inheritable(3, True)
            else:
                os.dup2(descriptor, 3)  # the copy is inherited; every other descriptor of ours is close-on-exec
        # LISTEN_PID names the process that reads LISTEN_FDS: the shell's pid, which exec keeps. The activator passes
        # on only a few variables of its own; HOME is among them.
        return subprocess.Popen(["sh", "-c", 'export LISTEN_PID=$$; exec "$@"', "sh", "systemd-socket-activate",
                                 "--setenv=XDG_RUNTIME_DIR"] + quick_parlex(),
                                env=dict(self.environment, LISTEN_FDS="1"), preexec_fn=hand_over, close_fds=False,
                                stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)

    def serve(self):
        while not self.stopping.is_set():
            with self.lock:
                child = self.child
            if child is None:
                readable, _, _ = select.select([self.socket], [], [], 0.02)
                if readable and not self.stopping.is_set():
                    with self.lock:
                        self.child = self.start()
            elif child.poll() is not None:
                with self.lock:
                    self.exits.append(child.returncode)
                    self.child = None
            else:
                self.stopping.wait(0.01)

    def running_pid(self):
        with self.lock:
            return self.child.pid if self.child is not None else None

    def stopped(self):
        return self.running_pid() is None

    def last_exit_status(self):
        with self.lock:
            return self.exits[-1] if self.exits else None

    def socket_listens(self):
        return self.socket is not None and self.thread.is_alive()

    def close(self):
        self.stopping.set()
        if self.thread.is_alive():
            self.thread.join()
        if self.child is not None and self.child.poll() is None:
            self.child.kill()
            self.child.wait()
        if self.socket is not None:
            self.socket.close()
        self.log.close()


class ActivationCycleTest(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="q.", dir="/tmp")
        self.runtime = os.path.join(self.root, "run")
        self.home = os.path.join(self.root, "home")
        for folder in (self.runtime, self.home):
            os.mkdir(folder, 0o700)
        prefix = os.path.join(self.root, "prefix")
        subprocess.run([CMAKE, "--install", BUILD, "--prefix", prefix, "--component", "Parlex"], check=True,
                       stdout=subprocess.DEVNULL)
        units = os.path.join(self.home, ".config", "systemd", "user")
        os.makedirs(units)
        for unit in UNITS:
            shutil.copy(os.path.join(prefix, "lib", "systemd", "user", unit), units)
        environment = dict(os.environ, XDG_RUNTIME_DIR=self.runtime, HOME=self.home)
        environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.manager = None
        manager = UserManager if MODE == "manager" else ActivationHarness
        self.manager = manager(self.root, units, environment)

    def tearDown(self):
        if self.manager is not None:
            self.manager.close()
        shutil.rmtree(self.root, ignore_errors=True)

    def parlex_log(self):
        path = os.path.join(self.home, "Library", "Quillon", "Logs", "quillon-for-xcode.log")
        with open(path) as log:
            return log.read()

    def served(self, connection):
        """One call that only Parlex's event handler answers, and that starts no application."""
        listener = wire.AnonymousListener()
        try:
            answer = connection.call("updateServiceEndpointWithEndpoint:withReply:", [listener.endpoint])
        finally:
            listener.close()
        return answer.type == "reply" and answer.arguments == []

    def test_the_socket_starts_parlex_at_each_connection_after_an_idle_exit_and_loses_none(self):
        self.manager.enable_socket()
        socket_path = os.path.join(self.runtime, "xpc", SERVICE_NAME)
        self.assertEqual(os.stat(os.path.join(self.runtime, "xpc")).st_mode & 0o7777, 0o700)
        self.assertEqual(os.stat(socket_path).st_mode & 0o777, 0o600)
        self.assertIsNone(self.manager.running_pid())

        # The first connection starts Parlex, which takes the socket over and serves.
        first = wire.Connection.to_service(socket_path)
        self.assertTrue(self.served(first))
        first_pid = self.manager.running_pid()
        self.assertIsNotNone(first_pid)

        # Idle, it ends itself with status 0; the connection it held ends, the socket stays.
        self.assertTrue(wire.wait_until(self.manager.stopped), "parlex did not end itself")
        self.assertTrue(first.closed_by_peer())
        first.close()
        self.assertEqual(self.manager.last_exit_status(), 0)
        self.assertTrue(os.path.exists(socket_path))
        self.assertTrue(self.manager.socket_listens())

        # Connections made while no Parlex runs wait in the backlog, their calls already written; Parlex is started
        # again and every one of them is answered.
        waiting = [wire.Connection.to_service(socket_path) for _ in range(5)]
        listeners = [wire.AnonymousListener() for _ in waiting]
        calls = [connection.send_call("updateServiceEndpointWithEndpoint:withReply:", [listener.endpoint])
                 for connection, listener in zip(waiting, listeners)]
        for connection, call_id in zip(waiting, calls):
            answer = connection.read_message()
            self.assertEqual((answer.type, answer.id, answer.arguments), ("reply", call_id, []))
        second_pid = self.manager.running_pid()
        self.assertNotIn(second_pid, (None, first_pid))
        for listener in listeners:
            listener.close()

        self.assertTrue(wire.wait_until(self.manager.stopped), "parlex did not end itself the second time")
        for connection in waiting:
            self.assertTrue(connection.closed_by_peer())
            connection.close()
        self.assertEqual(self.manager.last_exit_status(), 0)
        self.assertTrue(self.manager.socket_listens())
        log = self.parlex_log()
        self.assertEqual(log.count("Parlex started"), 2, log)
        self.assertEqual(log.count("Exiting service."), 2, log)


if __name__ == "__main__":
    CMAKE, BUILD = sys.argv[1], os.path.abspath(sys.argv[2])
    del sys.argv[1:3]
    MODE = os.environ.get("QUILLON_ACTIVATION_MODE")
    if MODE is None:
        if not can_run_a_manager():
            print("skipped: a systemd user manager cannot run here (needs root and a mount namespace)")
            sys.exit(SKIP)
        # The same test, in a mount namespace of its own, under a real manager.
        sys.exit(subprocess.run(["unshare", "--mount", sys.executable, os.path.abspath(__file__), CMAKE, BUILD]
                                + sys.argv[1:], env=dict(os.environ, QUILLON_ACTIVATION_MODE="manager")).returncode)
    if MODE == "harness" and shutil.which("systemd-socket-activate") is None:
        print("skipped: systemd-socket-activate is not installed")
        sys.exit(SKIP)
    print("activation by:", "a systemd --user manager" if MODE == "manager" else "systemd-socket-activate and a harness")
    unittest.main()
