# The CLAP plugin, built by clap-juce-extensions from the same processor as the
# VST3 and LV2. Both it and the CLAP headers it brings are pinned to fixed commits:
# a machine with internet fetches exactly those; a checkout beside ours
# (../shared/clap-juce-extensions, or FETCHCONTENT_SOURCE_DIR_CLAPJUCEEXTENSIONS)
# is used as it is. Without either, the CLAP target is skipped with a message.

option(TARROWIN_BUILD_CLAP "Build the CLAP plugin" ON)

set(TARROWIN_CLAP_JUCE_EXTENSIONS_URL https://github.com/free-audio/clap-juce-extensions.git)
# Its submodules are pinned by this commit: clap 1.2.7 (29ffcc27) and clap-helpers (a61bcdf0).
set(TARROWIN_CLAP_JUCE_EXTENSIONS_COMMIT 51a9359315298de632cf44e9d7524940868441e6)

# The CLAP id is stored by hosts in their projects: never change it.
set(TARROWIN_CLAP_ID org.varevezovaved.tarrowin)

include(FetchContent)

# Makes the sources of a third-party project pinned at <commit> available: a
# checkout beside ours (../shared/<shared_dir>) or FETCHCONTENT_SOURCE_DIR_<NAME>
# as it is, else a fetch of exactly that commit with its submodules. Sets
# <name>_SOURCE_DIR and <name>_BINARY_DIR, or leaves <name>_SOURCE_DIR empty
# when the sources cannot be had (no checkout, and the fetch could not work).
function(tarrowin_fetch_pinned name shared_dir url commit)
    string(TOUPPER "${name}" upper)
    set(shared "${PROJECT_SOURCE_DIR}/../shared/${shared_dir}")
    if(NOT FETCHCONTENT_SOURCE_DIR_${upper} AND EXISTS "${shared}/CMakeLists.txt")
        get_filename_component(shared "${shared}" REALPATH)
        set(FETCHCONTENT_SOURCE_DIR_${upper} "${shared}" CACHE PATH "A checkout of ${url} at ${commit}")
    endif()

    FetchContent_GetProperties(${name})
    if(NOT FETCHCONTENT_SOURCE_DIR_${upper} AND NOT ${name}_POPULATED
       AND NOT EXISTS "${FETCHCONTENT_BASE_DIR}/${name}-src/CMakeLists.txt")
        # A failed fetch would stop the whole configure: ask first whether it can work.
        find_package(Git QUIET)
        set(unreachable "no git")
        if(GIT_EXECUTABLE)
            execute_process(COMMAND "${GIT_EXECUTABLE}" ls-remote --heads "${url}"
                            RESULT_VARIABLE unreachable OUTPUT_QUIET ERROR_QUIET TIMEOUT 30)
        endif()
        if(unreachable)
            set(${name}_SOURCE_DIR "" PARENT_SCOPE)
            return()
        endif()
    endif()

    FetchContent_Declare(${name} GIT_REPOSITORY ${url} GIT_TAG ${commit} GIT_SUBMODULES_RECURSE ON)
    if(NOT ${name}_POPULATED)
        FetchContent_Populate(${name})
    endif()
    set(${name}_SOURCE_DIR "${${name}_SOURCE_DIR}" PARENT_SCOPE)
    set(${name}_BINARY_DIR "${${name}_BINARY_DIR}" PARENT_SCOPE)
endfunction()

function(tarrowin_add_clap_plugin)
    if(NOT TARROWIN_BUILD_CLAP)
        message(STATUS "CLAP plugin: skipped (TARROWIN_BUILD_CLAP is OFF)")
        return()
    endif()

    tarrowin_fetch_pinned(clapjuceextensions clap-juce-extensions
        ${TARROWIN_CLAP_JUCE_EXTENSIONS_URL} ${TARROWIN_CLAP_JUCE_EXTENSIONS_COMMIT})
    if(NOT clapjuceextensions_SOURCE_DIR)
        message(WARNING "CLAP plugin: skipped. clap-juce-extensions is not beside this checkout "
            "(../shared/clap-juce-extensions) and ${TARROWIN_CLAP_JUCE_EXTENSIONS_URL} cannot be reached. "
            "Set FETCHCONTENT_SOURCE_DIR_CLAPJUCEEXTENSIONS to a checkout of commit "
            "${TARROWIN_CLAP_JUCE_EXTENSIONS_COMMIT} with its submodules to build it.")
        return()
    endif()

    # Its own targets are built only as far as the plugin needs them.
    add_subdirectory(${clapjuceextensions_SOURCE_DIR} ${clapjuceextensions_BINARY_DIR} EXCLUDE_FROM_ALL)

    # Its wrapper trusts some host calls too far (the patch says which).
    include(${PROJECT_SOURCE_DIR}/framework-patches/PatchClapWrapper.cmake)
    tarrowin_use_patched_clap_wrapper(${clapjuceextensions_SOURCE_DIR})

    clap_juce_extensions_plugin(TARGET Tarrowin
        CLAP_ID ${TARROWIN_CLAP_ID}
        CLAP_FEATURES audio-effect reverb stereo
        CLAP_MANUAL_URL "https://varevezovaved.org/plugins/tarrowin"
        CLAP_SUPPORT_URL "mailto:tarrowin@varevezovaved.org"
        CLAP_USE_JUCE_PARAMETER_RANGES ALL)

    message(STATUS "CLAP plugin: Tarrowin_CLAP from clap-juce-extensions in ${clapjuceextensions_SOURCE_DIR}")
endfunction()
