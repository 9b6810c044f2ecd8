# Cross-compiling for 64-bit Arm Linux (Debian's arm64) on an x86-64 Debian machine,
# with Debian's cross compiler (g++-aarch64-linux-gnu) and Debian's arm64 libraries
# unpacked by scripts/make-arm64-sysroot.sh:
#
#   cmake --workflow --preset arm64       (CMakePresets.json)
#
# TARROWIN_ARM64_SYSROOT names another folder. The programs run at build time (the
# LV2 turtle and VST3 preset writers) and the tests run under qemu-user; so can you:
#   QEMU_CPU=cortex-a53 qemu-aarch64 -L build-arm64/sysroot build-arm64/tarrowin-render ...

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

set(TARROWIN_ARM64_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../../build-arm64/sysroot" CACHE PATH
    "Debian's arm64 libraries, unpacked (scripts/make-arm64-sysroot.sh)")
# The compiler checks configure projects of their own, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TARROWIN_ARM64_SYSROOT)
get_filename_component(TARROWIN_ARM64_SYSROOT "${TARROWIN_ARM64_SYSROOT}" ABSOLUTE)

# Unpacked at the first configure (the compiler checks' own projects, which read
# this file again, find it there).
if(NOT EXISTS "${TARROWIN_ARM64_SYSROOT}/.packages" AND NOT CMAKE_IN_TRY_COMPILE)
    message(STATUS "Unpacking Debian's arm64 libraries into ${TARROWIN_ARM64_SYSROOT}")
    execute_process(COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../../scripts/make-arm64-sysroot.sh" "${TARROWIN_ARM64_SYSROOT}"
        RESULT_VARIABLE unpacked)
    if(NOT unpacked EQUAL 0)
        message(FATAL_ERROR "Could not unpack Debian's arm64 libraries into ${TARROWIN_ARM64_SYSROOT} "
            "(scripts/make-arm64-sysroot.sh said why above)")
    endif()
endif()
if(NOT EXISTS "${TARROWIN_ARM64_SYSROOT}/.packages")
    message(FATAL_ERROR "No arm64 libraries in ${TARROWIN_ARM64_SYSROOT}: "
        "run scripts/make-arm64-sysroot.sh ${TARROWIN_ARM64_SYSROOT} first")
endif()

set(CMAKE_SYSROOT "${TARROWIN_ARM64_SYSROOT}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the arm64 libraries' .pc files, and prefixes their paths.
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${TARROWIN_ARM64_SYSROOT}")
set(ENV{PKG_CONFIG_LIBDIR} "${TARROWIN_ARM64_SYSROOT}/usr/lib/aarch64-linux-gnu/pkgconfig:${TARROWIN_ARM64_SYSROOT}/usr/share/pkgconfig")

# Debian's JUCE package for the build machine: its module sources are the same for
# every architecture, and its juceaide (which writes the plugins' metadata and
# embeds binary data) must run on the build machine. A JUCE checkout given with
# TARROWIN_JUCE_DIR builds its own juceaide for the build machine instead.
if(NOT DEFINED JUCE_DIR)
    file(GLOB juce_configs /usr/lib/x86_64-linux-gnu/cmake/JUCE-*/JUCEConfig.cmake)
    if(juce_configs)
        list(GET juce_configs 0 juce_config)
        get_filename_component(JUCE_DIR "${juce_config}" DIRECTORY)
    endif()
endif()

# Runs what was built for arm64 (tests, and the programs the build itself runs).
# qemu-user picks the CPU model from QEMU_CPU (cortex-a53 for NEON, a64fx for SVE...).
find_program(TARROWIN_QEMU_AARCH64 qemu-aarch64)
if(TARROWIN_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR "${TARROWIN_QEMU_AARCH64};-L;${TARROWIN_ARM64_SYSROOT}")
endif()
