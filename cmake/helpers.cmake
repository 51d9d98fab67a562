# Small helpers shared by every target of the project.

# Warnings are errors on both compilers.
function(kiv_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
    # clang proves the lock annotations of platform/thread_annotations.h.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        target_compile_options(${target} PRIVATE -Wthread-safety)
    endif()
endfunction()

# JsonCpp: Debian's package on Linux; built from its source for Windows, so
# that it links statically into the DLL.
macro(kiv_find_jsoncpp)
    if(WIN32)
        set(KIV_JSONCPP_SOURCE_DIR "${CMAKE_SOURCE_DIR}/build/third_party/jsoncpp-src"
            CACHE PATH "JsonCpp source tree for the Windows build")
        set(JSONCPP_WITH_TESTS OFF CACHE BOOL "" FORCE)
        set(JSONCPP_WITH_POST_BUILD_UNITTEST OFF CACHE BOOL "" FORCE)
        set(JSONCPP_WITH_EXAMPLE OFF CACHE BOOL "" FORCE)
        set(JSONCPP_WITH_PKGCONFIG_SUPPORT OFF CACHE BOOL "" FORCE)
        set(JSONCPP_WITH_CMAKE_PACKAGE OFF CACHE BOOL "" FORCE)
        set(BUILD_SHARED_LIBS OFF CACHE BOOL "" FORCE)
        set(BUILD_STATIC_LIBS ON CACHE BOOL "" FORCE)
        set(BUILD_OBJECT_LIBS OFF CACHE BOOL "" FORCE)
        add_subdirectory(${KIV_JSONCPP_SOURCE_DIR} ${CMAKE_BINARY_DIR}/jsoncpp EXCLUDE_FROM_ALL)
        set(KIV_JSONCPP_TARGET jsoncpp_static)
    else()
        find_package(jsoncpp CONFIG REQUIRED)
        set(KIV_JSONCPP_TARGET JsonCpp::JsonCpp)
    endif()
endmacro()

# CLI11, the demo tools' command-line parser: Debian's header-only
# libcli11-dev. The cross build cannot search the host's /usr/include as a
# whole, so it gets a copy of the CLI/ folder alone.
function(kiv_find_cli11)
    if(TARGET kiv_cli11)
        return()
    endif()
    find_path(KIV_CLI11_INCLUDE_DIR CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH
        REQUIRED)
    set(copy ${CMAKE_BINARY_DIR}/cli11/include)
    file(COPY ${KIV_CLI11_INCLUDE_DIR}/CLI DESTINATION ${copy})
    add_library(kiv_cli11 INTERFACE)
    target_include_directories(kiv_cli11 SYSTEM INTERFACE ${copy})
endfunction()
