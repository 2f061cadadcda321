#!/usr/bin/python3
"""The calls and waits of the input-method test scripts, in a session made
by with-ime-session.py: what they ask of the framework and of the session
bus goes through here, and every wait is on a condition with a deadline.

  ime-call.py current [--state]
  ime-call.py set NAME
  ime-call.py fcitx5 METHOD
  ime-call.py emit PATH INTERFACE.MEMBER
  ime-call.py names-of NAME
  ime-call.py [--seconds=S] wait-current NAME
  ime-call.py [--seconds=S] wait-context
  ime-call.py [--seconds=S] wait-focus PROGRAM
  ime-call.py [--seconds=S] wait-gone PID
  ime-call.py [--seconds=S] wait-line FILE LINE
  ime-call.py [--seconds=S] wait-match FILE PATTERN
  ime-call.py [--seconds=S] wait-last FILE PREFIX LINE
  ime-call.py [--seconds=S] await EXPECTED COMMAND [ARGUMENT...]

current prints, on one line, the input method on now: Fcitx 5's current
input method of the input context it saw focused last (keyboard-us,
wubaxiami, ...), or IBus's global engine (xkb:us::eng, table:wubaxiami,
...); the line is empty where there is none (Fcitx 5 before any input
context, IBus before an engine is set, no framework). --state prints Fcitx
5's state of that input context instead: 0 none (Qt's plugin makes a
window's context a moment after the window shows), 1 inactive (the plain
layout), 2 active; IBus has no such state, and prints the engine.

set switches to the input method NAME as the user would with the
framework's own switcher: Fcitx 5 switches the input context it saw
focused last (SetCurrentIM), IBus the whole session (SetGlobalEngine).

fcitx5 calls a method of Fcitx 5's controller that takes no argument
(Deactivate, Exit). emit sends a signal without arguments on the session
bus, a marker in its log. names-of prints every name on the session bus
that the process holding NAME holds, one a line.

The waits give status 0 once their condition holds, and 1, saying which
condition, after S seconds (10 unless told):
  wait-current   the framework has NAME on (current)
  wait-context   the framework has a focused input context: Fcitx 5's
                 state is not 0; IBus has a current input context
  wait-focus     Fcitx 5 has an input context of PROGRAM focused, as its
                 debug text tells (knownbehaviour/Facts.h)
  wait-gone      the process PID has ended (a zombie has)
  wait-line      FILE has the line LINE
  wait-match     a line of FILE matches the regular expression PATTERN
  wait-last      the last line of FILE that begins with PREFIX is LINE
  await          what COMMAND prints, its last newlines taken off, is
                 EXPECTED
A condition on the framework is checked again as soon as the session bus
or IBus's bus carries a message that may change it, and at least every
50 ms.

Exit status 2: a usage error, or a call that failed (its error said).
"""

import os
import re
import subprocess
import sys
from pathlib import Path

# The shared helpers, read from the source tree without writing to it.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from session import BUS_NAME, BUS_PATH, Bus, GLib, SetupFailed, wait_pid_gone, wait_until  # noqa: E402

ME = "ime-call.py"
FCITX5 = "org.fcitx.Fcitx5"
FCITX5_CONTROLLER = ("/controller", "org.fcitx.Fcitx.Controller1")
IBUS = "org.freedesktop.IBus"
IBUS_PATH = "/org/freedesktop/IBus"
PROPERTIES = "org.freedesktop.DBus.Properties"


class Failed(Exception):
    """A call failed: the message says which, and why."""


