# Run by the build after tst_inputmethodtyping is linked: writes OUTPUT, the
# CTest tests of the program's sessions, which the program lists itself
# (--sessions: its Sessions), each row of a situation whose rows each end the
# framework a test of its own, from the program's data tags (-datatags).
#
#   cmake -DPROGRAM=... -DOUTPUT=... -DSESSION=... -DXVFB=... -DOPENBOX=...
#         -DWESTON=... -DBINARY_DIR=... -DENVIRONMENT=... -DWAYLAND_ENVIRONMENT=...
#         -DFIXTURE=... -P ImeCases.cmake
#
# ENVIRONMENT is what every test gets besides (the build's tables), and
# WAYLAND_ENVIRONMENT what the Wayland runs get (the sanitizers' options),
# their items apart by '|'.
cmake_policy(VERSION 3.25)
# The listing makes the program's QApplication, which wants a runtime folder
# of its user's (0700): the build's own, so that what it prints is only
# what the program has to say.
set(listing_runtime ${BINARY_DIR}/listing-runtime)
file(MAKE_DIRECTORY ${listing_runtime})
file(CHMOD ${listing_runtime} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(listing_environment ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
    XDG_RUNTIME_DIR=${listing_runtime})
execute_process(COMMAND ${listing_environment} ${PROGRAM} --sessions
    OUTPUT_VARIABLE sessions RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --sessions failed (${status})")
endif()
execute_process(COMMAND ${listing_environment} ${PROGRAM} -datatags
    OUTPUT_VARIABLE datatags RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} -datatags failed (${status})")
endif()
string(REPLACE "|" ";" environment "${ENVIRONMENT}")
string(REPLACE "|" ";" wayland_environment "${WAYLAND_ENVIRONMENT}")

set(content "# Made by tests/ime/ImeCases.cmake from ${PROGRAM}'s sessions.\n")
# add(NAME ENVIRONMENT LABELS COMMAND...)
macro(add name variables labels)
    set(command "")
    foreach(word IN ITEMS ${ARGN})
        string(APPEND command " [==[${word}]==]")
    endforeach()
    set(test_environment ${variables} ${environment})
    string(APPEND content "add_test([==[${name}]==]${command})\n"
        "set_tests_properties([==[${name}]==] PROPERTIES ENVIRONMENT [==[${test_environment}]==]"
        " SKIP_RETURN_CODE 77 PROCESSORS 3 LABELS [==[${labels}]==]"
        " FIXTURES_REQUIRED [==[${FIXTURE}]==])\n")
endmacro()

string(REPLACE "\n" ";" sessions "${sessions}")
string(REPLACE "\n" ";" datatags "${datatags}")
set(prefix ime.tst_inputmethodtyping)
foreach(line IN LISTS sessions)
    if(line STREQUAL "")
        continue()
    endif()
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 0 case)
    list(GET fields 1 framework)
    list(GET fields 2 options)
    list(GET fields 3 function)
    list(GET fields 4 row_each)
    list(GET fields 5 also_wayland)
    separate_arguments(options UNIX_COMMAND "${options}")
    set(session ${SESSION} ${framework} ${options} --)
    set(variables "LC_ALL=C.UTF-8;INKSTAT_IME_CASE=${case}")
    if(function STREQUAL "")
        if(framework STREQUAL "none")
            set(name ${prefix}.none)
        else()
            set(name ${prefix}.${framework}.${case})
        endif()
        add(${name} "QT_QPA_PLATFORM=xcb;${variables}" "xcb;openbox;ime"
            ${XVFB} ${OPENBOX} ${session} ${PROGRAM})
        # On Wayland, in Weston nested in the test's Xvfb, which has a seat.
        # Both frameworks' Qt plugins talk to them over D-Bus there as on
        # X11; Qt's IBus plugin finds the session's daemon through the X
        # display's address file (with-weston.sh --nested).
        if(also_wayland)
            add(${name}.wayland "${variables};${wayland_environment}" "wayland;ime"
                ${XVFB} ${session} ${WESTON} --nested ${BINARY_DIR}/${name}.wayland ${PROGRAM})
        endif()
        continue()
    endif()
    set(selections ${function})
    if(row_each)
        set(selections "")
        foreach(tagged IN LISTS datatags)
            # "TestInputMethodTyping FUNCTION TAG"
            if(tagged MATCHES "^[A-Za-z0-9_]+ ${function} (.+)$")
                list(APPEND selections "${function}:${CMAKE_MATCH_1}")
            endif()
        endforeach()
        if(NOT selections)
            message(FATAL_ERROR "${function} lists no data tags")
        endif()
    endif()
    foreach(selection IN LISTS selections)
        set(name ${prefix}.${framework}.${case})
        if(selection MATCHES ":(.+)$")
            string(APPEND name .${CMAKE_MATCH_1})
        endif()
        add(${name}.user "QT_QPA_PLATFORM=xcb;${variables}" "xcb;openbox;ime;user"
            ${XVFB} ${OPENBOX} ${session} ${PROGRAM} ${selection})
    endforeach()
endforeach()
file(WRITE ${OUTPUT}.new "${content}")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
