# The daily-detail, data-table and comment interfaces against a private
# facility database of the test cluster.
tessera_test(opsdb_writes_tests
  SOURCES DataInterfacesTest.cpp
  DEPS tessera_opsdb tessera_test_support
  FIXTURES testdb)
