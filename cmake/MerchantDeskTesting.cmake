# md_add_test(<name> SOURCES ... [LIBS ...] [ENV ...] [ENGINE_FLAGS ...] [TIMEOUT s] [LABELS ...])
# Builds one QtTest program and registers it with CTest, offscreen and isolated from the
# user's real data folders. ENGINE_FLAGS adds browser engine flags for this test alone.

# Any test that ends up starting the browser engine keeps it on loopback, without a GPU (the
# test machines have none) and, as tests run as root here, without the renderer sandbox.
# The end-to-end journey runs the app in this environment too.
set(MD_TEST_WEBENGINE_ENV
  "QTWEBENGINE_CHROMIUM_FLAGS=${MD_TEST_WEBENGINE_FLAGS} --disable-gpu"
  "QTWEBENGINE_DISABLE_SANDBOX=1")

function(md_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;ENV;ENGINE_FLAGS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test md_testsupport ${ARG_LIBS})
  # Like the program: where the browser is a shared library, it binds to the test's own copies
  # of the libraries below it.
  set_target_properties(${name} PROPERTIES ENABLE_EXPORTS ON)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(engine_env ${MD_TEST_WEBENGINE_ENV})
  if(ARG_ENGINE_FLAGS)
    list(JOIN ARG_ENGINE_FLAGS " " extra_flags)
    list(TRANSFORM engine_env REPLACE "^(QTWEBENGINE_CHROMIUM_FLAGS=.*)$" "\\1 ${extra_flags}")
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;MD_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp-${name};${engine_env};${ARG_ENV}")
endfunction()
