# End-to-end import of a generated data set against a raw ODBC loop of the
# same seek and write calls (included from CMakeLists.txt).
add_executable(import_throughput_bench ${CMAKE_CURRENT_LIST_DIR}/ImportThroughputBench.cpp)
target_link_libraries(import_throughput_bench PRIVATE tessera_importer tessera_test_support)
target_include_directories(import_throughput_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(import_throughput_bench PRIVATE TESSERA_SOURCE_DIR_DEFAULT="${PROJECT_SOURCE_DIR}")
target_compile_definitions(import_throughput_bench PRIVATE TESSERA_CLI_EXE="$<TARGET_FILE:tessera-lims-cli>")
add_dependencies(import_throughput_bench tessera-lims-cli)
