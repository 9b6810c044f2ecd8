# Builds the CLAP plugin from a patched copy of clap-juce-extensions' wrapper
# source (see clap-wrapper-host-calls.patch for why). Its checkout stays as it
# is: the copy lives in the build tree and replaces the source that its
# clap_juce_sources target hands to the plugin.

function(tarrowin_use_patched_clap_wrapper source_dir)
    set(patch_file "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/clap-wrapper-host-calls.patch")
    set(wrapper "${source_dir}/src/wrapper/clap-juce-wrapper.cpp")

    set(work_dir "${CMAKE_BINARY_DIR}/framework-patches")
    set(staged "${work_dir}/staged/clap-juce-wrapper.cpp")
    set(patched "${work_dir}/clap-juce-wrapper.cpp")
    file(MAKE_DIRECTORY "${work_dir}/staged")
    file(COPY_FILE "${wrapper}" "${staged}")

    find_program(TARROWIN_PATCH patch REQUIRED)
    execute_process(COMMAND "${TARROWIN_PATCH}" --fuzz=0 --forward --no-backup-if-mismatch
                            --reject-file=- "${staged}" "${patch_file}"
                    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(failed)
        message(FATAL_ERROR "${patch_file} does not apply to ${wrapper}:\n${output}")
    endif()

    # Rewritten only when it changes, so a reconfigure does not rebuild the plugin.
    file(COPY_FILE "${staged}" "${patched}" ONLY_IF_DIFFERENT)

    set_target_properties(clap_juce_sources PROPERTIES INTERFACE_SOURCES "${patched}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch_file}" "${wrapper}")
endfunction()