class Session:
    """The buses of the session, connected on first use."""

    def __init__(self):
        self.framework = os.environ.get("INKSTAT_IME_FRAMEWORK", "none")
        self._session = None
        self._ibus = None

    def session_bus(self):
        if self._session is None:
            address = os.environ.get("DBUS_SESSION_BUS_ADDRESS")
            if not address:
                raise Failed("DBUS_SESSION_BUS_ADDRESS is not set")
            self._session = Bus(address)
        return self._session

    def ibus_bus(self):
        """IBus's own bus; None where the daemon does not take a connection."""
        if self._ibus is None:
            try:
                self._ibus = Bus(os.environ["IBUS_ADDRESS"])
            except (KeyError, GLib.Error):
                return None
        return self._ibus

    def connect_all(self):
        """Every bus of the session whose messages may change what a wait
        waits for; a wait on a file or a command needs none."""
        if os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
            self.session_bus()
        if self.framework == "ibus":
            self.ibus_bus()

    def fcitx5(self, method, signature=None, arguments=None):
        try:
            return self.session_bus().call(FCITX5, *FCITX5_CONTROLLER, method, signature, arguments)
        except GLib.Error as error:
            raise Failed(f"Fcitx 5's {method}: {error.message}") from None

    def ibus(self, interface, method, signature=None, arguments=None):
        bus = self.ibus_bus()
        if bus is None:
            raise Failed("IBus's bus takes no connection")
        try:
            return bus.call(IBUS, IBUS_PATH, interface, method, signature, arguments)
        except GLib.Error as error:
            raise Failed(f"IBus's {method}: {error.message}") from None

    def ibus_property(self, name):
        """The property's value; None where the daemon has none (no global
        engine is an error reply)."""
        try:
            return self.ibus(PROPERTIES, "Get", "(ss)", (IBUS, name))[0]
        except Failed:
            return None

    def current(self, state=False):
        if self.framework == "fcitx5":
            return str(self.fcitx5("State" if state else "CurrentInputMethod")[0])
        if self.framework == "ibus":
            # An engine's description: ('IBusEngineDesc', {}, NAME, ...).
            engine = self.ibus_property("GlobalEngine")
            return engine[2] if engine else ""
        return ""

    def try_current(self):
        try:
            return self.current()
        except Failed:
            return ""

    def has_context(self):
        if self.framework == "fcitx5":
            try:
                return self.current(state=True) != "0"
            except Failed:
                return False
        if self.framework == "ibus":
            return "InputContext_" in str(self.ibus_property("CurrentInputContext") or "")
        return False

    def focuses(self, program):
        try:
            info = self.fcitx5("DebugInfo")[0]
        except Failed:
            return False
        named = f" program:{program} "
        return any(named in line and line.endswith(" focus:1") for line in info.split("\n"))

    def set(self, name):
        if self.framework == "fcitx5":
            self.fcitx5("SetCurrentIM", "(s)", (name,))
        elif self.framework == "ibus":
            self.ibus(IBUS, "SetGlobalEngine", "(s)", (name,))
        else:
            raise Failed("there is no input-method framework in this session")

    def names_of(self, name):
        bus = self.session_bus()
        owner = bus.owner_pid(name)
        if owner is None:
            raise Failed(f"{name} has no owner")
        names = bus.call(BUS_NAME, BUS_PATH, BUS_NAME, "ListNames")[0]
        return [held for held in names if bus.owner_pid(held) == owner]

    def emit(self, path, member):
        interface, _, member = member.rpartition(".")
        connection = self.session_bus().connection
        connection.emit_signal(None, path, interface, member, None)
        connection.flush_sync(None)


def lines_of(path):
    try:
        return Path(path).read_text(encoding="utf-8", errors="replace").splitlines()
    except FileNotFoundError:
        return []


def output_of(command):
    result = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    return result.stdout.decode("utf-8", errors="replace").rstrip("\n")


def last_with(path, prefix):
    found = [line for line in lines_of(path) if line.startswith(prefix)]
    return found[-1] if found else None


# Each wait: (number of arguments, or None for at least that many,
# condition from the session and the arguments, what it waits for).
WAITS = {
    "wait-current": (1, lambda s, name: s.try_current() == name,
                     lambda name: f"{name} is not on"),
    "wait-context": (0, lambda s: s.has_context(),
                     lambda: "the framework has no focused input context"),
    "wait-focus": (1, lambda s, program: s.focuses(program),
                   lambda program: f"Fcitx 5 has no input context of {program} focused"),
    "wait-line": (2, lambda s, path, line: line in lines_of(path),
                  lambda path, line: f"{path} has no line {line!r}"),
    "wait-match": (2, lambda s, path, pattern: any(re.search(pattern, line) for line in lines_of(path)),
                   lambda path, pattern: f"no line of {path} matches {pattern!r}"),
    "wait-last": (3, lambda s, path, prefix, line: last_with(path, prefix) == line,
                  lambda path, prefix, line: f"the last {prefix!r} line of {path} is not {line!r}"),
}


def usage(message):
    print(f"{ME}: {message}\n{__doc__.split(chr(10) + chr(10))[1]}", file=sys.stderr)
    return 2


def main(argv):
    seconds = 10.0
    if argv and argv[0].startswith("--seconds="):
        seconds = float(argv[0].split("=", 1)[1])
        seconds = int(seconds) if seconds.is_integer() else seconds
        argv = argv[1:]
    if not argv:
        return usage("no command")
    command, arguments = argv[0], argv[1:]
    session = Session()
    try:
        if command == "current" and arguments in ([], ["--state"]):
            print(session.current(state=bool(arguments)))
        elif command == "set" and len(arguments) == 1:
            session.set(arguments[0])
        elif command == "fcitx5" and len(arguments) == 1:
            session.fcitx5(arguments[0])
        elif command == "emit" and len(arguments) == 2:
            session.emit(*arguments)
        elif command == "names-of" and len(arguments) == 1:
            print("\n".join(session.names_of(arguments[0])))
        elif command == "wait-gone" and len(arguments) == 1:
            if not wait_pid_gone(int(arguments[0]), seconds):
                print(f"{ME}: the process {arguments[0]} did not end in {seconds:g} s", file=sys.stderr)
                return 1
        elif command == "await" and len(arguments) >= 2:
            expected, checked = arguments[0], arguments[1:]
            session.connect_all()
            wait_until(lambda: output_of(checked) == expected,
                       f"{' '.join(checked)} did not print {expected!r}", seconds=seconds)
        elif command in WAITS and len(arguments) == WAITS[command][0]:
            _, condition, what = WAITS[command]
            session.connect_all()
            wait_until(lambda: condition(session, *arguments), what(*arguments), seconds=seconds)
        else:
            return usage(f"cannot {' '.join(argv)}")
    except Failed as failure:
        print(f"{ME}: {failure}", file=sys.stderr)
        return 2
    except SetupFailed as late:
        print(f"{ME}: {late}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
