# Installing the Linux programs, and the release packages, named for the
# set of programs (PACKAGE_NAME): a Debian package of the Linux programs
# and a zip of the Windows images.  scripts/release.sh makes both;
# tests/release checks them.
include(GNUInstallDirs)

set(DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACKAGE_NAME})
install(TARGETS ${PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT linux)

# The user's guide is what the package and the zip call their README; the
# pictures it shows stand beside it in both.
set(GUIDE_PICTURES docs/sigscan-page.png docs/sigscan-page-damaged.png)
function(install_guide destination component)
  install(FILES docs/user-guide.md DESTINATION ${destination} RENAME README.md
          COMPONENT ${component} ${ARGN})
  install(FILES ${GUIDE_PICTURES} DESTINATION ${destination} COMPONENT ${component} ${ARGN})
endfunction()
install_guide(${DOC_DIR} linux)

# Every program has its manual page beside its sources; a program without
# one stops the configuration.  They are installed compressed, as Debian
# keeps them, without a name or a time in the header, so that every build
# packs the same bytes.
set(MANUAL_PAGES "")
foreach(program ${PROGRAMS})
  set(page ${PROJECT_SOURCE_DIR}/${program}/${program}.1)
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "${program} has no manual page: ${program}/${program}.1")
  endif()
  set(packed ${CMAKE_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND sh -c "gzip -9n <\"$0\" >\"$1\"" ${page} ${packed}
    DEPENDS ${page} VERBATIM)
  list(APPEND MANUAL_PAGES ${packed})
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${MANUAL_PAGES})
install(FILES ${MANUAL_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT linux)

# Debian's machine-readable copyright file, from LICENSE: its copyright
# line and its text, each line of that indented, a blank one as " .".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE copyright_line REGEX "^Copyright ")
string(REGEX REPLACE "^Copyright (\\(c\\) )?" "" COPYRIGHT "${copyright_line}")
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^.*\nPermission" "Permission" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " LICENCE_TEXT " ${licence}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${CMAKE_BINARY_DIR}/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${DOC_DIR} COMPONENT linux)

# The Windows images come from the cross builds of the Windows tests, or
# from the directories scripts/release.sh names (WINDOWS_X86_DIR and
# WINDOWS_X64_DIR).  A plain install leaves them out: they only go into
# the zip, with the guide and the licence.
set(RELEASE_ZIP OFF)
if(WINDOWS_X86_DIR AND WINDOWS_X64_DIR)
  foreach(arch x86 x64)
    string(TOUPPER ${arch} ARCH)
    list(TRANSFORM PROGRAMS REPLACE "(.+)" "${WINDOWS_${ARCH}_DIR}/\\1.exe" OUTPUT_VARIABLE images)
    install(FILES ${images} DESTINATION ${arch} COMPONENT windows EXCLUDE_FROM_ALL)
  endforeach()
  install_guide(. windows EXCLUDE_FROM_ALL)
  install(FILES LICENSE DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)
  set(RELEASE_ZIP ON)
endif()

set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR ${PACKAGE_NAME})
set(CPACK_PACKAGE_CONTACT ${PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION ${PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The architecture is dpkg's own; the dependencies are read from the
# programs where dpkg-dev is installed, and are the C library alone, all the
# programs link, where it is not.
find_program(DPKG_SHLIBDEPS dpkg-shlibdeps)
if(DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS libc6)
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_GENERATOR DEB)
if(RELEASE_ZIP)
  list(APPEND CPACK_GENERATOR ZIP)
endif()
# Which component goes into which package is chosen per generator.
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-per-generator.cmake)
include(CPack)

# Stages an install, runs the sample with the staged programs and checks
# what the packages hold; renders the staged manual pages with warnings on.
if(BUILD_TESTING)
  list(JOIN PROGRAMS " " programs)
  set(release_test sh ${PROJECT_SOURCE_DIR}/tests/release/release_test.sh)
  add_test(NAME ReleaseInstallAndPackage
           COMMAND ${release_test} install ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} "${programs}")
  add_test(NAME ReleaseWindowsZip
           COMMAND ${release_test} zip ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} "${programs}"
                   "${WINDOWS_X86_DIR}" "${WINDOWS_X64_DIR}")
  add_test(NAME ReleaseManualPages
           COMMAND ${release_test} man ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} "${programs}")
  set_tests_properties(ReleaseInstallAndPackage ReleaseWindowsZip ReleaseManualPages PROPERTIES LABELS release)
  set_tests_properties(ReleaseWindowsZip ReleaseManualPages PROPERTIES SKIP_RETURN_CODE 77)
endif()
