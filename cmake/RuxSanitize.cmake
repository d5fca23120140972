# Sanitizer builds.
#
#   -DRUX_SANITIZE=address,undefined   the whole tree and every suite
#   -DRUX_SANITIZE=thread              the programs and the suites, for the
#                                      tests labelled threaded (see
#                                      rux_test_labels); no benchmarks or
#                                      fuzz targets
#
# Each kind gets its own build directory (build-asan/, build-tsan/; see
# CMakePresets.json and scripts/test): sanitized objects cannot be mixed with
# ordinary ones.
#
# The run-time options are compiled into every sanitized executable (see
# cmake/sanitizers/options.cpp.in), so a test binary behaves the same under
# ctest, during test discovery and when started by hand; the *_OPTIONS
# environment variables still override them.

set(RUX_SANITIZE "" CACHE STRING
    "Sanitizers for the whole build: address,undefined or thread (empty: none)")

set(RUX_SANITIZE_THREAD OFF)
if(RUX_SANITIZE)
  string(REPLACE "," ";" _rux_sanitizers "${RUX_SANITIZE}")
  foreach(s IN LISTS _rux_sanitizers)
    if(NOT s MATCHES "^(address|undefined|thread|leak)$")
      message(FATAL_ERROR "RUX_SANITIZE: unknown sanitizer '${s}'")
    endif()
  endforeach()
  if("thread" IN_LIST _rux_sanitizers)
    if(_rux_sanitizers MATCHES "address|leak")
      message(FATAL_ERROR "RUX_SANITIZE: thread cannot be combined with address or leak")
    endif()
    set(RUX_SANITIZE_THREAD ON)
    # GCC notes every std::atomic_thread_fence it cannot instrument; the only
    # ones we compile are in Crypto++'s Singleton (misc.h), whose reports
    # tsan.supp covers with its reason.
    add_compile_options(-Wno-tsan)
  endif()

  # -O1 keeps the instrumented suites quick to build and run; frame pointers
  # give the reports whole stacks. Undefined behaviour stops the test at once
  # instead of printing a line that a passing test would hide.
  add_compile_options(-fsanitize=${RUX_SANITIZE} -fno-omit-frame-pointer -g -O1)
  add_link_options(-fsanitize=${RUX_SANITIZE})
  # The address sanitizer cannot see an index past a container's size but
  # within its capacity; the standard library's own checks can.
  if("address" IN_LIST _rux_sanitizers)
    add_compile_definitions(_GLIBCXX_ASSERTIONS)
  endif()
  if("undefined" IN_LIST _rux_sanitizers)
    add_compile_options(-fno-sanitize-recover=all)
    add_link_options(-fno-sanitize-recover=all)
    # For the rare test whose set-up the sanitizer's own run-time cannot
    # live with (no free descriptor at all); it says why where it checks.
    add_compile_definitions(RUX_SANITIZE_UNDEFINED)
  endif()

  # Suppression files are plain text beside this file, compiled into the
  # options source so that no path has to be passed around.
  set(_rux_tsan_supp "")
  set(_rux_lsan_supp "")
  file(READ "${PROJECT_SOURCE_DIR}/cmake/sanitizers/tsan.supp" _rux_tsan_supp)
  file(READ "${PROJECT_SOURCE_DIR}/cmake/sanitizers/lsan.supp" _rux_lsan_supp)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               "${PROJECT_SOURCE_DIR}/cmake/sanitizers/tsan.supp"
               "${PROJECT_SOURCE_DIR}/cmake/sanitizers/lsan.supp")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/sanitizers/options.cpp.in"
                 "${PROJECT_BINARY_DIR}/sanitizer_options.cpp" @ONLY)
  add_library(rux_sanitizer_options OBJECT "${PROJECT_BINARY_DIR}/sanitizer_options.cpp")
endif()

# -DRUX_FUZZ_ENGINE=libfuzzer (clang): every object gets libFuzzer's coverage
# instrumentation and the fuzz targets link its driver (fuzz/CMakeLists.txt).
set(RUX_FUZZ_ENGINE "" CACHE STRING "libfuzzer to build fuzzing binaries (clang only)")
if(RUX_FUZZ_ENGINE STREQUAL "libfuzzer")
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "RUX_FUZZ_ENGINE=libfuzzer needs clang (clang++-14)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
elseif(RUX_FUZZ_ENGINE)
  message(FATAL_ERROR "RUX_FUZZ_ENGINE: unknown engine '${RUX_FUZZ_ENGINE}'")
endif()

# rux_sanitize_executable(<target>)
#
# Gives an executable the project's sanitizer run-time options. Every
# add_executable of the project calls it; it does nothing in ordinary builds.
function(rux_sanitize_executable target)
  if(TARGET rux_sanitizer_options)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:rux_sanitizer_options>)
  endif()
endfunction()
