# Import runs while the test cluster is stopped and started again in the
# middle of a run (included from CMakeLists.txt). Stopping the cluster ends
# every other test's sessions, so these run alone.
tessera_test(importer_fault_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CommonImportFaultTest.cpp
  DEPS tessera_importer tessera_test_support
  FIXTURES testdb)
set_tests_properties(importer_fault_tests PROPERTIES RUN_SERIAL TRUE RESOURCE_LOCK testdb_cluster)
