# Header-only libraries come from Debian's packages for both systems. The
# Windows build takes only the header: Debian's include folder also holds the
# Linux system headers, which must never reach the cross compiler.
if(WIN32)
  find_path(KV_CXXOPTS_INCLUDE_DIR cxxopts.hpp PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(kv_header_only ${PROJECT_BINARY_DIR}/header-only)
  configure_file(${KV_CXXOPTS_INCLUDE_DIR}/cxxopts.hpp ${kv_header_only}/cxxopts.hpp COPYONLY)
  add_library(cxxopts::cxxopts INTERFACE IMPORTED)
  target_include_directories(cxxopts::cxxopts SYSTEM INTERFACE ${kv_header_only})
else()
  find_package(cxxopts 3 REQUIRED CONFIG)
endif()
