# Installs the program with its desktop entry, AppStream metadata, icons,
# manual page, changelog and copyright, and describes the Debian package that
# "cpack -G DEB" builds from that installation.
include(GNUInstallDirs)

set(INKSTAT_APP_ID io.github.inkstat.Inkstat)

# Qt's project set-up gives the installed program a library path beside
# itself ($ORIGIN/../lib), where a system install holds none of its libraries:
# it finds them in the system's folders. The build tree's path is CMake's own.
set_target_properties(inkstat PROPERTIES INSTALL_RPATH "")

# Bind every symbol at start, so that the relocations can be made read-only.
target_link_options(inkstat PRIVATE LINKER:-z,relro,-z,now)

# The folders that an install makes get these modes rather than the umask's,
# in a plain install and in the package alike.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})

install(TARGETS inkstat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The command that makes the 嘸蝦米 table in the user's home.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/inkstat-boshiamy-table DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install also drops the compiler's notes, which the program never
# reads, as Debian's own packages do.
install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\"
            --remove-section=.comment --remove-section=.note
            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/inkstat\"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()")
install(FILES ${INKSTAT_APP_ID}.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${INKSTAT_APP_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# The window's own 32-pixel icon and the desktop's other sizes, all named
# after the application.
foreach(side 16 32 48 64 128 256)
    if(side EQUAL 32)
        set(icon ${PROJECT_SOURCE_DIR}/samples/inkstat.png)
    else()
        set(icon ${PROJECT_SOURCE_DIR}/samples/icons/inkstat-${side}x${side}.png)
    endif()
    install(FILES ${icon}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${side}x${side}/apps
        RENAME ${INKSTAT_APP_ID}.png)
endforeach()

# The maintainer of a package is whoever builds and ships it, so it is theirs
# to set; the default names the project at an address that receives no mail.
set(INKSTAT_PACKAGE_MAINTAINER "The Inkstat developers <inkstat@localhost>"
    CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")
# The package is the upstream release with a Debian revision of its own, so
# it carries the Debian changelog of that revision beside the upstream one.
set(INKSTAT_DEBIAN_REVISION 1)
set(INKSTAT_DEBIAN_VERSION ${PROJECT_VERSION}-${INKSTAT_DEBIAN_REVISION})
# The revision's date, written down so that every build makes the same bytes;
# a new release or revision sets it anew, as it does the manual page's date.
set(INKSTAT_PACKAGE_DATE "Mon, 21 Dec 2026 12:00:00 +0000")
configure_file(${PROJECT_SOURCE_DIR}/doc/changelog.Debian.in changelog.Debian @ONLY)

# The manual page and the changelogs go in compressed, without a name or time
# in the gzip header, so that two builds make the same bytes.
find_program(INKSTAT_GZIP gzip REQUIRED)
set(compressed)
function(inkstat_gzip source name)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/compressed/${name}.gz)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/compressed
        COMMAND ${INKSTAT_GZIP} -9n -c ${source} > ${output}
        DEPENDS ${source}
        VERBATIM)
    set(compressed ${compressed} ${output} PARENT_SCOPE)
endfunction()
inkstat_gzip(${PROJECT_SOURCE_DIR}/doc/inkstat.1 inkstat.1)
inkstat_gzip(${PROJECT_SOURCE_DIR}/doc/inkstat-boshiamy-table.1 inkstat-boshiamy-table.1)
inkstat_gzip(${PROJECT_SOURCE_DIR}/CHANGELOG changelog)
inkstat_gzip(${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian changelog.Debian)
add_custom_target(inkstat_docs ALL DEPENDS ${compressed})

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/compressed/inkstat.1.gz
              ${CMAKE_CURRENT_BINARY_DIR}/compressed/inkstat-boshiamy-table.1.gz
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/compressed/changelog.gz
              ${PROJECT_SOURCE_DIR}/doc/copyright
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What only the Debian package holds; a plain install leaves it out.
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/compressed/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR}
    COMPONENT Debian EXCLUDE_FROM_ALL)
install(FILES ${PROJECT_SOURCE_DIR}/doc/lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides
    RENAME inkstat
    COMPONENT Debian EXCLUDE_FROM_ALL)

set(CPACK_PACKAGE_NAME inkstat)
set(CPACK_PACKAGE_VENDOR "The Inkstat developers")
set(CPACK_PACKAGE_CONTACT "${INKSTAT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "\
Inkstat is a one-window desktop tool. It shows six handwriting samples of one
Chinese character, built into the program, and at the press of a button
measures them: the ink count of each sample, the mean and the standard
deviation of the six, how many lie within 1.64 deviations of the mean, and the
mean and the deviation of those alone.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${INKSTAT_DEBIAN_REVISION})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries are found by dpkg-shlibdeps, Qt 6 among them; libqt6gui6
# also holds the X11 platform plugin that the window opens with. What it
# cannot see is the Latin font of the window, which Qt finds through
# fontconfig; the captions' font is built in. On a Wayland desktop Qt's
# Wayland plugin shows the window natively, and without it Qt falls back to
# X11 through XWayland.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-dejavu-extra")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland")
# inkstat-boshiamy-table converts Debian's old Fcitx 4 table with libime's
# tools, which conflict with neither framework's table engine.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "fcitx5-frontend-qt6, libime-bin")
# One package of both: the plain install and the Debian-only files.
set(CPACK_INSTALL_CMAKE_PROJECTS
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/"
    "${PROJECT_BINARY_DIR};${PROJECT_NAME};Debian;/")
# The package's file times, fixed for a given commit.
find_package(Git QUIET)
configure_file(PackageTime.cmake.in PackageTime.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/PackageTime.cmake)
# And its modes, where CPack takes them from the umask.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/PackageModes.cmake)
include(CPack)
