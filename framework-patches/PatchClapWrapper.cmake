# Builds the CLAP plugin from a patched copy of clap-juce-extensions' wrapper
# source (each patch says why; they apply in this order). Its checkout stays as
# it is: the copy lives in the build tree and replaces the source that its
# clap_juce_sources target hands to the plugin.

include(${CMAKE_CURRENT_LIST_DIR}/PatchCopy.cmake)

function(tarrowin_use_patched_clap_wrapper source_dir)
    set(patches clap-wrapper-host-calls clap-wrapper-fixme-once-flag clap-wrapper-fixme-message-in-debug-only)
    set(wrapper "${source_dir}/src/wrapper/clap-juce-wrapper.cpp")

    set(work_dir "${CMAKE_BINARY_DIR}/framework-patches")
    set(staged "${work_dir}/staged/clap-juce-wrapper.cpp")
    set(patched "${work_dir}/clap-juce-wrapper.cpp")
    file(MAKE_DIRECTORY "${work_dir}/staged")
    file(COPY_FILE "${wrapper}" "${staged}")

    # Each patch applies to the copy the one before it left; only the last
    # result is the plugin's source.
    list(GET patches -1 last)
    foreach(patch IN LISTS patches)
        if(patch STREQUAL last)
            set(result "${patched}")
        else()
            set(result "${work_dir}/staged/clap-juce-wrapper.${patch}.cpp")
        endif()
        tarrowin_patch_copy("${wrapper}" "${staged}" "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${patch}.patch" "${result}")
        set(staged "${result}")
    endforeach()

    set_target_properties(clap_juce_sources PROPERTIES INTERFACE_SOURCES "${patched}")
endfunction()
