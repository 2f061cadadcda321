# Installs the program with its desktop entry and icon, and describes the
# Debian package that "cpack -G DEB" builds from that installation.
include(GNUInstallDirs)

install(TARGETS inkstat RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES inkstat.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/samples/inkstat.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)

set(CPACK_PACKAGE_NAME inkstat)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_CONTACT "Inkstat developers <inkstat@localhost>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The libraries, Qt 6 among them, are found by dpkg-shlibdeps. What it cannot
# see: Qt's platform plugins, which it loads at run time, and the fonts of the
# window, the narrow Latin one and the CJK one for the captions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-dejavu-extra, fonts-noto-cjk")
include(CPack)
