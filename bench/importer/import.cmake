# A whole import run: LIMS results read, matched and written per second
# (included from CMakeLists.txt).
add_executable(import_bench ${CMAKE_CURRENT_LIST_DIR}/ImportBench.cpp)
target_link_libraries(import_bench PRIVATE tessera_importer tessera_test_support)
target_include_directories(import_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_compile_definitions(import_bench PRIVATE TESSERA_SOURCE_DIR_DEFAULT="${PROJECT_SOURCE_DIR}")
