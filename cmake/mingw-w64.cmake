# Windows x64 with the mingw-w64 cross compiler (GCC, POSIX threads). The
# libraries come from scripts/windows-deps.sh; programs built here run under
# Wine, with a Wine prefix of the build folder's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(kv_host x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${kv_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${kv_host}-g++-posix)
set(CMAKE_RC_COMPILER ${kv_host}-windres)

if(DEFINED ENV{KV_MINGW_PREFIX})
  set(KV_MINGW_PREFIX $ENV{KV_MINGW_PREFIX} CACHE PATH "Prefix of the cross-built libraries")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(KV_MINGW_PREFIX $ENV{XDG_CACHE_HOME}/kvupdate/mingw64/prefix CACHE PATH "Prefix of the cross-built libraries")
else()
  set(KV_MINGW_PREFIX $ENV{HOME}/.cache/kvupdate/mingw64/prefix CACHE PATH "Prefix of the cross-built libraries")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${kv_host} ${KV_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${KV_MINGW_PREFIX}/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Static libraries only, and the compiler's own runtime linked in, so that a
# program is one file that runs wherever it is copied (the restart helper is).
set(ZLIB_LIBRARY /usr/${kv_host}/lib/libz.a CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR /usr/${kv_host}/include CACHE PATH "")
set(OPENSSL_USE_STATIC_LIBS TRUE)
set(OPENSSL_ROOT_DIR ${KV_MINGW_PREFIX})
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
