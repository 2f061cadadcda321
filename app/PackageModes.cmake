# Run by cpack after it makes the Debian package. CPack gives the members of
# the package's ar archive (debian-binary, control.tar.gz, data.tar.gz) the
# modes of the files it wrote them from, which follow the umask; this sets
# them to 0644, as dpkg-deb does, so that the package's bytes do not depend on
# the umask. Each member has a 60-byte text header, its mode in octal in
# bytes 40 to 47; its contents follow, padded to an even length.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    if(NOT package MATCHES "\\.deb$")
        continue()
    endif()
    file(SIZE "${package}" package_size)
    file(READ "${package}" magic LIMIT 8)
    if(NOT magic STREQUAL "!<arch>\n")
        message(FATAL_ERROR "${package} is not an ar archive")
    endif()
    set(mode "100644  ")
    set(mode_file "${CPACK_TOPLEVEL_DIRECTORY}/ar-member-mode")
    file(WRITE "${mode_file}" "${mode}")
    set(offset 8)
    while(offset LESS package_size)
        file(READ "${package}" header OFFSET ${offset} LIMIT 60)
        string(SUBSTRING "${header}" 40 8 member_mode)
        string(SUBSTRING "${header}" 48 10 member_size)
        string(STRIP "${member_size}" member_size)
        if(NOT member_mode STREQUAL mode)
            math(EXPR mode_offset "${offset} + 40")
            execute_process(COMMAND dd "if=${mode_file}" "of=${package}" bs=1
                                    seek=${mode_offset} conv=notrunc status=none
                COMMAND_ERROR_IS_FATAL ANY)
        endif()
        math(EXPR offset "${offset} + 60 + ${member_size} + ${member_size} % 2")
    endwhile()
    file(REMOVE "${mode_file}")
endforeach()
