# Wine, which runs the Windows executables on this machine: its loader, the script that makes and
# clones its prefixes (tests/windows/wine-prefix), and the template prefix that every build tree of
# the checkout clones. A template is a fresh Wine installation of about 700 MB, so it is made once,
# in the checkout's build directory beside the trees, whichever tree needs it first; clones of it
# are hard links, nearly free, and must lie on the same file system.
set(VENDILOX_WINE64 /usr/lib/wine/wine64)
set(VENDILOX_WINE_PREFIX ${PROJECT_SOURCE_DIR}/tests/windows/wine-prefix)
set(VENDILOX_WINE_TEMPLATE ${PROJECT_SOURCE_DIR}/build/wine/template CACHE PATH
  "The Wine template prefix that the build trees of this checkout share")
