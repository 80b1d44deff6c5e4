# Test helpers shared by every folder.
include(CTest)
include(GoogleTest)

# coralbay_gtest(<name> SOURCES <files...> LIBS <targets...>)
# A GoogleTest executable beside the code it tests. Qt tests run offscreen.
function(coralbay_gtest name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 600)
endfunction()

# coralbay_fuzz(<name> SOURCES <files...> LIBS <libs...> [SECONDS n] [RUNS n [SEED s]])
# A libFuzzer target built with ASan and UBSan, run as a test for a bounded
# time, or for a fixed number of inputs from a fixed seed (SEED defaults to 1).
function(coralbay_fuzz name)
  cmake_parse_arguments(F "" "SECONDS;RUNS;SEED" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  if(NOT F_SEED)
    set(F_SEED 1)
  endif()
  if(F_RUNS)
    set(limit -runs=${F_RUNS} -seed=${F_SEED})
  else()
    set(limit -max_total_time=${F_SECONDS})
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  if(EXISTS ${seeds})
    add_test(NAME ${name} COMMAND ${name} ${limit} -rss_limit_mb=2048 -timeout=10 ${corpus} ${seeds})
  else()
    add_test(NAME ${name} COMMAND ${name} ${limit} -rss_limit_mb=2048 -timeout=10 ${corpus})
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT 600)
endfunction()
