# 32-bit x86 with x87 arithmetic: every intermediate is carried with a 64-bit
# significand, the widest arithmetic the statistics are expected to meet, and
# floating-point results come back in x87 registers. Debian's i686 cross
# compiler does both by default; the flags say so anyway, so that the build
# keeps its meaning whatever the compiler's defaults become.
# double-conversion is Debian's i386 package, installed beside the amd64 one.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
set(CMAKE_C_FLAGS_INIT "-mfpmath=387 -mfp-ret-in-387")
set(CMAKE_CXX_FLAGS_INIT "-mfpmath=387 -mfp-ret-in-387")
# An x86-64 kernel usually runs 32-bit programs itself; where it cannot, the
# x87 preset sets CMAKE_CROSSCOMPILING_EMULATOR to INKSTAT_X87_EMULATOR, which
# the test script sets to qemu-i386.
