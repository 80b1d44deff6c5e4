# A fresh download by the package client from the real package server against
# an rsync daemon on loopback; reports the ratio of wall times. Runs
# coralbay-publish and coralbay-package-server from the same folder.
add_executable(bench_fresh_download ${CMAKE_CURRENT_LIST_DIR}/fresh_download_bench.cpp)
target_include_directories(bench_fresh_download PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(bench_fresh_download PRIVATE install_net install_packages Qt6::Core)
set_target_properties(bench_fresh_download PROPERTIES AUTOMOC OFF)
add_dependencies(bench_fresh_download coralbay-publish coralbay-package-server)
