# The release archive, packed by CPack from the install tree, in the GNU
# install directories:
#   bin/                    kiv_signal.dll (Windows), stripped; its debug
#                           information in bin/.debug/kiv_signal.dll.debug
#   lib/                    the import libraries and .def (Windows) or
#                           libkiv_signal.so.1 (Linux, debug file in lib/.debug/),
#                           the CMake package (lib/cmake/kiv_signal) and
#                           kiv_signal.pc (lib/pkgconfig)
#   lib/kiv_signal/devtools the stand-in signalling service, for development only
#   include/                kiv_signal.h
#   share/doc/kiv_signal/   README.md, CHANGELOG.md, docs/host-guide.md, examples/
#   SHA256SUMS
# scripts/package.sh builds and packs it for both platforms.

# The documents keep the checkout's layout below the doc folder, so that
# their links to each other and to the example hold in the archive too.
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_SOURCE_DIR}/docs/host-guide.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${CMAKE_SOURCE_DIR}/examples/minimal_host.c
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/examples/consumer/CMakeLists.txt
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/consumer)

if(WIN32)
    set(KIV_PACKAGE_PLATFORM win32)
    set(CPACK_GENERATOR ZIP)
else()
    set(KIV_PACKAGE_PLATFORM linux-${CMAKE_SYSTEM_PROCESSOR})
    set(CPACK_GENERATOR TGZ)
endif()

set(CPACK_PACKAGE_NAME kiv_signal)
set(CPACK_PACKAGE_VENDOR "kiv_signal")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "The signalling bridge of the classroom client")
set(CPACK_PACKAGE_FILE_NAME kiv_signal-${PROJECT_VERSION}-${KIV_PACKAGE_PLATFORM})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/package_checksums.cmake)
include(CPack)
