# 64-bit Windows: the same sources, for the images that the tests run
# under Wine (this host cannot execute 32-bit code).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
