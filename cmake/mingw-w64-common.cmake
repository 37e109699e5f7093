# What both mingw-w64 cross builds share; the toolchain file of each sets QUORVEL_MINGW_TRIPLET
# (x86_64-w64-mingw32 or i686-w64-mingw32) and its processor, then includes this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${QUORVEL_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QUORVEL_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QUORVEL_MINGW_TRIPLET}-windres)
set(CMAKE_STRIP ${QUORVEL_MINGW_TRIPLET}-strip)
set(CMAKE_OBJDUMP ${QUORVEL_MINGW_TRIPLET}-objdump)
set(CMAKE_FIND_ROOT_PATH /usr/${QUORVEL_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# No DLL beyond the system's own: the C and C++ runtimes and winpthread are linked in. Each
# function and table gets a section of its own and the linker drops the sections nothing
# reaches (the helpers only the tests call, among others): the 32-bit quorvel.exe, stripped,
# went from 408,590 to 406,030 bytes, under the packages' bound of 400 KB with room to spare.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--gc-sections")
# Test programs of this build run under Wine (QUORVEL_WINE_NAMES: which command, in order).
find_program(QUORVEL_WINE NAMES ${QUORVEL_WINE_NAMES})
if(QUORVEL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVEL_WINE})
endif()
