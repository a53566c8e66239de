#!/usr/bin/env bash
# Cross-builds the libraries of the Windows build (static, x86_64-w64-mingw32)
# from Debian's own source packages: libcurl on Schannel, libzip on the mingw
# zlib, libmspack, OpenSSL's libcrypto (release signatures), libzstd (delta
# updates) and GoogleTest.
# The sources come through a private apt folder holding only deb-src entries,
# so the system's lists stay as they are. Everything lives in a cache outside
# the clone; a prefix whose stamp matches this script and the source versions
# is kept, so a second run only checks.
#
# Prints nothing but progress; the prefix is $KV_MINGW_PREFIX, by default
# ${XDG_CACHE_HOME:-$HOME/.cache}/kvupdate/mingw64/prefix.
set -euo pipefail

host=x86_64-w64-mingw32
cache=${KV_MINGW_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/kvupdate/mingw64}
prefix=${KV_MINGW_PREFIX:-$cache/prefix}
jobs=$(nproc)
sources=(curl libzip libmspack openssl libzstd)

apt_dir=$cache/apt
mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/sources.list.d" "$cache/src"
# The system's Debian entries, turned into source entries.
{
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    grep -q 'debian' "$f" || continue
    sed -e 's/^Types:.*/Types: deb-src/' "$f"
    echo
  done
} >"$apt_dir/sources.list.d/debian-src.sources"
if [ -f /etc/apt/sources.list ]; then
  sed -n -e 's/^deb \(.*debian.*\)/deb-src \1/p' /etc/apt/sources.list >"$apt_dir/sources.list"
else
  : >"$apt_dir/sources.list"
fi
apt_private=(
  -o "Dir::Etc::SourceList=$apt_dir/sources.list"
  -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
  -o "Dir::State::Lists=$apt_dir/lists"
  -o "Dir::Cache=$apt_dir"
  -o "Dir::Cache::Archives=$apt_dir/archives"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root"
)

source_versions() { # versions of a source package in the private lists, newest first
  apt-cache "${apt_private[@]}" showsrc "$1" 2>/dev/null |
    sed -n 's/^Version: //p' | sort -Vru
}

# The lists are refreshed only when they are missing or a day old.
if [ -z "$(find "$apt_dir/.refreshed" -mtime -1 2>/dev/null)" ]; then
  echo "windows-deps: refreshing the private source lists"
  if ! apt-get "${apt_private[@]}" -q update >"$cache/apt-update.log" 2>&1; then
    # Lists that are there still name what the prefix was built from.
    if [ -z "$(find "$apt_dir/lists" -maxdepth 1 -name '*Sources*' | head -1)" ]; then
      cat "$cache/apt-update.log"
      exit 1
    fi
    echo "windows-deps: the source lists could not be refreshed; using the ones there"
  else
    touch "$apt_dir/.refreshed"
  fi
fi

versions=""
for s in "${sources[@]}"; do
  v=$(source_versions "$s" | tr '\n' ' ')
  [ -n "$v" ] || { echo "windows-deps: no source package $s" >&2; exit 1; }
  versions+="$s=${v% } "
done
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
versions+="googletest=$gtest_version"
stamp="$(sha256sum "$0" | cut -c1-16) $versions"
if [ -f "$prefix/.stamp" ] && [ "$(cat "$prefix/.stamp")" = "$stamp" ]; then
  echo "windows-deps: $prefix is up to date"
  exit 0
fi

echo "windows-deps: building into $prefix ($versions)"
rm -rf "$prefix" "$cache/build"
mkdir -p "$prefix" "$cache/build"
log=$cache/build.log
: >"$log"
run() { # runs a step quietly, showing its log when it fails
  "$@" >>"$log" 2>&1 || { tail -60 "$log"; echo "windows-deps: failed: $*" >&2; exit 1; }
}

