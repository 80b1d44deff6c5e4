# The strategy advisor on 10,000 seeded random deals: median and worst time
# per deal, against the plain enumeration of every draw through the engine's
# evaluator on a few of them.
add_executable(bench_advisor ${CMAKE_CURRENT_LIST_DIR}/advisor_bench.cpp)
target_link_libraries(bench_advisor PRIVATE velora_engine)
