# 64-bit IBM Z, big-endian, with Debian's cross compiler, for the parts that
# need no Qt. Debian's s390x C library cannot always be installed beside the
# amd64 one (the two must be the same version, and one may be a security
# update ahead), so nothing here is installed for s390x: the programs link
# statically against the cross compiler's own C library, and double-conversion
# comes from its Debian package unpacked into INKSTAT_S390X_DEPS (the test
# script does that). The programs run under user-mode QEMU.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(CMAKE_LIBRARY_ARCHITECTURE s390x-linux-gnu)
set(CMAKE_C_COMPILER s390x-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER s390x-linux-gnu-g++)
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x)

set(INKSTAT_S390X_DEPS "" CACHE PATH "Root of the unpacked s390x Debian packages")
# The compiler checks build small projects of their own, which see this file
# but not the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES INKSTAT_S390X_DEPS)
# Packages are looked up in the unpacked folder only; programs on the build
# machine.
set(CMAKE_FIND_ROOT_PATH ${INKSTAT_S390X_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The package's CMake file names its shared library, which a static program
# cannot link; s390x-static-libraries.cmake names the archive beside it.
set(CMAKE_PROJECT_inkstat_INCLUDE ${CMAKE_CURRENT_LIST_DIR}/s390x-static-libraries.cmake)
