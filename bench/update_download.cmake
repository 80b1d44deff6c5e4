# An update of 10 % scattered changes by the package client from the real
# package server against rsync --no-whole-file (with and without -z): bytes
# each way, counted by a relay, and their ratios.
add_executable(bench_update_download ${CMAKE_CURRENT_LIST_DIR}/update_download_bench.cpp)
target_include_directories(bench_update_download PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_update_download PRIVATE install_net install_packages Qt6::Core)
set_target_properties(bench_update_download PROPERTIES AUTOMOC OFF)
add_dependencies(bench_update_download coralbay-publish coralbay-package-server)
