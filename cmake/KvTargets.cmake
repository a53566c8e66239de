# moc and rcc run only for the targets that use Qt: on every target they
# would cost a code-generation step each.
function(kv_use_qt_codegen)
  set_target_properties(${ARGN} PROPERTIES AUTOMOC ON AUTORCC ON)
endfunction()

# Each layer is one library built from the sources in its folder, so that a new
# file only has to be added to the folder.
function(kv_layer_library name)
  cmake_parse_arguments(ARG "" "" "EXCLUDE;LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(ex IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "/${ex}$")
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
endfunction()

# Every tests/<layer>/*_test.cpp becomes its own test program, linked to the
# libraries its folder names; GoogleTest cases are registered one by one.
function(kv_test_folder)
  cmake_parse_arguments(ARG "" "MAIN;LABEL;LOCK" "LIBS;ONLY" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  # ONLY: just these of the folder's tests.
  if(ARG_ONLY)
    list(TRANSFORM ARG_ONLY PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE only)
    list(TRANSFORM only APPEND .cpp)
    set(tests ${only})
  endif()
  # *_windows_test.cpp tests Windows services; KV_LINUX_ONLY_TESTS names the
  # folder's tests that cannot run on Windows.
  if(WIN32)
    foreach(name IN LISTS KV_LINUX_ONLY_TESTS)
      list(REMOVE_ITEM tests ${CMAKE_CURRENT_SOURCE_DIR}/${name}.cpp)
    endforeach()
  else()
    list(FILTER tests EXCLUDE REGEX "_windows_test.cpp$")
  endif()
  set(fixtures "")
  if(WIN32)
    # Their fixture tools run on the Linux side.
    set(fixtures FIXTURES_REQUIRED tool_server)
  endif()
  # LOCK: the folder's tests share something and run one at a time.
  if(ARG_LOCK)
    list(APPEND fixtures RESOURCE_LOCK ${ARG_LOCK})
  endif()
  foreach(src IN LISTS tests)
    get_filename_component(stem ${src} NAME_WE)
    add_executable(${stem} ${src})
    target_link_libraries(${stem} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock kv_test_support kv_test_env)
    # A test file is mostly the framework's templates: unoptimised it compiles
    # in half the time, and the code it tests keeps the build's optimisation.
    target_compile_options(${stem} PRIVATE -O0)
    if(ARG_MAIN)
      target_link_libraries(${stem} PRIVATE ${ARG_MAIN})
      kv_use_qt_codegen(${stem})
    else()
      target_link_libraries(${stem} PRIVATE GTest::gtest_main)
    endif()
    gtest_discover_tests(${stem}
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      # one variable only: the discovery script splits a list value; the
      # others are set by kv_test_support itself (tests/support/TestEnvironment.cpp)
      PROPERTIES LABELS "${ARG_LABEL}" ENVIRONMENT "KV_SOURCE_DIR=${PROJECT_SOURCE_DIR}" ${fixtures}
      DISCOVERY_TIMEOUT 60)
  endforeach()
endfunction()

# A fuzz target: built for libFuzzer under KV_FUZZ, otherwise as a program that
# replays its seed corpus so the ordinary build checks the seeds too.
function(kv_fuzz_target name source)
  cmake_parse_arguments(ARG "" "SEEDS;SECONDS" "LIBS" ${ARGN})
  if(NOT ARG_SECONDS)
    set(ARG_SECONDS 20)
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  if(KV_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
    add_test(NAME ${name}
      COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
              ${CMAKE_CURRENT_SOURCE_DIR}/run_fuzz.sh $<TARGET_FILE:${name}> ${corpus} ${ARG_SEEDS} ${ARG_SECONDS})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)
    if(ARG_SEEDS)
      add_test(NAME ${name}_seeds COMMAND ${name} ${ARG_SEEDS})
      set_tests_properties(${name}_seeds PROPERTIES LABELS fuzz)
    endif()
  endif()
endfunction()
