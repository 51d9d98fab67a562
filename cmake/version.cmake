# The version is set in one place, the public header. This reads its three
# numbers into KIV_SIGNAL_VERSION for project(), which hands them on to the
# generated version header (the DLL's version resource) and the package's
# version file. Editing the header reconfigures the build.
set(KIV_PUBLIC_HEADER ${CMAKE_CURRENT_LIST_DIR}/../include/kiv_signal.h)
file(STRINGS ${KIV_PUBLIC_HEADER} kiv_version_lines
    REGEX "^#define KIV_SIGNAL_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+$")
foreach(part MAJOR MINOR PATCH)
    set(kiv_version_${part} "")
    foreach(line IN LISTS kiv_version_lines)
        if(line MATCHES "^#define KIV_SIGNAL_VERSION_${part} +([0-9]+)$")
            set(kiv_version_${part} ${CMAKE_MATCH_1})
        endif()
    endforeach()
    if(kiv_version_${part} STREQUAL "")
        message(FATAL_ERROR "kiv_signal.h defines no KIV_SIGNAL_VERSION_${part}")
    endif()
endforeach()
set(KIV_SIGNAL_VERSION ${kiv_version_MAJOR}.${kiv_version_MINOR}.${kiv_version_PATCH})
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KIV_PUBLIC_HEADER})
