# The game's start-up against a bare Qt window of the same size, both on a
# virtual X display of the benchmark's own: time to the first frame on the
# screen and resident memory after start, as two ratios.
add_executable(bench_bare_window ${CMAKE_CURRENT_LIST_DIR}/bare_window.cpp)
target_link_libraries(bench_bare_window PRIVATE Qt6::Widgets)

# It watches the display through libxcb (libxcb1-dev, which Qt's X11 headers bring).
find_library(XCB_LIBRARY xcb)
find_path(XCB_INCLUDE_DIR xcb/xcb.h)
if(XCB_LIBRARY AND XCB_INCLUDE_DIR)
  add_executable(bench_velora_startup ${CMAKE_CURRENT_LIST_DIR}/velora_startup_bench.cpp)
  target_include_directories(bench_velora_startup PRIVATE ${XCB_INCLUDE_DIR})
  target_link_libraries(bench_velora_startup PRIVATE ${XCB_LIBRARY})
  target_compile_definitions(bench_velora_startup PRIVATE
    VELORA_PROGRAM="$<TARGET_FILE:velora>" BARE_WINDOW_PROGRAM="$<TARGET_FILE:bench_bare_window>")
  add_dependencies(bench_velora_startup velora bench_bare_window)
else()
  message(STATUS "libxcb not found: bench_velora_startup is not built")
endif()
