# The LIMS match finder (included from tests/variables/CMakeLists.txt).
tessera_test(variables_match_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CustomSourceMatchFinderTest.cpp
  DEPS tessera_variables tessera_test_support)
