# tessera_library(NAME <folder> DEPS <libs...>)
# One static library per source folder; the DEPS list is the only way a
# folder can reach another, which keeps the dependency direction one-way.
function(tessera_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(tessera_${name} STATIC ${srcs})
  target_include_directories(tessera_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tessera_${name} PUBLIC ${ARG_DEPS})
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
