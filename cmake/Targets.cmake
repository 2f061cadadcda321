# Every library and program of ours, the tests, benchmarks and fuzz targets
# among them, is added with one of the two functions below, never with
# add_library, add_executable or qt_add_executable itself: they give each
# target what every target of ours must have (the warnings, and for a library
# the language level that its users must compile with). A new target is added
# as
#
#   inkstat_add_library(<name> STATIC|OBJECT|INTERFACE [<source>...])
#       the library inkstat_<name>, which its users link as inkstat::<name>;
#   inkstat_add_executable(<name> [QT] <source>...)
#       the program <name>; with QT through qt_add_executable, for a program
#       that Qt is to finalize (the one that is shipped). In the sanitizer
#       build it also holds LeakSanitizer's suppressions (CMakeLists.txt).
#
# and then given its sources, include folders and libraries as usual.
# inkstat_check_targets(), at the end of the top-level CMakeLists.txt, fails
# the configuration on any target of ours that was added otherwise.
#
# What applies to every compilation, ours and that of the GoogleTest sources
# that some builds compile (the sanitizers, the map of the folders), is set
# for the whole build in the top-level CMakeLists.txt instead.

set(INKSTAT_WARNINGS -Wall -Wextra -Wpedantic)

function(_inkstat_own_target target)
    set_property(TARGET ${target} PROPERTY INKSTAT_OWN_TARGET TRUE)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
        target_compile_options(${target} PRIVATE ${INKSTAT_WARNINGS})
    endif()
endfunction()

function(inkstat_add_library name type)
    add_library(inkstat_${name} ${type} ${ARGN})
    add_library(inkstat::${name} ALIAS inkstat_${name})
    _inkstat_own_target(inkstat_${name})
    # Our headers are C++20, so every user of a library is told so.
    if(type STREQUAL "INTERFACE")
        target_compile_features(inkstat_${name} INTERFACE cxx_std_20)
    else()
        target_compile_features(inkstat_${name} PUBLIC cxx_std_20)
    endif()
endfunction()

function(inkstat_add_executable name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "QT" "" "")
    if(arg_QT)
        qt_add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
    else()
        add_executable(${name} ${arg_UNPARSED_ARGUMENTS})
    endif()
    _inkstat_own_target(${name})
    if(INKSTAT_SANITIZE)
        target_sources(${name} PRIVATE ${INKSTAT_LSAN_SOURCE})
    endif()
endfunction()

# Fails on a library or program in our folders that did not come through the
# functions above. The object libraries that qt_add_resources makes for the
# compiled-in files of a static library are Qt's, and so are their sources;
# the GoogleTest sources that some builds compile lie outside our folders.
function(inkstat_check_targets)
    set(folders ${PROJECT_SOURCE_DIR})
    set(strays "")
    while(folders)
        list(POP_FRONT folders folder)
        cmake_path(IS_PREFIX PROJECT_SOURCE_DIR "${folder}" ours)
        if(NOT ours)
            continue()
        endif()
        get_directory_property(subfolders DIRECTORY ${folder} SUBDIRECTORIES)
        list(APPEND folders ${subfolders})
        get_directory_property(targets DIRECTORY ${folder} BUILDSYSTEM_TARGETS)
        foreach(target IN LISTS targets)
            get_target_property(type ${target} TYPE)
            get_target_property(own ${target} INKSTAT_OWN_TARGET)
            get_target_property(qt_resources ${target} _qt_resource_name)
            if(type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$"
               AND NOT own AND NOT qt_resources)
                list(APPEND strays ${target})
            endif()
        endforeach()
    endwhile()
    if(strays)
        list(JOIN strays ", " strays)
        message(FATAL_ERROR "Added without inkstat_add_library or inkstat_add_executable, "
                            "and so without our warnings: ${strays} (see cmake/Targets.cmake)")
    endif()
endfunction()
