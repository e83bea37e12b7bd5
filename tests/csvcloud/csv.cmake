# CSV output and CSV variable input (included from CMakeLists.txt). Every
# file the tests write is read back with Python's csv module.
find_program(TESSERA_PYTHON3 NAMES python3 REQUIRED)

# The writer, the variable file, and whole runs with CSV input and output
# against an SQLite LIMS: no server needed.
tessera_test(csv_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CsvWriterTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CsvVariableFileTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CsvImportRunTest.cpp
  DEPS tessera_run tessera_csvcloud tessera_test_support)
target_compile_definitions(csv_tests PRIVATE TESSERA_PYTHON3="${TESSERA_PYTHON3}")

# CSV output of the target's variables (a cluster of its own: the runs
# write collector 1's last runs), and the command line tool in both CSV modes.
tessera_test(csv_cluster_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/CsvTargetRunTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/CsvCliTest.cpp
          ${CMAKE_CURRENT_LIST_DIR}/StandIn.cpp
  DEPS tessera_run tessera_csvcloud tessera_test_support
  FIXTURES testdb
  OWN_CLUSTER)
target_compile_definitions(csv_cluster_tests PRIVATE
  TESSERA_PYTHON3="${TESSERA_PYTHON3}"
  TESSERA_STANDIN_SCRIPT="${PROJECT_SOURCE_DIR}/testdb/cloud/nimbo-standin.py"
  TESSERA_CLI="$<TARGET_FILE:tessera-lims-cli>")
add_dependencies(csv_cluster_tests tessera-lims-cli)
