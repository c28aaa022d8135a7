# The Windows images: console programs that start at the frame's own entry
# point, carry no C runtime and import from kernel32 and shlwapi only.
# A missing runtime routine (a 64-bit division helper on x86, a stack
# probe, a guard for a local static) therefore fails the link instead of
# slipping into the image.
if(NOT MINGW)
  message(FATAL_ERROR "The Windows programs are built with mingw-w64 "
                      "(cmake --preset windows-x86 or windows-x64).")
endif()

# stdcall decorates the name on x86 only.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(WINDOWS_ENTRY _ProgramStart@0)
else()
  set(WINDOWS_ENTRY ProgramStart)
endif()

set(WINDOWS_COMPILE_FLAGS
  ${PROGRAM_FLAGS} -Os -ffreestanding -fno-unwind-tables -fno-stack-protector
  -fno-threadsafe-statics -fno-ident -ffunction-sections
  # No -fdata-sections: mingw's GCC then puts zeroed buffers into .data,
  # where they take up room in the file instead of in memory only.
  # frame/windows.cpp must not have its own loops turned into calls of
  # the routines it defines.
  -fno-tree-loop-distribute-patterns
  # Without stack probes a frame larger than a page could step over the
  # guard page: the programs keep their buffers static.
  -mno-stack-arg-probe -Wframe-larger-than=2048)
set(WINDOWS_LINK_FLAGS
  -nostdlib -nostartfiles -mconsole -Wl,-e,${WINDOWS_ENTRY} -Wl,--gc-sections
  -Wl,--no-insert-timestamp -Wl,--fatal-warnings -s)

# CMake's default list of Windows libraries; the images name their two.
set(CMAKE_CXX_STANDARD_LIBRARIES "")

foreach(program ${PROGRAMS} ${TEST_PROGRAMS})
  add_executable(${program} ${${program}_SOURCES} frame/windows.cpp)
  target_compile_options(${program} PRIVATE ${WINDOWS_COMPILE_FLAGS})
  target_link_options(${program} PRIVATE ${WINDOWS_LINK_FLAGS})
  target_link_libraries(${program} PRIVATE kernel32 shlwapi)
endforeach()
