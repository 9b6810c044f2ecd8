# Applies <patch_files> (one patch, or a list applied in its order) to <staged>,
# a copy of <original> in the build tree, and puts the result at <patched>. The
# originals stay as they are; each patch must apply exactly (no fuzz), or the
# configure stops and says why.
function(tarrowin_patch_copy original staged patch_files patched)
    find_program(TARROWIN_PATCH patch REQUIRED)
    foreach(patch_file IN LISTS patch_files)
        execute_process(COMMAND "${TARROWIN_PATCH}" --fuzz=0 --forward --no-backup-if-mismatch
                                --reject-file=- "${staged}" "${patch_file}"
                        RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
        if(failed)
            message(FATAL_ERROR "${patch_file} does not apply to ${original}:\n${output}")
        endif()
    endforeach()

    # Rewritten only when it changes, so a reconfigure does not rebuild the plugin.
    file(COPY_FILE "${staged}" "${patched}" ONLY_IF_DIFFERENT)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patch_files} "${original}")
endfunction()
