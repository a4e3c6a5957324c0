# The Windows build tree beside a Linux build: the Windows program, the Win32 floor of the
# start-up benchmark and the tests built for Windows, cross-built with mingw-w64 once per checkout
# (preset windows, build/windows). This tree runs them under Wine against the Linux terminal
# simulator: its ctest takes in that tree's tests (tests/CMakeLists.txt), and its end-to-end and
# integration cases start the program from there.
#
# VENDILOX_WINDOWS_BUILD_DIR names that tree (the release preset does). Building this tree builds
# that one too, through the target vendilox_windows_exe, so that one build command and one test
# command cover both systems; a Windows tree that was never configured fails the build with the
# command that makes it. Defines VENDILOX_WINDOWS_EXE (the program's path) and
# VENDILOX_WINDOWS_SIM (the Windows terminal simulator's) and VENDILOX_WINDOWS_FLOOR (the
# floor's); the target and the paths are missing without the cross-compiler or Wine.
set(VENDILOX_WINDOWS_BUILD_DIR "" CACHE PATH
  "The Windows build tree (preset windows) whose program and tests this tree runs under Wine")
if(NOT VENDILOX_WINDOWS_BUILD_DIR)
  return()
endif()

find_program(VENDILOX_MINGW_CXX x86_64-w64-mingw32-g++-posix)
if(NOT VENDILOX_MINGW_CXX OR NOT EXISTS ${VENDILOX_WINE64})
  message(STATUS "No mingw-w64 (posix) or no Wine: the Windows program is not built here, and "
                 "its tests under Wine are left out")
  return()
endif()

set(VENDILOX_WINDOWS_EXE ${VENDILOX_WINDOWS_BUILD_DIR}/bin/vendilox_ecr.exe)
set(VENDILOX_WINDOWS_SIM ${VENDILOX_WINDOWS_BUILD_DIR}/bin/vendilox-terminal-sim.exe)
set(VENDILOX_WINDOWS_FLOOR ${VENDILOX_WINDOWS_BUILD_DIR}/bin/win32_first_byte.exe)
add_custom_target(vendilox_windows_exe ALL
  COMMAND /bin/sh -c "test -f \"$0/CMakeCache.txt\" || { echo \"No Windows build tree in $0: make it with cmake --preset windows (scripts/setup does)\" >&2; exit 1; }"
    ${VENDILOX_WINDOWS_BUILD_DIR}
  COMMAND ${CMAKE_COMMAND} --build ${VENDILOX_WINDOWS_BUILD_DIR}
  BYPRODUCTS ${VENDILOX_WINDOWS_EXE} ${VENDILOX_WINDOWS_SIM} ${VENDILOX_WINDOWS_FLOOR}
  COMMENT "The Windows program and its tests in ${VENDILOX_WINDOWS_BUILD_DIR}"
  USES_TERMINAL
  VERBATIM)
