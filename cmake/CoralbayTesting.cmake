# Test helpers shared by every folder.

# A hanging test fails within two minutes; a test that needs longer sets its
# own TIMEOUT property.
set(DART_TESTING_TIMEOUT 120)
include(CTest)
include(GoogleTest)

# coralbay_gtest(<name> SOURCES <files...> LIBS <targets...> [TIMEOUT seconds])
# A GoogleTest executable beside the code it tests. Qt tests run offscreen.
# Each test may take TIMEOUT seconds (120 unless given). The test sources keep
# their asserts and the standard library checks its preconditions, whatever
# the build type.
function(coralbay_gtest name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE -UNDEBUG)
  target_compile_definitions(${name} PRIVATE _GLIBCXX_ASSERTIONS)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT ${T_TIMEOUT})
endfunction()

# coralbay_fuzz(<name> SOURCES <files...> LIBS <libs...> [RUNS n] [SEED s])
# A libFuzzer target built with ASan and UBSan. As a test it replays its seed
# corpus (corpus/<name> beside the .cmake file) and then runs RUNS inputs
# (default 20000) from the fixed SEED (default 1), starting from an empty
# work corpus each time, so a green run stays green and short; scripts/fuzz-long
# runs the targets for long.
function(coralbay_fuzz name)
  cmake_parse_arguments(F "" "RUNS;SEED" "SOURCES;LIBS" ${ARGN})
  if(NOT F_RUNS)
    set(F_RUNS 20000)
  endif()
  if(NOT F_SEED)
    set(F_SEED 1)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
  set(inputs ${corpus})
  if(EXISTS ${seeds})
    list(APPEND inputs ${seeds})
  endif()
  # The work corpus is emptied first: inputs found by an earlier run would
  # change what this one does.
  add_test(NAME ${name}
    COMMAND sh -c "rm -rf \"$1\" && mkdir -p \"$1\" && shift && exec \"$@\""
            ${name} ${corpus} $<TARGET_FILE:${name}>
            -runs=${F_RUNS} -seed=${F_SEED} -rss_limit_mb=2048 -timeout=10 ${inputs})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS fuzz)
endfunction()
