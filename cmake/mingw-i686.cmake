# Cross-build for 32-bit Windows, tested under Wine.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(VEXOR_MINGW_TRIPLE i686-w64-mingw32)
set(VEXOR_MINGW_EMULATOR wine-run.sh)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
