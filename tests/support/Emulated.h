// Whether this test runs through an emulator, as a build for another
// architecture does (QEMU's user mode). Debian 12's qemu-user starts no
// program from the process it emulates, and none starts an emulated program
// by its path alone: there, a program of the test's that does not start is
// the emulation's, and skips, where on the machine's own architecture it is
// a failure.
#pragma once

namespace inkstat::test {

#ifdef INKSTAT_TEST_EMULATED
inline constexpr bool RunsEmulated = true;
#else
inline constexpr bool RunsEmulated = false;
#endif

inline constexpr const char* EmulatedStartSkip =
    "a program of the test's does not start from a process that an emulator runs";

}  // namespace inkstat::test