# Unpacks a source package and prints its folder. The newest version in the
# lists comes first; a mirror may not have all of its files yet, and then the
# next older one is taken.
unpacked() {
  local name=$1 version dir
  for version in $(source_versions "$name"); do
    dir=$cache/src/$name-$version
    if [ ! -f "$dir/.unpacked" ]; then
      rm -rf "$dir"
      mkdir -p "$dir"
      if ! (cd "$dir" && apt-get "${apt_private[@]}" -q source --download-only "$name=$version") >>"$log" 2>&1; then
        rm -rf "$dir"
        continue
      fi
      (cd "$dir" && dpkg-source --no-check -x ./*.dsc tree) >>"$log" 2>&1 || { tail -30 "$log"; exit 1; }
      touch "$dir/.unpacked"
    fi
    echo "$dir/tree"
    return
  done
  echo "windows-deps: no version of $name could be fetched" >&2
  exit 1
}

toolchain=$cache/build/toolchain.cmake
cat >"$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$host $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF
zlib_args=(-DZLIB_INCLUDE_DIR=/usr/$host/include -DZLIB_LIBRARY=/usr/$host/lib/libz.a)
cmake_build() { # source folder, build name, options...
  local src=$1 name=$2
  shift 2
  run cmake -S "$src" -B "$cache/build/$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_SHARED_LIBS=OFF "$@"
  run cmake --build "$cache/build/$name" -j "$jobs"
  run cmake --install "$cache/build/$name"
}

echo "windows-deps: zlib from libz-mingw-w64-dev, libzip"
cmake_build "$(unpacked libzip)" libzip "${zlib_args[@]}" \
  -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_GNUTLS=OFF -DENABLE_OPENSSL=OFF \
  -DENABLE_MBEDTLS=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_WINDOWS_CRYPTO=ON \
  -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF

echo "windows-deps: libcurl (Schannel)"
cmake_build "$(unpacked curl)" curl "${zlib_args[@]}" \
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF \
  -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF \
  -DUSE_LIBIDN2=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_ZLIB=ON -DENABLE_MANUAL=OFF \
  -DCURL_CA_PATH=none -DCURL_CA_BUNDLE=none

echo "windows-deps: libmspack"
mspack=$(unpacked libmspack)
[ -x "$mspack/configure" ] || mspack=$mspack/libmspack
mkdir -p "$cache/build/libmspack"
(cd "$cache/build/libmspack" &&
  run "$mspack/configure" --host=$host --prefix="$prefix" --disable-shared --enable-static \
    CC=$host-gcc-posix &&
  run make -j "$jobs" libmspack.la &&
  run make install-libLTLIBRARIES install-includeHEADERS install-pkgconfigDATA)

echo "windows-deps: OpenSSL's libcrypto"
openssl_src=$(unpacked openssl)
mkdir -p "$cache/build/openssl"
(cd "$cache/build/openssl" &&
  run perl "$openssl_src/Configure" mingw64 --cross-compile-prefix=$host- --prefix="$prefix" \
    --libdir=lib no-shared no-module no-legacy no-engine no-dso no-tests no-ui-console \
    CC=gcc-posix &&
  run make -j "$jobs" build_generated &&
  run make -j "$jobs" libcrypto.a)
cp "$cache/build/openssl/libcrypto.a" "$prefix/lib/"
mkdir -p "$prefix/include/openssl"
cp "$openssl_src"/include/openssl/*.h "$cache/build/openssl"/include/openssl/*.h "$prefix/include/openssl/"

echo "windows-deps: libzstd"
cmake_build "$(unpacked libzstd)/build/cmake" zstd -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_SHARED=OFF \
  -DZSTD_BUILD_STATIC=ON -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF -DZSTD_LEGACY_SUPPORT=OFF

echo "windows-deps: GoogleTest from /usr/src/googletest"
cmake_build /usr/src/googletest googletest -Dgtest_disable_pthreads=OFF

echo "$stamp" >"$prefix/.stamp"
echo "windows-deps: done"
