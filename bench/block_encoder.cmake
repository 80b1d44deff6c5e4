# The package server's block encoder at each effort against zlib's deflate
# at levels 1 and 6: speed and size on the same corpus. Measure in Release.
add_executable(bench_block_encoder ${CMAKE_CURRENT_LIST_DIR}/block_encoder_bench.cpp)
target_link_libraries(bench_block_encoder PRIVATE install_net peer_packageserver ZLIB::ZLIB)
target_compile_definitions(bench_block_encoder PRIVATE CORALBAY_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
