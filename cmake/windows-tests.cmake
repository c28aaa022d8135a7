# The Windows images, cross-built from the Linux build, checked, and run
# under Wine beside the Linux programs.  On by default wherever the cross
# compilers and Wine are installed (scripts/setup.sh installs them when
# given their package names, as .ci/run does); turned on explicitly, a
# missing tool stops the configuration instead of dropping the tests.
find_program(MINGW_X86_CXX i686-w64-mingw32-g++)
find_program(MINGW_X64_CXX x86_64-w64-mingw32-g++)
find_program(MINGW_X86_OBJDUMP i686-w64-mingw32-objdump)
find_program(MINGW_X64_OBJDUMP x86_64-w64-mingw32-objdump)
# Debian keeps the 64-bit loader out of PATH; the tests run it directly,
# as the images they run are 64-bit ones.
find_program(WINE64 wine64 PATHS /usr/lib/wine)

set(windows_tools MINGW_X86_CXX MINGW_X64_CXX MINGW_X86_OBJDUMP MINGW_X64_OBJDUMP WINE64)
set(windows_tools_found ON)
foreach(tool ${windows_tools})
  if(NOT ${tool})
    set(windows_tools_found OFF)
  endif()
endforeach()
option(WINDOWS_TESTS "Cross-build the Windows programs, check them and run them under Wine"
       ${windows_tools_found})
if(NOT WINDOWS_TESTS)
  return()
endif()
if(NOT windows_tools_found)
  message(FATAL_ERROR "WINDOWS_TESTS needs mingw-w64 and Wine: scripts/setup.sh "
                      "g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64")
endif()

include(ExternalProject)
foreach(arch x86 x64)
  set(dir ${CMAKE_BINARY_DIR}/windows-${arch})
  ExternalProject_Add(windows-${arch}
    SOURCE_DIR ${PROJECT_SOURCE_DIR}
    BINARY_DIR ${dir}
    PREFIX ${CMAKE_BINARY_DIR}/windows-${arch}-steps
    CMAKE_GENERATOR Ninja
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-windows-${arch}.cmake
      -DCMAKE_BUILD_TYPE=MinSizeRel -DWARNINGS_AS_ERRORS=${WARNINGS_AS_ERRORS}
    BUILD_ALWAYS ON
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${dir}/sigbin.exe ${dir}/hexlist.exe)
  string(TOUPPER ${arch} ARCH)
  set(WINDOWS_${ARCH}_DIR ${dir})
endforeach()

add_subdirectory(tests/windows)
