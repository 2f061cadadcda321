# 32-bit x86 with x87 arithmetic: every intermediate is carried with a 64-bit
# significand, the widest arithmetic the statistics are expected to meet.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_C_FLAGS_INIT "-m32 -mfpmath=387")
set(CMAKE_CXX_FLAGS_INIT "-m32 -mfpmath=387")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
