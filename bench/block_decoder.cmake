# The installer's block decoder against zlib's inflate, and the package
# server's data blocks against zlib level 6 in size. Measure in Release.
add_executable(bench_block_decoder ${CMAKE_CURRENT_LIST_DIR}/block_decoder_bench.cpp)
target_link_libraries(bench_block_decoder PRIVATE install_net peer_packageserver benchmark::benchmark ZLIB::ZLIB)
target_compile_definitions(bench_block_decoder PRIVATE CORALBAY_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
