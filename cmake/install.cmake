# Install rules, in the GNU install directories, and the two ways a host
# project finds the library: the CMake package (find_package(kiv_signal),
# the imported target kiv_signal::kiv_signal with its public header) and the
# pkg-config file kiv_signal.pc.
include(CMakePackageConfigHelpers)

# Every library and DLL of the archives is installed 0755, the same on both
# platforms (CMake on Debian would give shared libraries 0644).
set(CMAKE_INSTALL_SO_NO_EXE OFF)

install(TARGETS kiv_signal EXPORT kiv_signalTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# The stand-in service, for development only, in a folder of its own below
# the library folder so that nothing finds it by accident.
set(KIV_DEVTOOLS_DIR ${CMAKE_INSTALL_LIBDIR}/kiv_signal/devtools)
install(PROGRAMS $<TARGET_FILE:signal_sdk> DESTINATION ${KIV_DEVTOOLS_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/standin/devtools_README.md DESTINATION ${KIV_DEVTOOLS_DIR}
    RENAME README.md)

if(WIN32)
    install(FILES
        ${CMAKE_SOURCE_DIR}/src/api/kiv_signal.def
        $<TARGET_FILE_DIR:kiv_signal>/kiv_signal.lib
        DESTINATION ${CMAKE_INSTALL_LIBDIR})
    set(KIV_DEBUG_DIR ${CMAKE_INSTALL_BINDIR}/.debug)
    set(KIV_PC_LIBS "-L\${libdir} -lkiv_signal")
else()
    # The installed library finds the service library beside itself, or on
    # the loader's path (where the real service is installed).
    set_target_properties(kiv_signal PROPERTIES INSTALL_RPATH "$ORIGIN")
    set(KIV_DEBUG_DIR ${CMAKE_INSTALL_LIBDIR}/.debug)
    # A program linked with these flags records the service library too,
    # with an rpath to its folder, so that it runs against the stand-in
    # without LD_LIBRARY_PATH: the library's own rpath reaches only its
    # folder, and the program's rpath reaches only what it links itself.
    set(KIV_PC_LIBS "-L\${libdir} -lkiv_signal -Wl,-rpath,\${libdir} -L\${servicedir} -Wl,--push-state,--no-as-needed -lsignal_sdk -Wl,--pop-state -Wl,-rpath,\${servicedir}")
endif()
if(KIV_SPLIT_DEBUG)
    install(FILES $<TARGET_FILE:kiv_signal>.debug DESTINATION ${KIV_DEBUG_DIR})
endif()

set(KIV_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kiv_signal)
install(EXPORT kiv_signalTargets NAMESPACE kiv_signal:: DESTINATION ${KIV_PACKAGE_DIR})
configure_package_config_file(cmake/kiv_signalConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/kiv_signalConfig.cmake
    INSTALL_DESTINATION ${KIV_PACKAGE_DIR}
    PATH_VARS KIV_DEVTOOLS_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/kiv_signalConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/kiv_signalConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/kiv_signalConfigVersion.cmake
    DESTINATION ${KIV_PACKAGE_DIR})

configure_file(cmake/kiv_signal.pc.in ${CMAKE_CURRENT_BINARY_DIR}/kiv_signal.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/kiv_signal.pc
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
