# The Windows images, cross-built from the Linux build, checked, and run
# beside the Linux programs: the x64 ones under Wine, the x86 ones (which
# this host cannot execute) under tests/x86emu's runner on the Unicorn CPU
# emulator.  WINDOWS_TESTS is AUTO by default: on wherever the tools are
# found, looked for anew at every configuration, so that installing them
# later (scripts/setup.sh, as scripts/run-tests.sh does) brings the tests
# in.  ON makes a missing tool stop the configuration; OFF leaves the tests
# out.  Off, the configuration says why in one line.
set(WINDOWS_TESTS AUTO CACHE STRING "Windows image tests: AUTO (where the tools are found), ON or OFF")
set_property(CACHE WINDOWS_TESTS PROPERTY STRINGS AUTO ON OFF)

# Only the configuration whose Windows tests are off says so, naming its
# build: the test command's sanitizer build has them off beside a main
# build that runs them.
get_filename_component(build_name ${CMAKE_BINARY_DIR} NAME)
if(NOT WINDOWS_TESTS STREQUAL "AUTO" AND NOT WINDOWS_TESTS)
  message(NOTICE "Windows tests: off in ${build_name} (WINDOWS_TESTS=${WINDOWS_TESTS})")
  return()
endif()

# A miss is not remembered, nor a hit whose file has gone.
set(windows_tools MINGW_X86_CXX MINGW_X64_CXX MINGW_X86_OBJDUMP MINGW_X64_OBJDUMP WINE64
                  UNICORN_INCLUDE_DIR UNICORN_LIBRARY)
foreach(tool ${windows_tools})
  if(NOT EXISTS "${${tool}}")
    unset(${tool} CACHE)
  endif()
endforeach()
find_program(MINGW_X86_CXX i686-w64-mingw32-g++)
find_program(MINGW_X64_CXX x86_64-w64-mingw32-g++)
find_program(MINGW_X86_OBJDUMP i686-w64-mingw32-objdump)
find_program(MINGW_X64_OBJDUMP x86_64-w64-mingw32-objdump)
# Debian keeps the 64-bit loader out of PATH; the tests run it directly,
# as the images they run are 64-bit ones.
find_program(WINE64 wine64 PATHS /usr/lib/wine)
find_path(UNICORN_INCLUDE_DIR unicorn/unicorn.h)
find_library(UNICORN_LIBRARY unicorn)

set(windows_missing "")
foreach(tool ${windows_tools})
  if(NOT ${tool})
    list(APPEND windows_missing ${tool})
  endif()
endforeach()
if(windows_missing)
  list(JOIN windows_missing ", " windows_missing)
  if(WINDOWS_TESTS STREQUAL "AUTO")
    message(NOTICE "Windows tests: off in ${build_name}, not found: ${windows_missing} "
                   "(scripts/setup.sh windows installs them)")
    return()
  endif()
  message(FATAL_ERROR "WINDOWS_TESTS=${WINDOWS_TESTS} but not found: ${windows_missing}: "
                      "scripts/setup.sh windows installs them")
endif()

include(ExternalProject)
foreach(arch x86 x64)
  set(dir ${CMAKE_BINARY_DIR}/windows-${arch})
  set(images ${PROGRAMS} ${TEST_PROGRAMS})
  list(TRANSFORM images PREPEND ${dir}/)
  list(TRANSFORM images APPEND .exe)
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
    BUILD_BYPRODUCTS ${images})
  string(TOUPPER ${arch} ARCH)
  set(WINDOWS_${ARCH}_DIR ${dir})
endforeach()

add_subdirectory(tests/x86emu)
add_subdirectory(tests/windows)
