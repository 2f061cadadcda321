"""What the test sessions share: the processes a session starts, stopped in
one place, and waits on a D-Bus connection for a condition that the bus
itself tells of.

A session starts each program in a process group of its own, so that what
the program starts itself (IBus's engines) is stopped with it, and stops
them newest first; a program gets SIGTERM too where the session's process
ends without stopping it (killed alone, or crashed). A wait re-checks its condition whenever the bus has a
message for the session (a name's owner changing, a property changing) and
at least every 50 ms, and gives up early when a process that the condition
needs has ended.
"""

import ctypes
import fcntl
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

import gi

gi.require_version("Gio", "2.0")
gi.require_version("GLib", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

SKIP_STATUS = 77
SETUP_STATUS = 125

BUS_NAME = "org.freedesktop.DBus"
BUS_PATH = "/org/freedesktop/DBus"


_LIBC = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def end_with_session():
    """Run in a started program before it runs (Popen's preexec_fn): SIGTERM
    to it as the process that started it ends."""
    _LIBC.prctl(_PR_SET_PDEATHSIG, signal.SIGTERM)


_FOLDER_LOCKS = []


def test_folder(name):
    """A temporary folder of the session's own, /tmp/inkstat-test-NAME-...,
    by the rule of tests/support/TestFolder.h: locked while this process
    runs, and removed by the next test folder made once nothing holds it,
    where a kill ended the session before it could remove it. Left-over
    folders are removed first."""
    for old in Path("/tmp").glob("inkstat-test-*"):
        try:
            if (not old.is_dir() or old.is_symlink() or old.stat().st_uid != os.getuid()
                    or time.time() - old.stat().st_mtime < 60):
                continue
            descriptor = os.open(old, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
        except OSError:
            continue
        try:
            fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
            shutil.rmtree(old, ignore_errors=True)
        except OSError:
            pass
        finally:
            os.close(descriptor)
    folder = Path(tempfile.mkdtemp(prefix=f"inkstat-test-{name}-", dir="/tmp"))
    # Kept open, and so locked, until the process ends.
    descriptor = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    fcntl.flock(descriptor, fcntl.LOCK_EX | fcntl.LOCK_NB)
    _FOLDER_LOCKS.append(descriptor)
    return folder


class SetupFailed(Exception):
    """The session could not be set up: its log says why."""


class Skip(Exception):
    """The machine lacks what the session needs: the message names it."""


class Processes:
    """The programs a session started, each in a process group of its own,
    their output into one log."""

    def __init__(self, log_path):
        self.log_path = log_path
        self.started = []
        self.foreign = []

    def start(self, *command, env=None, stdout=None):
        with open(self.log_path, "ab") as log:
            process = subprocess.Popen(
                list(command), stdin=subprocess.DEVNULL, stdout=stdout or log,
                stderr=log, start_new_session=True, preexec_fn=end_with_session, env=env)
        self.started.append(process)
        return process

    def adopt(self, pid):
        """A process that a started program had started, outside the groups
        started here, stopped with them."""
        if pid and pid not in self.foreign and pid not in (p.pid for p in self.started):
            self.foreign.append(pid)

    def stop_all(self, seconds=1.0):
        """TERM to every group, newest first, KILL to what is left after
        seconds."""
        for pid in reversed(self.foreign):
            _signal(pid, signal.SIGTERM, group=False)
        for process in reversed(self.started):
            if process.poll() is None:
                _signal(process.pid, signal.SIGTERM)
        for pid in reversed(self.foreign):
            if not wait_pid_gone(pid, seconds):
                _signal(pid, signal.SIGKILL, group=False)
        for process in reversed(self.started):
            try:
                process.wait(seconds)
            except subprocess.TimeoutExpired:
                pass
            # What the program started itself may outlive it in its group.
            _signal(process.pid, signal.SIGKILL)
            process.wait()
        self.started = []
        self.foreign = []


def _signal(pid, number, group=True):
    try:
        if group:
            os.killpg(pid, number)
        else:
            os.kill(pid, number)
    except (ProcessLookupError, PermissionError):
        if group:
            _signal(pid, number, group=False)


def wait_pid_gone(pid, seconds):
    """Waits up to seconds for the process of the id (not necessarily a
    child) to end; whether it has."""
    try:
        descriptor = os.pidfd_open(pid)
    except ProcessLookupError:
        return True
    except OSError:
        descriptor = None
    if descriptor is None:
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if not _alive(pid):
                return True
            time.sleep(0.02)
        return not _alive(pid)
    try:
        readable, _, _ = select.select([descriptor], [], [], seconds)
        return bool(readable) or not _alive(pid)
    finally:
        os.close(descriptor)


def _alive(pid):
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as stat:
            return stat.read().rpartition(")")[2].split()[0] != "Z"
    except (FileNotFoundError, IndexError):
        return False


class Bus:
    """A D-Bus connection, and waits on it."""

    def __init__(self, address):
        self.address = address
        self.connection = Gio.DBusConnection.new_for_address_sync(
            address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        # Every change of a name's owner wakes a wait.
        self.connection.signal_subscribe(
            BUS_NAME, BUS_NAME, "NameOwnerChanged", BUS_PATH, None,
            Gio.DBusSignalFlags.NONE, lambda *_: None)
        # So does every property change of the services waited on.
        self.connection.signal_subscribe(
            None, "org.freedesktop.DBus.Properties", "PropertiesChanged", None, None,
            Gio.DBusSignalFlags.NONE, lambda *_: None)

    def close(self):
        self.connection.close_sync(None)

    def call(self, destination, path, interface, method, signature=None,
             arguments=None, timeout_ms=5000):
        parameters = GLib.Variant(signature, arguments) if signature else None
        reply = self.connection.call_sync(
            destination, path, interface, method, parameters, None,
            Gio.DBusCallFlags.NONE, timeout_ms, None)
        return reply.unpack()

    def try_call(self, *arguments, **keywords):
        """call(), None where the call failed."""
        try:
            return self.call(*arguments, **keywords)
        except GLib.Error:
            return None

    def has_owner(self, name):
        reply = self.try_call(BUS_NAME, BUS_PATH, BUS_NAME, "NameHasOwner", "(s)", (name,))
        return bool(reply and reply[0])

    def owner_pid(self, name):
        reply = self.try_call(BUS_NAME, BUS_PATH, BUS_NAME,
                              "GetConnectionUnixProcessID", "(s)", (name,))
        return reply[0] if reply else None

    def wait_for_name(self, name, what, needed=(), seconds=10):
        wait_until(lambda: self.has_owner(name), what, needed, seconds)


def wait_until(check, what, needed=(), seconds=10):
    """Re-checks check() until it holds; SetupFailed naming what after
    seconds, or once a process of needed has ended."""
    context = GLib.MainContext.default()
    deadline = time.monotonic() + seconds
    while not check():
        for process in needed:
            if process.poll() is not None:
                raise SetupFailed(f"{what}: {process.args[0]} ended with status {process.returncode}")
        if time.monotonic() >= deadline:
            raise SetupFailed(f"{what} in {seconds} s")
        # A bus message or the recheck timer, whichever comes first.
        fired = []
        timer = GLib.timeout_add(50, lambda: fired.append(True) and False)
        context.iteration(True)
        if not fired:
            GLib.source_remove(timer)
        while context.pending():
            context.iteration(False)
