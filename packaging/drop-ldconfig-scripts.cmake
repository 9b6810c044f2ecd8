# Run by CPack after it made the package (CPACK_POST_BUILD_SCRIPTS). CPack adds
# postinst and postrm scripts that only run ldconfig whenever a shared object
# sits in a folder directly under /usr/lib, which the CLAP in /usr/lib/clap
# does. A plugin is no library the dynamic linker looks up, and Debian runs
# ldconfig through a trigger anyway (lintian: maintscript-calls-ldconfig), so
# the package is rebuilt without those two scripts.

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    set(tree "${deb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" COMMAND_ERROR_IS_FATAL ANY)

    foreach(script postinst postrm)
        set(path "${tree}/DEBIAN/${script}")
        if(EXISTS "${path}")
            file(READ "${path}" text)
            # Nothing in it but the shell line, set -e and ldconfig under one condition.
            string(REGEX REPLACE "#!/bin/sh|set -e|if \\[ \"\\$1\" = \"[a-z]+\" \\]; then|ldconfig|fi|[ \t\n]" "" rest "${text}")
            if(rest STREQUAL "")
                file(REMOVE "${path}")
            endif()
        endif()
    endforeach()

    execute_process(COMMAND dpkg-deb --root-owner-group -Zxz -z9 --build "${tree}" "${deb}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE "${tree}")
endforeach()
