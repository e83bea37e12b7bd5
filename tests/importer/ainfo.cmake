# The additional-info navigator (included from tests/importer/CMakeLists.txt).
tessera_test(importer_ainfo_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CommonAINFOnavigatorTest.cpp
  DEPS tessera_importer tessera_test_support)
# The mapping through whole imports into the test target.
tessera_test(importer_ainfo_run_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CommonImportAinfoTest.cpp
  DEPS tessera_importer tessera_test_support
  FIXTURES testdb)
