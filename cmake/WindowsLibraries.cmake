# The Windows build links the static libraries of scripts/windows-deps.sh: their
# pkg-config files name only the library itself, not what it needs.
set_property(TARGET PkgConfig::LIBZIP APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS ZIP_STATIC)
set_property(TARGET PkgConfig::LIBZIP APPEND PROPERTY INTERFACE_LINK_LIBRARIES ZLIB::ZLIB bcrypt advapi32)
set_property(TARGET OpenSSL::Crypto APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 crypt32 bcrypt)
# Windows 7 and later: the known-folder and ReplaceFileW interfaces. A 64-bit
# off_t as libmspack was built with (its interface takes offsets), and for
# files past 2 GiB. The runtime's localtime_r and gmtime_r, as on Linux.
add_compile_definitions(_WIN32_WINNT=0x0601 WINVER=0x0601 UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX
                        _FILE_OFFSET_BITS=64 _POSIX_THREAD_SAFE_FUNCTIONS=200112L)
