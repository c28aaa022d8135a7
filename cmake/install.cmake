# Installing the Linux programs, and the release packages: a Debian package
# of the Linux programs and a zip of the Windows images with the README.
# scripts/release.sh makes both; tests/release checks them.
include(GNUInstallDirs)

set(PACKAGE_NAME sigbin-hexlist)
set(INSTALLED_PROGRAMS ${PROGRAMS})
install(TARGETS ${INSTALLED_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT linux)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${PACKAGE_NAME} COMPONENT linux)

# The Windows images come from the cross builds of the Windows tests, or
# from the directories scripts/release.sh names (WINDOWS_X86_DIR and
# WINDOWS_X64_DIR).  A plain install leaves them out: they only go into
# the zip.
set(RELEASE_ZIP OFF)
if(WINDOWS_X86_DIR AND WINDOWS_X64_DIR)
  foreach(arch x86 x64)
    string(TOUPPER ${arch} ARCH)
    list(TRANSFORM INSTALLED_PROGRAMS REPLACE "(.+)" "${WINDOWS_${ARCH}_DIR}/\\1.exe" OUTPUT_VARIABLE images)
    install(FILES ${images} DESTINATION ${arch} COMPONENT windows EXCLUDE_FROM_ALL)
  endforeach()
  install(FILES README.md DESTINATION . COMPONENT windows EXCLUDE_FROM_ALL)
  set(RELEASE_ZIP ON)
endif()

set(CPACK_PACKAGE_NAME ${PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "sigbin and hexlist")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rescue data from cassette-tape recordings")
set(CPACK_PACKAGE_DESCRIPTION
    "sigbin decodes a WAV recording of a phase-encoded tape signal into the bytes it holds; hexlist lists any binary file with addresses and line checksums.")
string(APPEND CPACK_PACKAGE_DESCRIPTION " sigscan finds, decodes and checks every block of a recorded tape side.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "sigbin and hexlist developers <tape@localhost>")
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
# what the packages hold.
if(BUILD_TESTING)
  list(JOIN INSTALLED_PROGRAMS " " programs)
  add_test(NAME ReleaseInstallAndPackage
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/release/release_test.sh install
                   ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} "${programs}")
  add_test(NAME ReleaseWindowsZip
           COMMAND sh ${PROJECT_SOURCE_DIR}/tests/release/release_test.sh zip
                   ${CMAKE_BINARY_DIR} ${PROJECT_SOURCE_DIR} "${programs}"
                   "${WINDOWS_X86_DIR}" "${WINDOWS_X64_DIR}")
  set_tests_properties(ReleaseInstallAndPackage ReleaseWindowsZip PROPERTIES LABELS release)
  set_tests_properties(ReleaseWindowsZip PROPERTIES SKIP_RETURN_CODE 77)
endif()
