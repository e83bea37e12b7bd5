# Import runs while the test cluster is stopped and started again in the
# middle of a run (included from CMakeLists.txt). The cluster they stop is
# their own, so no other test's sessions end.
tessera_test(importer_fault_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CommonImportFaultTest.cpp
  DEPS tessera_importer tessera_test_support
  FIXTURES testdb
  OWN_CLUSTER)
