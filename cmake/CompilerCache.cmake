# Compiles through ccache where it is installed. Paths inside the checkout are
# hashed relative to it, and the working folder not at all, so another checkout
# of the project (a fresh clone, CI's) reuses the same objects, also in the trees
# built with debug information (sanitizers, fuzzing).
#
# The test programs' precompiled headers are cached too: their time stamps and
# the macros defined in them are not what decides whether an object is still good
# (the compiler's command line and the headers' contents are).
#
# The launcher is a small script rather than a list: the framework's own build of
# its helper tool (juceaide, a project of its own in a JUCE checkout) is handed
# the launcher and takes a single program only.
find_program(TARROWIN_CCACHE ccache)

if(TARROWIN_CCACHE)
    set(launcher "${CMAKE_BINARY_DIR}/ccache-launcher")
    file(WRITE "${launcher}.in"
        "#!/bin/sh\n"
        "CCACHE_BASEDIR='${PROJECT_SOURCE_DIR}' CCACHE_NOHASHDIR=1 "
        "CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime "
        "exec '${TARROWIN_CCACHE}' \"$@\"\n")
    file(CHMOD "${launcher}.in" FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
        WORLD_READ WORLD_EXECUTE)
    configure_file("${launcher}.in" "${launcher}" COPYONLY)
    set(CMAKE_C_COMPILER_LAUNCHER "${launcher}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${launcher}")
endif()
