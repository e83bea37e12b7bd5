# The facility writer and the last-run bookkeeping against a private
# facility database; the last-run tests put triggers on root tables, so the
# binary has a cluster of its own.
tessera_test(importer_writes_tests
  SOURCES CommonFacilityWriterTest.cpp CommonLastRunTest.cpp
  DEPS tessera_importer tessera_test_support
  FIXTURES testdb
  OWN_CLUSTER)
