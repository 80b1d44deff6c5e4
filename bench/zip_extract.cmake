# ExtractArchive against Info-ZIP's unzip on a generated CD-sized set of
# archives; reports the ratio of wall times. Measure a Release build.
add_executable(bench_zip_extract ${CMAKE_CURRENT_LIST_DIR}/zip_extract_bench.cpp)
target_link_libraries(bench_zip_extract PRIVATE install_zip)
