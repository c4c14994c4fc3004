# What only development needs: the loopback servers of the tests, the demo and the benchmarks
# (cpp-httplib), and the browser engine's flags for every run that is not the shipped app.
# Included only with MD_BUILD_DEV_TOOLS, so that a release build looks for none of it.

# Debian ships cpp-httplib as a compiled library with TLS support, found through pkg-config;
# vcpkg (Windows) as a CMake package, under the same target name here.
find_package(httplib CONFIG QUIET)
if(httplib_FOUND)
  add_library(PkgConfig::HTTPLIB INTERFACE IMPORTED)
  target_link_libraries(PkgConfig::HTTPLIB INTERFACE httplib::httplib)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

# The engine's flags for the tests, the end-to-end journey, the benchmarks and the demo: no
# traffic of its own, only the pages it is sent to. Scripts outside CMake read them from
# <build>/webengine-flags.txt.
set(MD_TEST_WEBENGINE_FLAGS
    "--disable-background-networking --disable-component-update --disable-sync --no-first-run")
file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/webengine-flags.txt" CONTENT "${MD_TEST_WEBENGINE_FLAGS}\n")
