# Run by CPack on the staged tree before it is packed: SHA256SUMS lists
# every file of the archive, in the form `sha256sum -c` reads.
file(GLOB_RECURSE kiv_files RELATIVE ${CPACK_TEMPORARY_INSTALL_DIRECTORY}
    ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
list(REMOVE_ITEM kiv_files SHA256SUMS)
list(SORT kiv_files)
set(kiv_sums "")
foreach(kiv_file IN LISTS kiv_files)
    file(SHA256 ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/${kiv_file} kiv_sum)
    string(APPEND kiv_sums "${kiv_sum}  ${kiv_file}\n")
endforeach()
file(WRITE ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/SHA256SUMS "${kiv_sums}")
