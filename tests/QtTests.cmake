# Qt Test programs run on the offscreen platform in the C locale. Those that
# show the window run once more on each window system that a user may have:
# under Xvfb on the xcb platform, bare (".xcb") and managed by the openbox
# window manager (".openbox"), and on the wayland platform as a client of a
# headless Weston compositor (".wayland"). Each of these runs starts a server
# of its own: an Xvfb that picks a free display itself, or a compositor with a
# private runtime folder, so that they run side by side, beside any other
# program's servers. The runs on a window system need its programs for the
# machine's own architecture, which a cross build leaves out
# (INKSTAT_TEST_X11).
if(INKSTAT_TEST_X11)
    find_program(INKSTAT_XVFB Xvfb REQUIRED)
    find_program(INKSTAT_XAUTH xauth REQUIRED)
    find_program(INKSTAT_OPENBOX openbox REQUIRED)
    find_program(INKSTAT_XPROP xprop REQUIRED)
    find_program(INKSTAT_WESTON weston REQUIRED)
endif()

set(INKSTAT_TEST_SUPPORT ${CMAKE_CURRENT_LIST_DIR}/support)
set(INKSTAT_WITH_XVFB ${INKSTAT_TEST_SUPPORT}/with-xvfb.sh)
set(INKSTAT_WITH_OPENBOX ${INKSTAT_TEST_SUPPORT}/with-openbox.sh)
set(INKSTAT_WITH_WESTON ${INKSTAT_TEST_SUPPORT}/with-weston.sh)
# The input-method session (tests/ime/with-ime-session.py, Debian's python3
# with python3-gi) and the tables its frameworks load, made once for the
# build rather than by every session: Fcitx 5's and IBus's of the small
# tables in tests/ime/data, for each framework whose table tool is installed.
set(INKSTAT_WITH_IME_SESSION ${PROJECT_SOURCE_DIR}/tests/ime/with-ime-session.py)
set(INKSTAT_IME_TABLES ${CMAKE_BINARY_DIR}/tests/ime/tables)
if(INKSTAT_TEST_X11)
    set(ime_table_data
        ${PROJECT_SOURCE_DIR}/tests/ime/data/wubaxiami.txt ${PROJECT_SOURCE_DIR}/tests/ime/data/wubaxiami.scim
        ${PROJECT_SOURCE_DIR}/tests/ime/data/secondtable.txt ${PROJECT_SOURCE_DIR}/tests/ime/data/secondtable.scim)
    add_custom_command(OUTPUT ${INKSTAT_IME_TABLES}/made
        COMMAND ${CMAKE_COMMAND} -E rm -rf ${INKSTAT_IME_TABLES}
        COMMAND ${INKSTAT_WITH_IME_SESSION} --make-tables=${INKSTAT_IME_TABLES}
        COMMAND ${CMAKE_COMMAND} -E touch ${INKSTAT_IME_TABLES}/made
        DEPENDS ${ime_table_data} ${INKSTAT_WITH_IME_SESSION}
        COMMENT "Making the input-method tests' tables" VERBATIM)
    add_custom_target(ime_tables ALL DEPENDS ${INKSTAT_IME_TABLES}/made)
endif()
# For the sanitizer build; the other builds ignore it. LeakSanitizer's
# suppressions (tests/support/lsan.supp, compiled into every program of
# ours) name the functions of Qt's Wayland platform that make what it keeps,
# which the quick unwinder cannot reach through libwayland-client, built
# without frame pointers; the Wayland runs take the thorough one.
set(INKSTAT_WAYLAND_ASAN ASAN_OPTIONS=fast_unwind_on_malloc=0)

# inkstat_window_test_runs(<test name> <command>... [ON OFFSCREEN XCB OPENBOX WAYLAND])
# adds the runs of one command, named <test name> (offscreen) and
# <test name>.<platform>.
function(inkstat_window_test_runs test)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "COMMAND;ON")
    set(locale LC_ALL=C.UTF-8)
    if(NOT INKSTAT_TEST_X11)
        list(REMOVE_ITEM arg_ON XCB OPENBOX WAYLAND)
    endif()
    if(OFFSCREEN IN_LIST arg_ON)
        # A command given as a path, unlike a target's name, is not handed
        # to a cross build's emulator by CMake itself.
        add_test(NAME ${test} COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} ${arg_COMMAND})
        set_tests_properties(${test} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${locale}"
            LABELS offscreen)
    endif()
    if(XCB IN_LIST arg_ON)
        add_test(NAME ${test}.xcb COMMAND ${INKSTAT_WITH_XVFB} ${arg_COMMAND})
        set_tests_properties(${test}.xcb PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=xcb;${locale}"
            LABELS xcb)
    endif()
    if(OPENBOX IN_LIST arg_ON)
        add_test(NAME ${test}.openbox
            COMMAND ${INKSTAT_WITH_XVFB} ${INKSTAT_WITH_OPENBOX} ${arg_COMMAND})
        set_tests_properties(${test}.openbox PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=xcb;INKSTAT_WINDOW_MANAGER=openbox;${locale}"
            LABELS "xcb;openbox")
    endif()
    if(WAYLAND IN_LIST arg_ON)
        add_test(NAME ${test}.wayland
            COMMAND ${INKSTAT_WITH_WESTON} ${CMAKE_CURRENT_BINARY_DIR}/${test}.weston
                    ${arg_COMMAND})
        set_tests_properties(${test}.wayland PROPERTIES
            ENVIRONMENT "${locale};${INKSTAT_WAYLAND_ASAN}"
            LABELS wayland)
    endif()
endfunction()

# inkstat_qt_test(<name> [ON <platform>...] [LIBRARIES <library>...]) builds
# the Qt Test program <name>.cpp and runs it on each platform named.
function(inkstat_qt_test name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ON;LIBRARIES")
    inkstat_add_executable(${name} ${name}.cpp)
    target_include_directories(${name} PRIVATE ${INKSTAT_TEST_SUPPORT})
    target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} Qt6::Widgets Qt6::Test)
    get_filename_component(part ${CMAKE_CURRENT_SOURCE_DIR} NAME)
    inkstat_window_test_runs(${part}.${name} COMMAND $<TARGET_FILE:${name}> ON ${arg_ON})
endfunction()
