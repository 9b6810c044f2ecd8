# Builds the VST3 from a patched copy of the framework's VST3 wrapper source
# (see vst3-state-trailer.patch, vst3-message-thread-shutdown-juce*.patch,
# vst3-process-gate-juce*.patch and vst3-host-parameter-changes-juce*.patch
# for why), and on 7.x from a patched copy of the VST3 helpers header it
# includes (vst3-channel-mapping-copy-juce7.patch). The framework's files stay
# as they are: the copies live in the build tree, and the wrapper's replaces the
# wrapper source that the framework's VST3 client target hands to the plugin.
#
# Works for both framework layouts: in 7.x the wrapper is VST3/juce_VST3_Wrapper.cpp,
# included by juce_audio_plugin_client_VST3.cpp; in 8.x it is that file itself.

include(${CMAKE_CURRENT_LIST_DIR}/PatchCopy.cmake)

function(tarrowin_use_patched_vst3_wrapper)
    set(client juce_audio_plugin_client_VST3)
    set(patch_dir "${CMAKE_CURRENT_FUNCTION_LIST_DIR}")

    get_target_property(sources ${client} INTERFACE_SOURCES)
    set(entry "")
    foreach(source IN LISTS sources)
        if(source MATCHES "juce_audio_plugin_client_VST3\\.cpp$")
            set(entry "${source}")
        endif()
    endforeach()
    if(NOT entry)
        message(FATAL_ERROR "No VST3 wrapper source in ${client}: ${sources}")
    endif()

    get_filename_component(module_dir "${entry}" DIRECTORY)
    set(wrapper "${module_dir}/VST3/juce_VST3_Wrapper.cpp")
    set(layout juce7)
    if(NOT EXISTS "${wrapper}")
        set(wrapper "${entry}")
        set(layout juce8)
    endif()
    # Applied in this order, each to the result of the one before.
    set(patch_files "${patch_dir}/vst3-state-trailer.patch"
                    "${patch_dir}/vst3-message-thread-shutdown-${layout}.patch"
                    "${patch_dir}/vst3-process-gate-${layout}.patch"
                    "${patch_dir}/vst3-host-parameter-changes-${layout}.patch")

    # The sources have CRLF line ends; the patch has LF ones.
    file(READ "${wrapper}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    # 7.x reaches its neighbours by relative paths, which would not resolve from the copy.
    string(REPLACE "#include \"../utility/" "#include <juce_audio_plugin_client/utility/" text "${text}")
    string(REGEX REPLACE "(#include <juce_audio_plugin_client/utility/[A-Za-z_]+\\.h)\"" "\\1>" text "${text}")

    set(work_dir "${CMAKE_BINARY_DIR}/framework-patches")

    # 7.x copies a channel mapping for every block in juce_VST3Common.h (8.x
    # no longer does): the wrapper copy includes a patched copy of that header,
    # which lies next to it.
    if(layout STREQUAL "juce7")
        set(common "${module_dir}/../juce_audio_processors/format_types/juce_VST3Common.h")
        file(READ "${common}" common_text)
        string(REPLACE "\r\n" "\n" common_text "${common_text}")
        file(WRITE "${work_dir}/staged/juce_VST3Common.h" "${common_text}")
        tarrowin_patch_copy("${common}" "${work_dir}/staged/juce_VST3Common.h"
                            "${patch_dir}/vst3-channel-mapping-copy-juce7.patch" "${work_dir}/juce_VST3Common.h")
        string(REPLACE "#include <juce_audio_processors/format_types/juce_VST3Common.h>"
                       "#include \"juce_VST3Common.h\"" text "${text}")
    endif()

    set(staged "${work_dir}/staged/juce_VST3_Wrapper.cpp")
    set(patched "${work_dir}/juce_VST3_Wrapper.cpp")
    file(WRITE "${staged}" "${text}")

    tarrowin_patch_copy("${wrapper}" "${staged}" "${patch_files}" "${patched}")

    # The SDK's interface headers, for the tests' own VST3 host.
    foreach(sdk IN ITEMS juce_audio_processors_headless juce_audio_processors)
        set(sdk_dir "${module_dir}/../${sdk}/format_types/VST3_SDK")
        if(EXISTS "${sdk_dir}/pluginterfaces" AND NOT TARROWIN_VST3_SDK_DIR)
            get_filename_component(sdk_dir "${sdk_dir}" REALPATH)
            set(TARROWIN_VST3_SDK_DIR "${sdk_dir}" PARENT_SCOPE)
            set(TARROWIN_VST3_SDK_DIR "${sdk_dir}")
        endif()
    endforeach()

    list(REMOVE_ITEM sources "${entry}")
    list(APPEND sources "${patched}")
    set_target_properties(${client} PROPERTIES INTERFACE_SOURCES "${sources}")
endfunction()
