# The programs and their sources, the one list every build takes them from:
# the Linux and Windows programs, the in-process tests on the fake platform
# and the fuzz targets.  The platform layer (frame/posix.cpp,
# frame/windows.cpp, tests/fake_platform.cpp) is each build's own.
set(PROGRAMS sigbin hexlist sigscan binsig)

# What a program answers to --version.
add_compile_definitions(PROGRAM_VERSION="${PROJECT_VERSION}")

set(FRAME_SOURCES frame/frame.cpp frame/arguments.cpp)
set(sigbin_SOURCES sigbin/sigbin.cpp ${FRAME_SOURCES})
set(hexlist_SOURCES hexlist/hexlist.cpp ${FRAME_SOURCES})
set(sigscan_SOURCES
  sigscan/sigscan.cpp sigscan/channel.cpp sigscan/hunt.cpp sigscan/reading.cpp sigscan/trailer.cpp sigscan/soft.cpp sigscan/odds.cpp sigscan/take.cpp sigscan/store.cpp
  sigscan/check.cpp sigscan/mass.cpp sigscan/combine.cpp sigscan/weigh.cpp sigscan/gather.cpp sigscan/judge.cpp sigscan/report.cpp sigscan/block_files.cpp sigscan/complaint.cpp
  sigscan/page_collect.cpp sigscan/page_write.cpp sigscan/page_html.cpp sigscan/page_overview.cpp sigscan/page_section.cpp
  sigscan/page_zoom.cpp
  wavfile/wavfile.cpp wavfile/soundkind.cpp tapeblock/tapeblock.cpp ${FRAME_SOURCES})
set(binsig_SOURCES binsig/binsig.cpp binsig/sound.cpp tapeblock/tapeblock.cpp wavfile/soundkind.cpp ${FRAME_SOURCES})

# A tool of the tests, built like the programs for Linux and both Windows
# images but never installed: it reads one recording through the frame
# and the WAV reader and says what it found (tests/wavprobe).
set(TEST_PROGRAMS wavprobe)
set(wavprobe_SOURCES tests/wavprobe/wavprobe.cpp wavfile/wavfile.cpp wavfile/soundkind.cpp ${FRAME_SOURCES})

# Every program's sources once, for a build that links them all together.
set(ALL_PROGRAM_SOURCES "")
foreach(program ${PROGRAMS})
  list(APPEND ALL_PROGRAM_SOURCES ${${program}_SOURCES})
endforeach()
list(REMOVE_DUPLICATES ALL_PROGRAM_SOURCES)
list(TRANSFORM ALL_PROGRAM_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/../)
