#!/usr/bin/python3
"""Runs a command in a private input-method session on the X display of
DISPLAY and gives back the command's status.

  with-ime-session.py FRAMEWORK [OPTION...] -- COMMAND [ARGUMENT...]
  with-ime-session.py --make-tables=FOLDER
  with-ime-session.py --wait-for-fcitx5

FRAMEWORK is fcitx5, ibus or none. The session has a home of its own (a
0700 folder under /tmp holding HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
XDG_CACHE_HOME and XDG_RUNTIME_DIR), a session bus of its own on which no
service is activatable, and the framework started in that home, holding an
input method named 嘸蝦米 made from a small table. The command starts once
the framework lists its input methods; afterwards everything started here
is stopped by its id and the home is removed, in one place, also when a
signal ends the session.

The tables are made once for a build (--make-tables=FOLDER, a step of the
build: FOLDER/fcitx5/NAME.main.dict, FOLDER/ibus/NAME.db) and taken from
the folder that INKSTAT_IME_TABLES names; without it, the session makes
them in its home.

--wait-for-fcitx5, run inside a session of --start=compositor, waits up to
20 s for the Fcitx 5 that the compositor started to take its name and list
INKSTAT_IME_EXPECTED; 125 where it does not.

Options:
  --wubaxiami=enabled   嘸蝦米 is on: in the Fcitx 5 group, among the IBus
                        engines the user has chosen (the default)
  --wubaxiami=installed the table is there, but the user has not put it on
  --wubaxiami=absent    there is no 嘸蝦米 at all
  --other=table         also install the second table (below) and, for
                        IBus, put it among the user's engines
  --active=NAME         the input method that is on when the command starts:
                        Fcitx 5 turns new input contexts on (ActiveByDefault)
                        with the profile's DefaultIM, which must be NAME;
                        IBus makes it the global engine and the first of
                        the user's engines. Without it, the plain keyboard
                        layout is on.
  --setup=COMMAND       run COMMAND (with sh -c) in the session's home
                        before the framework starts, as its user would;
                        the session fails where it fails, and skips (77)
                        where it exits 77
  --wubaxiami-name=NAME 嘸蝦米 is the table NAME that --setup made
                        (Fcitx 5: NAME, IBus: table:NAME), in place of the
                        session's small one, and the profile names it
  --profile=NAME        Fcitx 5's profile tests/ime/data/fcitx5-NAME.profile
                        (default: the one --wubaxiami names; "everyday"
                        has the plain layout, the second table as the
                        default and 嘸蝦米; "groups" has a group "With"
                        like it and a group "Without" that lacks 嘸蝦米)
  --share-input-state=VALUE  Fcitx 5's global ShareInputState (No, All,
                        Program): whether input contexts are on or off
                        together
  --preload=none        IBus: general/preload-engines is empty ([]), as the
                        daemon that the bus starts on demand has it where
                        no panel ever wrote it
  --panel               IBus: run IBus's own panel (ibus-ui-gtk3), started by
                        the daemon as on a desktop. It keeps the user's
                        engines in GSettings (org.freedesktop.ibus.general
                        preload-engines and engines-order, written here
                        before it starts; the session's keyfile backend),
                        moves each engine that goes on to the front of
                        engines-order, and Super+Space follows that order.
                        The command starts once the panel is on the
                        daemon's bus.
  --killable            IBus: the command may create $INKSTAT_IME_HOME/
                        kill: the session then kills the daemon (SIGKILL,
                        as a crash), waits for its programs to end and
                        creates $INKSTAT_IME_HOME/killed; it starts the
                        daemon again, with the settings as they are and no
                        engine set (the panel, if any, sets the first of its
                        order, as on a desktop), once the command creates
                        $INKSTAT_IME_HOME/start, and then creates
                        $INKSTAT_IME_HOME/started as --start=later does
  --start=later         start the framework only once the command asks for
                        it by creating $INKSTAT_IME_HOME/start; the session
                        then creates $INKSTAT_IME_HOME/started, holding
                        IBUS_ADDRESS=... for IBus
  --start=compositor    Fcitx 5 only: the command starts the compositor that
                        starts Fcitx 5 as its input method (tests/kwin/
                        with-kwin.sh), in this session's home and bus, and
                        waits for it to list INKSTAT_IME_EXPECTED, the
                        names that the session would wait for, and gives
                        it INKSTAT_IME_FCITX5_VERBOSE, --verbose's rule; no
                        X display is needed
  --activatable         the bus would start Fcitx 5 and IBus on a call to
                        their names, as a desktop's bus does; what it starts
                        instead only creates $INKSTAT_IME_HOME/activated
  --qt-im-module=NAME   QT_IM_MODULE for the command instead of the
                        framework's own (fcitx, ibus; unset for none); an
                        empty NAME unsets it
  --qt-im-modules=LIST  QT_IM_MODULES for the command (unset without it),
                        as Plasma 6 sets it: wayland;fcitx
  --bus-log=FILE        record every message on the session bus into FILE
                        (dbus-monitor), to show which calls a program made.
                        Qt itself talks to the bus (its accessibility
                        bridge asks for org.a11y.Bus, and its Fcitx 5
                        plugin watches org.fcitx.Fcitx5), so look for the
                        calls to the framework's names.
  --verbose=RULE        Fcitx 5's logging rule (fcitx5 --verbose, e.g.
                        '*=5' or 'key_trace=5'), its lines in the session's
                        log, which a failing command keeps. Without it,
                        INKSTAT_IME_VERBOSE in the environment gives the
                        rule, so that a test run by ctest can log too.

The command gets, besides the private folders and the bus:
  QT_IM_MODULE            as above
  IBUS_ADDRESS            the IBus daemon's own bus (ibus only)
  INKSTAT_IME_FRAMEWORK   fcitx5, ibus or none
  INKSTAT_IME_WUBAXIAMI   the framework's name of 嘸蝦米: wubaxiami (Fcitx 5),
                          table:wubaxiami (IBus); set even when absent
  INKSTAT_IME_KEYBOARD    the plain layout: keyboard-us, xkb:us::eng
  INKSTAT_IME_OTHER       the framework's name of --other's input method
  INKSTAT_IME_SECOND_TABLE the framework's name of the second table
                          (secondtable, table:secondtable)
  INKSTAT_IME_HOME        the private home
  INKSTAT_IME_FRAMEWORK_PID the framework's process (once it runs)
tests/ime/ime-call.py makes the calls and waits of the test scripts in that
session: the input method on now, a switch as the framework's own switcher
makes it, and waits on the bus with deadlines (tests/ime/current-im.sh and
tests/ime/set-im.sh are the first two).

Where each framework keeps what the user has on:
  Fcitx 5  the group of $XDG_CONFIG_HOME/fcitx5/profile, read over the bus as
           InputMethodGroupInfo(CurrentInputMethodGroup()); an input method
           that is installed but not in the group is still listed by
           AvailableInputMethods, and SetCurrentIM to it does nothing.
  IBus     general/preload-engines (and general/engines-order) of the
           daemon's config service: GetValue("general", "preload-engines")
           of org.freedesktop.IBus.Config at /org/freedesktop/IBus/Config
           on the daemon's bus, which here is ibus-memconf and on a desktop
           ibus-dconf. The daemon's Engines property lists every engine
           installed (hundreds of xkb: ones), and ActiveEngines stays empty.

The tables. Each code is typed as its letters, then space to commit the
first (here the only) candidate; a code left without space stays unfinished
(preedit) in the field.
  嘸蝦米 (wubaxiami):       a 一   b 二   c 三   wu 嘸   sha 蝦   mi 米
  Second Table (secondtable): a 甲   b 乙   c 丙   wu 戊
The same key gives a different character in each, so a test tells by the
text which of them typed it; the plain layout types the letters themselves.

Exit status: the command's; 77, with a one-line reason, when the
framework's programs are not installed (CTest's SKIP_RETURN_CODE); 125 when
the session could not be set up (its log is then printed).
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

# The shared helpers, read from the source tree without writing to it.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
from session import (SETUP_STATUS, SKIP_STATUS, Bus, GLib, Processes,  # noqa: E402
                     SetupFailed, Skip, end_with_session, test_folder, wait_pid_gone,
                     wait_until)

ME = "with-ime-session.py"
DATA = Path(__file__).resolve().parent / "data"
TABLES = ("wubaxiami", "secondtable")

FCITX5 = "org.fcitx.Fcitx5"
FCITX5_CONTROLLER = ("/controller", "org.fcitx.Fcitx.Controller1")
IBUS = "org.freedesktop.IBus"
IBUS_PATH = "/org/freedesktop/IBus"
IBUS_CONFIG = "org.freedesktop.IBus.Config"
IBUS_CONFIG_PATH = "/org/freedesktop/IBus/Config"

# What each framework's names are here: 嘸蝦米, the plain layout, the second
# table, the Qt plugin.
NAMES = {
    "fcitx5": ("wubaxiami", "keyboard-us", "secondtable", "fcitx"),
    "ibus": ("table:wubaxiami", "xkb:us::eng", "table:secondtable", "ibus"),
    "none": ("wubaxiami", "", "", ""),
}


def parse(argv):
    parser = argparse.ArgumentParser(prog=ME, add_help=False, allow_abbrev=False)
    parser.add_argument("framework", choices=("fcitx5", "ibus", "none"))
    parser.add_argument("--wubaxiami", choices=("enabled", "installed", "absent"), default="enabled")
    parser.add_argument("--other", choices=("table",))
    parser.add_argument("--active")
    parser.add_argument("--profile")
    parser.add_argument("--setup")
    parser.add_argument("--wubaxiami-name")
    parser.add_argument("--preload", choices=("none",))
    parser.add_argument("--panel", action="store_true")
    parser.add_argument("--killable", action="store_true")
    parser.add_argument("--share-input-state")
    parser.add_argument("--start", choices=("later", "compositor"))
    parser.add_argument("--qt-im-modules")
    parser.add_argument("--activatable", action="store_true")
    parser.add_argument("--qt-im-module")
    parser.add_argument("--bus-log")
    parser.add_argument("--verbose", default=os.environ.get("INKSTAT_IME_VERBOSE", ""))
    if "--" not in argv:
        parser.error("no command after --")
    split = argv.index("--")
    options = parser.parse_args(argv[:split])
    options.command = argv[split + 1:]
    if not options.command:
        parser.error("no command after --")
    options.profile = options.profile or options.wubaxiami
    if not (DATA / f"fcitx5-{options.profile}.profile").is_file():
        parser.error(f"there is no {DATA}/fcitx5-{options.profile}.profile")
    if options.start == "compositor" and options.framework != "fcitx5":
        parser.error("--start=compositor is for Fcitx 5")
    if options.killable and (options.framework != "ibus" or options.start):
        parser.error("--killable is for IBus started with the session")
    return options


def qt_plugins():
    try:
        folder = subprocess.run(["qtpaths6", "--plugin-dir"], capture_output=True, text=True,
                                check=True).stdout.strip()
        if folder:
            return folder
    except (OSError, subprocess.CalledProcessError):
        pass
    try:
        arch = subprocess.run(["gcc", "-print-multiarch"], capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        arch = "x86_64-linux-gnu"
    return f"/usr/lib/{arch}/qt6/plugins"


def check_machine(options):
    """Skip, naming the package, where a program the session needs is not
    installed."""
    def program(name, package):
        if not shutil.which(name):
            raise Skip(f"{name} is not installed (Debian package {package})")

    def file(path, package):
        if not os.path.exists(path):
            raise Skip(f"{path} is missing (Debian package {package})")

    program("dbus-daemon", "dbus-daemon")
    if options.bus_log:
        program("dbus-monitor", "dbus-bin")
    plugins = qt_plugins()
    if options.framework == "fcitx5":
        program("fcitx5", "fcitx5")
        program("libime_tabledict", "libime-bin")
        file("/usr/share/fcitx5/addon/table.conf", "fcitx5-table")
        file(f"{plugins}/platforminputcontexts/libfcitx5platforminputcontextplugin.so",
             "fcitx5-frontend-qt6")
    elif options.framework == "ibus":
        program("ibus-daemon", "ibus")
        program("ibus", "ibus")
        file("/usr/libexec/ibus-memconf", "ibus")
        program("ibus-table-createdb", "ibus-table")
        file("/usr/share/ibus/component/table.xml", "ibus-table")
        file(f"{plugins}/platforminputcontexts/libibusplatforminputcontextplugin.so", "libqt6gui6")
        if options.panel:
            file("/usr/libexec/ibus-ui-gtk3", "ibus")
            program("gsettings", "libglib2.0-bin")
    if options.start != "compositor" and not os.environ.get("DISPLAY"):
        raise SetupFailed("DISPLAY is not set: run it on an X server")


def make_table(framework, name, folder, log):
    """Makes the table NAME of tests/ime/data for the framework in folder:
    Fcitx 5's NAME.main.dict, IBus's NAME.db."""
    folder.mkdir(parents=True, exist_ok=True)
    if framework == "fcitx5":
        command = ["libime_tabledict", str(DATA / f"{name}.txt"), str(folder / f"{name}.main.dict")]
        what = "libime_tabledict"
    else:
        command = ["ibus-table-createdb", "-s", str(DATA / f"{name}.scim"), "-n", str(folder / f"{name}.db")]
        what = "ibus-table-createdb"
    with tempfile.TemporaryDirectory() as work:
        result = subprocess.run(command, cwd=work, stdin=subprocess.DEVNULL, stdout=log, stderr=log)
    if result.returncode != 0:
        raise SetupFailed(f"{what} did not make the {name} table")


def make_tables(folder):
    """The build's step: every framework's tables that this machine can
    make, so that no session makes them again."""
    folder = Path(folder)
    for framework, program in (("fcitx5", "libime_tabledict"), ("ibus", "ibus-table-createdb")):
        if not shutil.which(program):
            print(f"{ME}: {program} is not installed: no {framework} tables", file=sys.stderr)
            continue
        for name in TABLES:
            make_table(framework, name, folder / framework, sys.stderr)
    return 0


def wait_for_fcitx5(bus, expected, needed=(), seconds=10):
    """Waits for Fcitx 5 to take its name on the bus and list the input
    methods expected."""
    bus.wait_for_name(FCITX5, "fcitx5 did not take its bus name", needed, seconds)

    def lists_all():
        reply = bus.try_call(FCITX5, *FCITX5_CONTROLLER, "AvailableInputMethods")
        listed = {entry[0] for entry in reply[0]} if reply else set()
        return all(name in listed for name in expected)
    wait_until(lists_all, f"fcitx5 did not list {' '.join(expected)}", needed, seconds)


def wait_for_compositors_fcitx5():
    """--wait-for-fcitx5: in the session, for the Fcitx 5 that a compositor
    started (tests/kwin/with-kwin.sh), the names of INKSTAT_IME_EXPECTED."""
    expected = os.environ.get("INKSTAT_IME_EXPECTED", "keyboard-us").split()
    try:
        wait_for_fcitx5(Bus(os.environ["DBUS_SESSION_BUS_ADDRESS"]), expected, seconds=20)
    except SetupFailed as reason:
        print(f"{ME}: {reason}", file=sys.stderr)
        return SETUP_STATUS
    return 0


BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir={runtime}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{services}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Session:
    def __init__(self, options):
        self.options = options
        self.framework = options.framework
        self.home = test_folder("ime-session")
        self.log_path = self.home / "session.log"
        self.log_path.touch()
        self.processes = Processes(self.log_path)
        self.bus = None
        self.ibus = None
        self.framework_process = None
        self.command = None
        self.env = dict(os.environ)

        wubaxiami, self.keyboard, second, self.qt_im_module = NAMES[self.framework]
        if options.wubaxiami_name:
            wubaxiami = ("table:" if self.framework == "ibus" else "") + options.wubaxiami_name
        self.wubaxiami = wubaxiami
        self.second = second
        self.other = second if options.other else ""
        # The input methods the user has on, in order, and those that must
        # be listed before the command starts. IBus starts with the first of
        # the user's engines, so the one on comes first.
        enabled = [self.keyboard]
        if options.wubaxiami == "enabled":
            enabled.append(wubaxiami)
        if self.other:
            enabled.append(self.other)
        if self.framework == "ibus" and options.active:
            enabled = [options.active] + [name for name in enabled if name != options.active]
        self.enabled = enabled
        self.expected = enabled + ([wubaxiami] if options.wubaxiami == "installed" else [])

    def log(self):
        return open(self.log_path, "ab")

    def fail_log(self):
        return self.log_path.read_text(errors="replace")

    # The home, the bus.

    def prepare_home(self):
        home = self.home
        os.chmod(home, 0o700)
        for folder in ("runtime", "services", "config", "data", "cache"):
            (home / folder).mkdir(mode=0o700)
        # The system's activation files would let any call start Fcitx 5 or
        # IBus behind the test's back, so the bus has none but the stand-ins
        # asked for.
        if self.options.activatable:
            for name in (FCITX5, IBUS):
                (home / "services" / f"{name}.service").write_text(
                    f"[D-BUS Service]\nName={name}\nExec=/usr/bin/touch {home}/activated\n")
        (home / "bus.conf").write_text(
            BUS_CONFIG.format(runtime=home / "runtime", services=home / "services"))
        env = self.env
        env.update(HOME=str(home), XDG_CONFIG_HOME=str(home / "config"),
                   XDG_DATA_HOME=str(home / "data"), XDG_CACHE_HOME=str(home / "cache"),
                   XDG_RUNTIME_DIR=str(home / "runtime"),
                   # What the program writes down of its switches, in the home too.
                   XDG_STATE_HOME=str(home / ".local/state"),
                   # GLib programs (IBus and its Python table engine) would
                   # write settings through dconf, which lives outside the
                   # home: they keep them in a file of the home instead. GTK
                   # would start the accessibility bus.
                   GSETTINGS_BACKEND="keyfile", NO_AT_BRIDGE="1")
        for name in ("IBUS_ADDRESS", "IBUS_ADDRESS_FILE", "QT_IM_MODULE", "QT_IM_MODULES",
                     "GTK_IM_MODULE", "XMODIFIERS", "DBUS_SESSION_BUS_PID", "INKSTAT_IME_VERBOSE",
                     "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)

    def start_bus(self):
        # The bus says its address once it takes connections.
        read_end, write_end = os.pipe()
        with self.log() as log:
            process = subprocess.Popen(
                ["dbus-daemon", "--nofork", f"--config-file={self.home}/bus.conf",
                 f"--print-address={write_end}"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, pass_fds=(write_end,),
                start_new_session=True, preexec_fn=end_with_session, env=self.env)
        self.processes.started.append(process)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            address = pipe.readline().strip()
        if not address:
            raise SetupFailed("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        self.bus = Bus(address)

    def start_monitor(self):
        path = Path(self.options.bus_log)
        with open(path, "wb") as out:
            monitor = self.processes.start("dbus-monitor", "--session", env=self.env, stdout=out)
        # The monitor takes the bus once it has said so.
        wait_until(lambda: b"NameAcquired" in path.read_bytes(), "dbus-monitor did not start",
                   needed=(monitor,))

    # The tables and the framework's configuration.

    def install_table(self, name):
        data_home = self.home / "data"
        built = os.environ.get("INKSTAT_IME_TABLES")
        if self.framework == "fcitx5":
            source = Path(built, "fcitx5") if built else self.home / "tables"
            if not built:
                with self.log() as log:
                    make_table("fcitx5", name, source, log)
            (data_home / "fcitx5/table").mkdir(parents=True, exist_ok=True)
            (data_home / "fcitx5/inputmethod").mkdir(parents=True, exist_ok=True)
            shutil.copy(source / f"{name}.main.dict", data_home / "fcitx5/table")
            shutil.copy(DATA / f"{name}.conf", data_home / "fcitx5/inputmethod")
        else:
            source = Path(built, "ibus") if built else self.home / "tables"
            if not built:
                with self.log() as log:
                    make_table("ibus", name, source, log)
            # ibus-table lists the tables of $XDG_DATA_HOME/ibus-table/
            # byo-tables but makes its engines from ~/.ibus/byo-tables.
            for folder in (data_home / "ibus-table/byo-tables", self.home / ".ibus/byo-tables"):
                folder.mkdir(parents=True, exist_ok=True)
                shutil.copy(source / f"{name}.db", folder)

    def configure(self):
        options = self.options
        if options.setup:
            # Its output shows in the test's too.
            result = subprocess.run(["sh", "-c", options.setup], cwd=self.home, env=self.env,
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT)
            sys.stderr.buffer.write(result.stdout)
            with self.log() as log:
                log.write(result.stdout)
            if result.returncode == SKIP_STATUS:
                raise Skip("the setup command says the session cannot be had")
            if result.returncode != 0:
                raise SetupFailed(f"the setup command failed: {options.setup}")
        if self.framework == "none":
            return
        if options.wubaxiami != "absent" and not options.wubaxiami_name:
            self.install_table("wubaxiami")
        if self.other:
            self.install_table("secondtable")
        if self.framework != "fcitx5":
            return
        config = self.home / "config/fcitx5"
        config.mkdir(parents=True)
        profile = (DATA / f"fcitx5-{options.profile}.profile").read_text()
        profile = re.sub(r"^(DefaultIM|Name)=wubaxiami$", lambda m: f"{m[1]}={self.wubaxiami}",
                         profile, flags=re.M)
        (config / "profile").write_text(profile)
        behaviour = []
        if options.active:
            if f"DefaultIM={options.active}" not in profile.splitlines():
                raise SetupFailed(f"the profile {options.profile} does not have {options.active} as its DefaultIM")
            behaviour.append("ActiveByDefault=True")
        if options.share_input_state:
            behaviour.append(f"ShareInputState={options.share_input_state}")
        if behaviour:
            (config / "config").write_text("[Behavior]\n" + "\n".join(behaviour) + "\n")

    # The framework.

    def start_framework(self):
        if self.framework == "fcitx5":
            self.start_fcitx5()
        elif self.framework == "ibus":
            self.start_ibus()

    def start_fcitx5(self):
        verbose = [f"--verbose={self.options.verbose}"] if self.options.verbose else []
        fcitx5 = self.processes.start(
            "fcitx5", "-D", "--disable=wayland,waylandim,notificationitem,kimpanel", *verbose,
            env=self.env)
        self.framework_process = fcitx5
        self.env["INKSTAT_IME_FRAMEWORK_PID"] = str(fcitx5.pid)
        wait_for_fcitx5(self.bus, self.expected, needed=(fcitx5,))

    def start_ibus(self, killed=None):
        """Starts the daemon; again after the one of the address killed,
        with the settings as they are now and the engine that the daemon
        (or its panel) picks."""
        again = killed is not None
        panel = "--panel=disable"
        if self.options.panel:
            panel = "--panel=/usr/libexec/ibus-ui-gtk3"
        if self.options.panel and not again:
            order = "[" + ", ".join(f"'{name}'" for name in self.enabled) + "]"
            for key in ("preload-engines", "engines-order"):
                with self.log() as log:
                    taken = subprocess.run(
                        ["gsettings", "set", "org.freedesktop.ibus.general", key, order],
                        env=self.env, stdout=log, stderr=log).returncode == 0
                if not taken:
                    raise SetupFailed(f"GSettings did not take org.freedesktop.ibus.general {key}")
        daemon = self.processes.start(
            "ibus-daemon", panel, "--emoji-extension=disable",
            "--config=/usr/libexec/ibus-memconf", env=self.env)
        self.framework_process = daemon
        self.env["INKSTAT_IME_FRAMEWORK_PID"] = str(daemon.pid)
        self.bus.wait_for_name(IBUS, "ibus-daemon did not take its name on the session bus",
                               needed=(daemon,))
        # The daemon's own bus, where Qt's plugin looks for it too; its file
        # exists, empty, for a moment before the address is written.
        address = []

        def has_address():
            result = subprocess.run(["ibus", "address"], env=self.env, capture_output=True, text=True)
            found = result.stdout.strip()
            # Started again, the file names the killed daemon until the new
            # one writes it.
            if result.returncode == 0 and found.startswith("unix:") and found != killed:
                address.append(found)
            return bool(address)
        wait_until(has_address, "ibus-daemon wrote no address", needed=(daemon,))
        self.env["IBUS_ADDRESS"] = address[0]
        wait_until(lambda: self.connect_ibus(address[0]), "ibus-daemon took no connection",
                   needed=(daemon,))
        ibus = self.ibus

        def lists_all():
            for name in self.expected:
                reply = ibus.try_call(IBUS, IBUS_PATH, IBUS, "GetEnginesByNames", "(as)", ([name],))
                if not reply or not any(desc[2] == name for desc in reply[0]):
                    return False
            return True
        wait_until(lists_all, f"ibus-daemon did not list {' '.join(self.expected)}", needed=(daemon,))
        ibus.wait_for_name(IBUS_CONFIG, "ibus-memconf did not start", needed=(daemon,))
        # The engines the user has chosen, where a desktop's settings keep
        # them (general/preload-engines, read through the daemon's config
        # service); preloading starts their engine processes now rather
        # than on the first switch.
        chosen = self.options.preload != "none"
        engines = self.enabled if chosen else []
        for key in ("preload-engines", "engines-order"):
            if ibus.try_call(IBUS_CONFIG, IBUS_CONFIG_PATH, IBUS_CONFIG, "SetValue", "(ssv)",
                             ("general", key, GLib.Variant("as", engines))) is None:
                raise SetupFailed(f"ibus-memconf did not take general/{key}")
        if chosen:
            if ibus.try_call(IBUS, IBUS_PATH, "org.freedesktop.DBus.Properties", "Set", "(ssv)",
                             (IBUS, "PreloadEngines", GLib.Variant("as", engines))) is None:
                raise SetupFailed("ibus-daemon did not take the engines to preload")
            if any(name.startswith("table:") for name in engines):
                ibus.wait_for_name("org.freedesktop.IBus.Table",
                                   "the IBus table engine did not start", needed=(daemon,))
        # The panel, once up, switches to the first engine of its order
        # itself: the engine on is set after it.
        if self.options.panel:
            ibus.wait_for_name("org.freedesktop.IBus.Panel", "IBus's panel did not start",
                               needed=(daemon,))
        if again:
            return
        engine = self.options.active or self.keyboard
        # The panel, as it starts, hands the daemon the engines of its own
        # settings, and an engine is refused while its component starts
        # again: the set is asked again until the daemon takes it.
        wait_until(lambda: ibus.try_call(IBUS, IBUS_PATH, IBUS, "SetGlobalEngine", "(s)",
                                         (engine,)) is not None,
                   f"ibus-daemon did not set {engine}", needed=(daemon,))

    def kill_ibus(self):
        """--killable: the daemon killed, and its programs (the panel, the
        configuration, the engines) gone with it, so that none of them
        writes anything afterwards."""
        old = self.framework_process
        group = old.pid
        old.kill()
        old.wait()
        if self.ibus:
            try:
                self.ibus.close()
            except GLib.Error:
                pass
            self.ibus = None

        def group_gone():
            try:
                os.killpg(group, 0)
                return False
            except ProcessLookupError:
                return True
        try:
            wait_until(group_gone, "the killed daemon's programs did not end")
        except SetupFailed:
            os.killpg(group, signal.SIGKILL)
            wait_until(group_gone, "the killed daemon's programs did not end on SIGKILL")
        self.processes.started.remove(old)
        self.framework_process = None

    def connect_ibus(self, address):
        try:
            self.ibus = Bus(address)
            return True
        except GLib.Error:  # not listening yet
            return False

    # The command.

    def command_env(self):
        env = dict(self.env)
        options = self.options
        qt_im_module = self.qt_im_module if options.qt_im_module is None else options.qt_im_module
        if qt_im_module:
            env["QT_IM_MODULE"] = qt_im_module
        if options.qt_im_modules:
            env["QT_IM_MODULES"] = options.qt_im_modules
        if options.start == "compositor":
            env["INKSTAT_IME_EXPECTED"] = " ".join(self.expected)
            env["INKSTAT_IME_FCITX5_VERBOSE"] = options.verbose
        env.update(INKSTAT_IME_FRAMEWORK=self.framework, INKSTAT_IME_HOME=str(self.home),
                   INKSTAT_IME_WUBAXIAMI=self.wubaxiami, INKSTAT_IME_KEYBOARD=self.keyboard,
                   INKSTAT_IME_OTHER=self.other, INKSTAT_IME_SECOND_TABLE=self.second)
        return env

    def run_command(self):
        self.command = subprocess.Popen(self.options.command, env=self.command_env())
        if self.options.start == "later":
            start = self.home / "start"
            wait_until(lambda: start.exists() or self.command.poll() is not None,
                       "the command neither asked for the framework nor ended", seconds=3600)
            if start.exists():
                self.start_framework()
                started = self.home / "started.new"
                started.write_text(f"IBUS_ADDRESS={self.env.get('IBUS_ADDRESS', '')}\n")
                started.rename(self.home / "started")
        while self.options.killable and self.kill_and_start_again():
            pass
        status = self.command.wait()
        self.command = None
        return status if status >= 0 else 128 - status

    def kill_and_start_again(self):
        """--killable: one kill and start that the command asks for; false
        where it ends instead."""
        kill, start = self.home / "kill", self.home / "start"
        for asked, done in ((kill, "killed"), (start, "started")):
            wait_until(lambda: asked.exists() or self.command.poll() is not None,
                       "the command neither asked for the daemon's kill or start nor ended",
                       seconds=3600)
            if not asked.exists():
                return False
            asked.unlink()
            (self.home / "started").unlink(missing_ok=True)
            if asked == kill:
                self.kill_ibus()
                (self.home / "killed").touch()
                continue
            (self.home / "killed").unlink(missing_ok=True)
            # `ibus address` would name the killed daemon's.
            self.start_ibus(killed=self.env.pop("IBUS_ADDRESS"))
            started = self.home / "started.new"
            started.write_text(f"IBUS_ADDRESS={self.env['IBUS_ADDRESS']}\n")
            started.rename(self.home / done)
        return True

    # The one way out.

    def stop(self):
        """Stops the command, asks the framework to leave, stops everything
        started here and removes the home."""
        if self.command and self.command.poll() is None:
            self.command.terminate()
            try:
                self.command.wait(5)
            except subprocess.TimeoutExpired:
                self.command.kill()
                self.command.wait()
        # A framework asked to leave says less than one killed, and Fcitx 5
        # saves its configuration first, which on a busy machine may take
        # seconds.
        leaving = None
        if self.bus and self.framework == "fcitx5":
            # A Fcitx 5 that the command had restart itself, or that its
            # compositor started, is another process, outside the groups
            # started here: the one that holds the name now is the one
            # asked to leave and stopped.
            owner = self.bus.owner_pid(FCITX5)
            if owner:
                self.processes.adopt(owner)
            if owner or self.framework_process:
                self.bus.try_call(FCITX5, *FCITX5_CONTROLLER, "Exit")
                leaving = owner or self.framework_process.pid
        elif self.ibus and self.framework_process:
            self.ibus.try_call(IBUS, IBUS_PATH, IBUS, "Exit", "(b)", (False,))
            leaving = self.framework_process.pid
        if leaving:
            wait_pid_gone(leaving, 5)
        for bus in (self.ibus, self.bus):
            if bus:
                try:
                    bus.close()
                except GLib.Error:
                    pass
        self.ibus = self.bus = self.framework_process = None
        self.processes.stop_all()

    def remove_home(self):
        shutil.rmtree(self.home, ignore_errors=True)


class Ended(Exception):
    def __init__(self, status):
        super().__init__(status)
        self.status = status


def on_signal(number, _frame):
    raise Ended(128 + number)


def main(argv):
    if len(argv) == 1 and argv[0].startswith("--make-tables="):
        return make_tables(argv[0].split("=", 1)[1])
    if argv == ["--wait-for-fcitx5"]:
        return wait_for_compositors_fcitx5()
    options = parse(argv)
    try:
        check_machine(options)
    except Skip as reason:
        print(f"{ME}: SKIP: {reason}", file=sys.stderr)
        return SKIP_STATUS
    except SetupFailed as reason:
        print(f"{ME}: {reason}", file=sys.stderr)
        return SETUP_STATUS
    # From here on a signal (a test run's timeout) ends the session through
    # the same way out as the command's end.
    session = None
    status = 0
    for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
        signal.signal(number, on_signal)
    try:
        session = Session(options)
        session.prepare_home()
        session.start_bus()
        if options.bus_log:
            session.start_monitor()
        session.configure()
        if options.start is None:
            session.start_framework()
        status = session.run_command()
    except SetupFailed as reason:
        session.stop()
        print(f"{ME}: {reason}; the session's log:\n{session.fail_log()}", file=sys.stderr, end="")
        status = SETUP_STATUS
    except Skip as reason:
        print(f"{ME}: SKIP: {reason}", file=sys.stderr)
        status = SKIP_STATUS
    except Ended as ended:
        status = ended.status
    finally:
        # A second signal while stopping is not to leave the home behind.
        for number in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM):
            signal.signal(number, signal.SIG_IGN)
        if session:
            session.stop()
            if status not in (0, SETUP_STATUS, SKIP_STATUS):
                kept = Path.cwd() / f"ime-session-{options.framework}-{os.getpid()}.log"
                shutil.copy(session.log_path, kept)
                print(f"{ME}: the command gave status {status}; the session's log is in {kept}",
                      file=sys.stderr)
            session.remove_home()
    return status

if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
