# The facility writer and the last-run bookkeeping against a private
# facility database of the test cluster.
tessera_test(importer_writes_tests
  SOURCES CommonFacilityWriterTest.cpp CommonLastRunTest.cpp
  DEPS tessera_importer tessera_test_support
  FIXTURES testdb)
