# Debian's hardening, as its packages get it: the flags `dpkg-buildflags` gives with
# DEB_BUILD_MAINT_OPTIONS=hardening=+all. The plugins run inside a host's process
# and read states people share, so a fault there should stop, not run on.
#
# Debian 12's dpkg-buildflags (dpkg 1.21) gives
#   CXXFLAGS  -fstack-protector-strong -Wformat -Werror=format-security
#   CPPFLAGS  -D_FORTIFY_SOURCE=2
#   LDFLAGS   -Wl,-z,relro -Wl,-z,now
# and position-independent executables are its compiler's default. Debian 13's
# (dpkg 1.22) adds -fstack-clash-protection and, for indirect branches,
# -fcf-protection on x86 or -mbranch-protection=standard on arm64: taken here
# wherever the compiler knows them. Not taken: its -O2 and -g (the build type
# chooses those) and its reproducibility flags. None of these flags changes what
# a floating-point operation computes.
option(TARROWIN_HARDENING "Build with Debian's hardening flags" ON)

# Sanitizer and fuzzer trees go without: the sanitizers' run-time libraries do not
# implement glibc's checked copies (__memcpy_chk, ...) that _FORTIFY_SOURCE calls
# instead, so it would hide faults from them or report false ones.
if(TARROWIN_HARDENING AND NOT TARROWIN_SANITIZER AND NOT TARROWIN_BUILD_FUZZERS)
    include(CheckCXXCompilerFlag)

    add_compile_options(-fstack-protector-strong -Wformat -Werror=format-security)

    # glibc checks buffer sizes only where the optimiser has worked them out, and
    # warns that it cannot in an unoptimised (Debug) build.
    add_compile_options($<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)

    foreach(flag -fstack-clash-protection -fcf-protection -mbranch-protection=standard)
        string(MAKE_C_IDENTIFIER "TARROWIN_HAS${flag}" known)
        check_cxx_compiler_flag(${flag} ${known})
        if(${known})
            add_compile_options(${flag})
        endif()
    endforeach()

    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
