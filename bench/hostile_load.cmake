# The package server and the locator under hostile load, as the real
# programs: every honest client must be served, the servers' peak memory
# stays under a stated figure, and the honest clients' throughput against
# the same clients without hostile ones.
add_executable(bench_hostile_load ${CMAKE_CURRENT_LIST_DIR}/hostile_load_bench.cpp)
target_include_directories(bench_hostile_load PRIVATE ${PROJECT_SOURCE_DIR})
add_dependencies(bench_hostile_load coralbay-publish coralbay-package-server coralbay-fetch coralbay-locator)
