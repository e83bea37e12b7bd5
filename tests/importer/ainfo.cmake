# The additional-info navigator (included from tests/importer/CMakeLists.txt).
tessera_test(importer_ainfo_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CommonAINFOnavigatorTest.cpp
  DEPS tessera_importer tessera_test_support)
