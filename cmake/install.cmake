# Install rules and the CMake package: find_package(kiv_signal) gives the
# imported target kiv_signal::kiv_signal with its public header.
include(CMakePackageConfigHelpers)

install(TARGETS kiv_signal EXPORT kiv_signalTargets
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(WIN32)
    install(FILES
        ${CMAKE_SOURCE_DIR}/src/api/kiv_signal.def
        $<TARGET_FILE_DIR:kiv_signal>/kiv_signal.lib
        DESTINATION ${CMAKE_INSTALL_LIBDIR})
else()
    # The installed library finds the service library beside itself, or on
    # the library search path.
    set_target_properties(kiv_signal PROPERTIES INSTALL_RPATH "$ORIGIN")
endif()

set(KIV_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kiv_signal)
install(EXPORT kiv_signalTargets NAMESPACE kiv_signal:: DESTINATION ${KIV_PACKAGE_DIR})
configure_package_config_file(cmake/kiv_signalConfig.cmake.in
    ${CMAKE_CURRENT_BINARY_DIR}/kiv_signalConfig.cmake
    INSTALL_DESTINATION ${KIV_PACKAGE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/kiv_signalConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_CURRENT_BINARY_DIR}/kiv_signalConfig.cmake
    ${CMAKE_CURRENT_BINARY_DIR}/kiv_signalConfigVersion.cmake
    DESTINATION ${KIV_PACKAGE_DIR})
