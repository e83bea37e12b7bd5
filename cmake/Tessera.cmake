# tessera_library(NAME <folder> DEPS <libs...> [PRIVATE_HEADERS <file.h...>])
# One static library per source folder; the DEPS list is the only way a
# folder can reach another, which keeps the dependency direction one-way.
# The build holds to it: a library publishes only its own folder's headers,
# so a file that includes "x/..." compiles only when its library depends on
# x's (directly or through its DEPS). PRIVATE_HEADERS are left out of what
# the folder publishes: only the folder's own files reach them.
# tests/structure/check_include_boundaries.py checks the same on the sources.
function(tessera_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_HEADERS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(tessera_${name} STATIC ${srcs})
  tessera_include_dirs(tessera_${name} ${name} "${ARG_PRIVATE_HEADERS}")
  target_link_libraries(tessera_${name} PUBLIC ${ARG_DEPS})
endfunction()

# The include paths of the library of src/<folder>, as two folders of links
# in the build tree, so that `#include "<folder>/X.h"` keeps its form:
#   include/<folder>/public/<folder>/X.h -> src/<folder>/X.h, one link per
#     header the folder publishes (PUBLIC: the library and its users);
#   include/<folder>/private/<folder> -> src/<folder>, the whole folder
#     (PRIVATE: the library's own files).
# The headers are globbed with CONFIGURE_DEPENDS, so a header added or
# removed remakes the links before the next build compiles anything.
function(tessera_include_dirs target folder private_headers)
  set(base ${PROJECT_BINARY_DIR}/include/${folder})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  foreach(header IN LISTS private_headers)
    if(NOT EXISTS ${dir}/${header})
      message(FATAL_ERROR "${target}: PRIVATE_HEADERS names ${header}, which src/${folder} lacks")
    endif()
  endforeach()
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${dir} ${dir}/*.h)
  file(REMOVE_RECURSE ${base}/public)
  file(MAKE_DIRECTORY ${base}/public/${folder} ${base}/private)
  foreach(header IN LISTS headers)
    if(NOT header IN_LIST private_headers)
      file(CREATE_LINK ${dir}/${header} ${base}/public/${folder}/${header} SYMBOLIC)
    endif()
  endforeach()
  file(REMOVE ${base}/private/${folder})
  file(CREATE_LINK ${dir} ${base}/private/${folder} SYMBOLIC)
  target_include_directories(${target} PRIVATE ${base}/private PUBLIC ${base}/public)
endfunction()

# tessera_test(NAME <name> SOURCES ... DEPS ... [FIXTURES fixture...] [OWN_CLUSTER])
# OWN_CLUSTER: the binary writes rows other tests read or write (collector
# 1's last runs, the facilities' seed week) and runs against a PostgreSQL
# cluster of its own (tests/support/OwnCluster.cpp) rather than the suite's.
# A binary that skipped every test exits with 77, reported as skipped.
function(tessera_test name)
  cmake_parse_arguments(ARG "OWN_CLUSTER" "" "SOURCES;DEPS;FIXTURES;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_OWN_CLUSTER)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/OwnCluster.cpp)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} tessera_test_main GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 600 SKIP_RETURN_CODE 77
    ENVIRONMENT "TESSERA_TEST_STATE=${PROJECT_BINARY_DIR}/testdb-state;TESSERA_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_FIXTURES)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
endfunction()
