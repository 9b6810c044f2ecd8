# Builds the CLAP plugin from a patched copy of clap-juce-extensions' wrapper
# source (see clap-wrapper-host-calls.patch for why). Its checkout stays as it
# is: the copy lives in the build tree and replaces the source that its
# clap_juce_sources target hands to the plugin.

include(${CMAKE_CURRENT_LIST_DIR}/PatchCopy.cmake)

function(tarrowin_use_patched_clap_wrapper source_dir)
    set(patch_file "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/clap-wrapper-host-calls.patch")
    set(wrapper "${source_dir}/src/wrapper/clap-juce-wrapper.cpp")

    set(work_dir "${CMAKE_BINARY_DIR}/framework-patches")
    set(staged "${work_dir}/staged/clap-juce-wrapper.cpp")
    set(patched "${work_dir}/clap-juce-wrapper.cpp")
    file(MAKE_DIRECTORY "${work_dir}/staged")
    file(COPY_FILE "${wrapper}" "${staged}")

    tarrowin_patch_copy("${wrapper}" "${staged}" "${patch_file}" "${patched}")

    set_target_properties(clap_juce_sources PROPERTIES INTERFACE_SOURCES "${patched}")
endfunction()
