# rux_add_library(<name> DIRS <dir>... LINK <target>...)
#
# Builds a static library from every .cpp directly in the listed directories
# (not recursive: subdirectories are separate layers). A layer that has no
# sources yet becomes an INTERFACE library so dependants still link.
# Include paths are rooted at the repository, so headers are included by
# their path in the tree ("ruxapilib/reruvu/nocrtlib/datavect.h").
function(rux_add_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;LINK" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
    # A thread-sanitizer build compiles only what its suites link.
    if(RUX_THREADED_ONLY)
      set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
  endif()
endfunction()

# rux_add_test_suite(<name> DIRS <dir>... LINK <target>...
#                    [THREADED <gtest filter>] [SLOW <gtest filter>])
#
# One GoogleTest executable per library layer; each TEST becomes its own
# CTest case. Tests that start servers carry the label "server".
#
# THREADED names the tests of the suite that run threads of their own, as a
# GoogleTest filter ("*" for all, "Socket*:WaitObjectContainer*" for some):
# the thread-sanitizer build (RUX_SANITIZE=thread) builds only suites that
# declare it and runs only the tests the filter selects. A suite with new
# threaded tests joins by naming them here.
#
# SLOW names tests that wait out real time-outs for a minute or more; they
# carry the label "slow", so a quick local run can leave them out
# (ctest -LE slow). CI runs them. In the thread-sanitizer build the filter
# applies as given, so it names only THREADED tests there.
function(rux_add_test_suite name)
  cmake_parse_arguments(ARG "" "THREADED;SLOW" "DIRS;LINK" ${ARGN})
  if(RUX_THREADED_ONLY AND NOT ARG_THREADED)
    return()
  endif()
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    file(GLOB found CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    RUX_SOURCE_DIR="${PROJECT_SOURCE_DIR}" RUX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  rux_sanitize_executable(${name})
  set(selected "*")
  if(RUX_THREADED_ONLY)
    set(selected "${ARG_THREADED}")
  endif()
  if(ARG_SLOW)
    gtest_discover_tests(${name} TEST_FILTER "${selected}-${ARG_SLOW}" DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600)
    gtest_discover_tests(${name} TEST_FILTER "${ARG_SLOW}" DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 600 LABELS slow)
  else()
    gtest_discover_tests(${name} TEST_FILTER "${selected}" DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
  endif()
endfunction()
