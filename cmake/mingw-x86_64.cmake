# Cross-build for 64-bit Windows, tested under 64-bit Wine in a prefix of
# its own.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VEXOR_MINGW_TRIPLE x86_64-w64-mingw32)
set(VEXOR_MINGW_EMULATOR wine64-run.sh)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
