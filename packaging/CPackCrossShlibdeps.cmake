# Read by cpack (CPACK_PROJECT_CONFIG_FILE) for a cross-compiled tree: CPack's
# Debian generator runs this command where it would run dpkg-shlibdeps.
set(SHLIBDEPS_EXECUTABLE ${CPACK_TARROWIN_SHLIBDEPS})
