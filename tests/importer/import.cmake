# The import run: its result rules, and whole runs against the target and
# LIMS databases of a cluster of its own (included from CMakeLists.txt).
tessera_test(importer_import_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CommonImportRulesTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CommonImportRunTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CommonImportAinfoTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CommonImportValueTest.cpp
  DEPS tessera_importer tessera_test_support
  FIXTURES testdb
  OWN_CLUSTER)
# Facilities sharing one LIMS read per run; its own cluster (it copies the
# LIMS database, which needs no other session on it).
tessera_test(importer_lims_once_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CommonImportLimsOnceTest.cpp
  DEPS tessera_importer tessera_test_support
  FIXTURES testdb
  OWN_CLUSTER)
