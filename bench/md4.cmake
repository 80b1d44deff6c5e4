# Our MD4, block checksums and file digests side by side with OpenSSL's MD4.
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
add_executable(bench_md4 ${CMAKE_CURRENT_LIST_DIR}/md4_bench.cpp)
target_link_libraries(bench_md4 PRIVATE install_packages benchmark::benchmark OpenSSL::Crypto)
