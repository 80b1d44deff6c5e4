# 100 installers (coralbay-fetch) downloading from one package server at
# once: all must verify; the server's peak memory and the aggregate
# throughput against one client alone.
add_executable(bench_server_load ${CMAKE_CURRENT_LIST_DIR}/server_load_bench.cpp)
target_include_directories(bench_server_load PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(bench_server_load coralbay-publish coralbay-package-server coralbay-fetch)
