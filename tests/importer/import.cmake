# The import run: its result rules, and whole runs against the test
# cluster's target and LIMS databases (included from CMakeLists.txt).
tessera_test(importer_import_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CommonImportRulesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CommonImportRunTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CommonImportValueTest.cpp
  DEPS tessera_importer tessera_test_support
  FIXTURES testdb)
# The runs put collector 1's g2_server_run rows back as they found them.
set_tests_properties(importer_import_tests PROPERTIES RESOURCE_LOCK testdb_collector1_last_runs)
