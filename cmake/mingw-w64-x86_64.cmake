# Cross build for 64-bit Windows with mingw-w64 (Debian's g++-mingw-w64-x86-64-posix).
#
# The posix thread model is the one whose libstdc++ has std::mutex and std::thread. Everything is
# linked statically, so the program needs no DLL of the compiler's beside it (libstdc++, libgcc,
# libwinpthread); the only DLL that ships with it is the WebView2 loader.
#
# Libraries built for Windows (RE2, GoogleTest, libpng, the nlohmann headers, the WebView2 SDK) live
# in one prefix that scripts/windows/setup.sh fills; it is searched instead of the host's /usr, so
# that no Linux header or library slips into the build.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QS_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QS_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QS_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${QS_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${QS_MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${QS_MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# The prefix with the libraries built for Windows; setup.sh passes the same folder.
if(NOT QS_WINDOWS_SYSROOT)
  set(QS_WINDOWS_SYSROOT "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/sysroot")
endif()
get_filename_component(QS_WINDOWS_SYSROOT "${QS_WINDOWS_SYSROOT}" ABSOLUTE)
# Try-compile projects get the variable too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QS_WINDOWS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH "${QS_WINDOWS_SYSROOT}" /usr/${QS_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The host's pkg-config files describe Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} "${QS_WINDOWS_SYSROOT}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Each function and object in a section of its own, and the linker drops what nothing uses: the
# statically linked C++ run time and RE2 would otherwise come along whole.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--gc-sections")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--gc-sections")
