# md_add_test(<name> SOURCES ... [LIBS ...] [ENV ...] [TIMEOUT s] [LABELS ...])
# Builds one QtTest program and registers it with CTest, offscreen and isolated from the
# user's real data folders.
# Any test that ends up starting the browser engine keeps it on loopback and, as tests run
# as root here, without the renderer sandbox.
set(MD_TEST_WEBENGINE_ENV
  "QTWEBENGINE_CHROMIUM_FLAGS=--disable-background-networking --disable-component-update --disable-sync --no-first-run --disable-gpu"
  "QTWEBENGINE_DISABLE_SANDBOX=1")

function(md_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test md_testsupport ${ARG_LIBS})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MD_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp-${name};${MD_TEST_WEBENGINE_ENV};${ARG_ENV}")
endfunction()
