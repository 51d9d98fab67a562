# The release archive, packed by CPack from the install tree:
#   bin/       kiv_signal.dll (Windows)
#   lib/       the import libraries and .def (Windows) or libkiv_signal.so,
#              and the CMake package under lib/cmake/kiv_signal
#   include/   kiv_signal.h
#   devtools/  the stand-in signalling service, for development only
#   docs/ examples/ README.md CHANGELOG.md SHA256SUMS
# scripts/package.sh builds and packs it for both platforms.

install(FILES $<TARGET_FILE:signal_sdk> DESTINATION devtools)
install(FILES ${CMAKE_SOURCE_DIR}/standin/devtools_README.md DESTINATION devtools RENAME README.md)
install(FILES ${CMAKE_SOURCE_DIR}/docs/host-guide.md DESTINATION docs)
install(FILES ${CMAKE_SOURCE_DIR}/examples/minimal_host.c DESTINATION examples)
install(FILES ${CMAKE_SOURCE_DIR}/examples/consumer/CMakeLists.txt DESTINATION examples/consumer)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/CHANGELOG.md DESTINATION .)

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
