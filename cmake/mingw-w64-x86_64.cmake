# Cross build for 64-bit Windows with mingw-w64 (Debian: mingw-w64, posix threads for std::thread).
# The programs are linked statically (libstdc++, libgcc, winpthread) so each .exe runs alone.
# Tests run through Wine (Debian: wine64) when ctest starts them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VANTOREL_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VANTOREL_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VANTOREL_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VANTOREL_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VANTOREL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives only (libz.a, not the import library libz.dll.a), and pkg-config files of the
# target, never the build machine's.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)
set(ENV{PKG_CONFIG_LIBDIR} /usr/${VANTOREL_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The kit of libraries built from Debian's sources for the whole program (scripts/windows-kit):
# Qt as DLLs, libcurl with Schannel, libdeflate. Its folder comes as a cache variable or from the
# environment; the Qt host tools (moc, rcc, uic) are the build machine's Qt of the same version.
if(NOT VANTOREL_WINDOWS_KIT AND DEFINED ENV{VANTOREL_WINDOWS_KIT})
  set(VANTOREL_WINDOWS_KIT "$ENV{VANTOREL_WINDOWS_KIT}")
endif()
if(VANTOREL_WINDOWS_KIT)
  list(APPEND CMAKE_FIND_ROOT_PATH ${VANTOREL_WINDOWS_KIT}/qt ${VANTOREL_WINDOWS_KIT}/curl ${VANTOREL_WINDOWS_KIT}/deflate)
  list(APPEND CMAKE_PREFIX_PATH ${VANTOREL_WINDOWS_KIT}/qt)
  set(ENV{PKG_CONFIG_LIBDIR} "${VANTOREL_WINDOWS_KIT}/curl/lib/pkgconfig:${VANTOREL_WINDOWS_KIT}/deflate/lib/pkgconfig:/usr/${VANTOREL_MINGW_PREFIX}/lib/pkgconfig")
  set(QT_HOST_PATH /usr)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)
endif()

if(VANTOREL_MINGW_SHARED_RUNTIME)
  # The whole program: Qt's DLLs use the compiler's runtime DLLs (libstdc++-6.dll,
  # libgcc_s_seh-1.dll, libwinpthread-1.dll), and the programs use the same ones, so one runtime
  # serves the process. They are installed beside the programs.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "")
else()
  # Static runtime: no libstdc++-6.dll, libgcc_s_seh-1.dll or libwinpthread-1.dll beside the .exe.
  set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
endif()
# The W functions of the Windows API by default; no min/max macros from windows.h.
set(CMAKE_C_FLAGS_INIT "-DUNICODE -D_UNICODE -DNOMINMAX")
set(CMAKE_CXX_FLAGS_INIT "-DUNICODE -D_UNICODE -DNOMINMAX")

# Debian's wine64 package puts its loader in /usr/lib/wine; the wine package adds /usr/bin/wine.
find_program(VANTOREL_WINE NAMES wine wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(VANTOREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VANTOREL_WINE})
endif()
