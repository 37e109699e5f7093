# Cross build of a static 32-bit quorvel.exe, for 32-bit Windows, with Debian's mingw-w64
# (g++-mingw-w64-i686-posix).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORVEL_MINGW_TRIPLET i686-w64-mingw32)
set(QUORVEL_WINE_NAMES wine)  # runs 32-bit programs with Debian's wine32:i386
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
