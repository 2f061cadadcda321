# Every test runs apart from the desktop of the user who starts it. A
# developer's shell names the desktop's input-method framework (QT_IM_MODULE
# and its GTK and X11 kin, IBus's bus) and its session bus, and a window
# shown with them would call the framework that serves the developer's own
# windows, and might switch their input method. So no test inherits them:
#
# - the input-method variables are removed;
# - XDG_RUNTIME_DIR is a folder of the build that holds nothing, so that no
#   program finds the bus that a systemd user session keeps at
#   $XDG_RUNTIME_DIR/bus, nor any other socket named relative to the folder
#   (the user's Wayland compositor's);
# - DBUS_SESSION_BUS_ADDRESS names a socket in that folder, which is never
#   there. Without any address libdbus, given a DISPLAY, autolaunches a bus
#   for the X display: it runs dbus-launch --autolaunch (dbus-x11's, else
#   the first on PATH), which starts a bus of the system's session
#   configuration, from which its services can be started. Qt's xcb
#   platform asks the session bus for the accessibility bus, so every run
#   under Xvfb would;
# - IBUS_ADDRESS_FILE names a file in that folder, never there either:
#   otherwise the address files of the developer's IBus daemons, one per
#   display in their configuration folder, are found by display number;
# - XDG_STATE_HOME is a folder in it too, so that what the program writes
#   down of its switches (inputmethod/OwedRecord) stays in the build and is
#   never taken for, nor repaired from, the developer's own.
#
# The input-method tests (label ime) are left as they are: those that need a
# framework start a session of their own (tests/ime/with-ime-session.py),
# which sets these variables for them, and takes the tables that the build
# made (INKSTAT_IME_TABLES). The Wayland runs' compositor wrapper gives its command a
# runtime folder of its own, which holds no bus either.
set(INKSTAT_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/tests/runtime)
file(MAKE_DIRECTORY ${INKSTAT_TEST_RUNTIME_DIR})
file(CHMOD ${INKSTAT_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(INKSTAT_TEST_ENVIRONMENT
    QT_IM_MODULE=unset:
    QT_IM_MODULES=unset:
    GTK_IM_MODULE=unset:
    XMODIFIERS=unset:
    IBUS_ADDRESS=unset:
    IBUS_ADDRESS_FILE=set:${INKSTAT_TEST_RUNTIME_DIR}/ibus-address
    DBUS_SESSION_BUS_PID=unset:
    DBUS_SESSION_BUS_ADDRESS=set:unix:path=${INKSTAT_TEST_RUNTIME_DIR}/bus
    XDG_RUNTIME_DIR=set:${INKSTAT_TEST_RUNTIME_DIR}
    XDG_STATE_HOME=set:${INKSTAT_TEST_RUNTIME_DIR}/state)

# Every program that shows text asks fontconfig for its fonts. Where a font
# folder has changed since fontconfig's cache of it was written, each such
# program scans the folder again, holding a lock on the cache file (fcntl,
# waiting) while it does: on a machine where Debian's packages have just been
# installed, /usr/share/fonts/X11/Type1 is such a folder, since its fonts.dir
# is written after fontconfig's trigger has made the caches. A first test run
# then starts dozens of window tests, X servers and window managers at once,
# which queue for that lock one scan after the other; while the programs on a
# test's display wait there, its X server answers the test's first window
# nothing for seconds, and the window is not exposed in time. So one program brings the caches up to date before any test that
# needs them starts: as root it writes the machine's cache, as what the first
# of the tests would otherwise do; as a user, the user's own.
if(NOT INKSTAT_ANALYSIS_ONLY)
    find_program(INKSTAT_FC_MATCH fc-match REQUIRED)
    add_test(NAME fontconfig.caches COMMAND ${INKSTAT_FC_MATCH} sans-serif)
    set_tests_properties(fontconfig.caches PROPERTIES FIXTURES_SETUP fontconfig_caches)
    set(INKSTAT_FONTCONFIG_FIXTURE fontconfig_caches)
endif()

# inkstat_test_environment() gives that environment to every test of the
# current folder but the input-method tests, and has every test of it wait
# for fontconfig's caches. Each CMakeLists.txt that adds
# tests defers it to its end (cmake_language(DEFER CALL ...)), so that it
# reaches every test of the file. The tests that GoogleTest discovers, which
# the folder does not know of, take it from inkstat_discover_gtests().
function(inkstat_test_environment)
    get_property(tests DIRECTORY PROPERTY TESTS)
    foreach(test IN LISTS tests)
        if(INKSTAT_FONTCONFIG_FIXTURE)
            set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${INKSTAT_FONTCONFIG_FIXTURE})
        endif()
        get_test_property(${test} LABELS labels)
        if(NOT ime IN_LIST labels)
            set_property(TEST ${test} APPEND PROPERTY
                ENVIRONMENT_MODIFICATION ${INKSTAT_TEST_ENVIRONMENT})
        elseif(INKSTAT_IME_TABLES)
            set_property(TEST ${test} APPEND PROPERTY
                ENVIRONMENT_MODIFICATION INKSTAT_IME_TABLES=set:${INKSTAT_IME_TABLES})
        endif()
    endforeach()
endfunction()

# inkstat_discover_gtests(<target>) adds the tests of the GoogleTest program
# <target>, which CTest learns from the program itself when it runs, with
# that environment. gtest_discover_tests's PROPERTIES would flatten a list
# value to its first item, so a script of our own, included after the
# discovered tests, sets it on the tests that the discovery names.
function(inkstat_discover_gtests target)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_LIST ${target}_TESTS)
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_environment.cmake)
    file(CONFIGURE OUTPUT ${script} CONTENT [==[
if(@target@_TESTS)
    set_tests_properties(${@target@_TESTS} PROPERTIES
        ENVIRONMENT_MODIFICATION "@INKSTAT_TEST_ENVIRONMENT@")
endif()
]==] @ONLY)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()
