# The import run: its result rules, and whole runs against the test
# cluster's target and LIMS databases (included from CMakeLists.txt).
tessera_test(importer_import_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CommonImportRulesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CommonImportRunTest.cpp
  DEPS tessera_importer tessera_test_support
  FIXTURES testdb)
# Writes the week the other import tests write into the shared facilities.
set_tests_properties(importer_import_tests PROPERTIES RESOURCE_LOCK testdb_import_week)
