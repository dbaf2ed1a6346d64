# One test executable per test source, each case registered with ctest by name.
# Sources listed under SERIAL (names without .cpp) measure real time or drive a
# shared X display: ctest runs their cases alone. Sources under GPU_DRIVER draw
# through the system's GL or Vulkan driver, which is unloaded before the leak
# check and leaves allocations no suppression can name: they run without it.
function(station_add_tests prefix dir)
  cmake_parse_arguments(ARG "" "" "LIBS;SERIAL;GPU_DRIVER" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME_WE)
    set(target ${prefix}_${name})
    add_executable(${target} ${src})
    target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_include_directories(${target} PRIVATE ${dir})
    set(serial FALSE)
    if(name IN_LIST ARG_SERIAL)
      set(serial TRUE)
    endif()
    set(leaks "")
    if(name IN_LIST ARG_GPU_DRIVER)
      set(leaks ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::detect_leaks=0")
    endif()
    gtest_discover_tests(${target} TEST_PREFIX "${prefix}." DISCOVERY_TIMEOUT 60
      WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
      PROPERTIES ENVIRONMENT "STATION_SOURCE_DIR=${CMAKE_SOURCE_DIR}" RUN_SERIAL ${serial} ${leaks})
  endforeach()
endfunction()

# One benchmark executable per source; built, run by hand. INCLUDES: folders
# of header-only test helpers the benchmarks share with the tests.
function(station_add_benchmarks prefix dir)
  cmake_parse_arguments(ARG "" "" "LIBS;INCLUDES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*_bench.cpp)
  foreach(src IN LISTS sources)
    get_filename_component(name ${src} NAME_WE)
    add_executable(${prefix}_${name} ${src})
    target_link_libraries(${prefix}_${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
    target_include_directories(${prefix}_${name} PRIVATE ${ARG_INCLUDES})
  endforeach()
endfunction()

# One libFuzzer executable per folder of <dir>/corpus, named <prefix>_<folder>_fuzz,
# running the entry <ns>::<folder> of the ENTRIES library.
function(station_add_fuzz_targets prefix dir)
  cmake_parse_arguments(ARG "" "NAMESPACE;ENTRIES" "" ${ARGN})
  file(GLOB names RELATIVE ${dir}/corpus CONFIGURE_DEPENDS ${dir}/corpus/*)
  foreach(name IN LISTS names)
    if(NOT IS_DIRECTORY ${dir}/corpus/${name})
      continue()
    endif()
    set(target ${prefix}_${name}_fuzz)
    add_executable(${target} ${PROJECT_SOURCE_DIR}/platform/fuzz/target.cpp)
    target_compile_definitions(${target} PRIVATE FUZZ_HEADER="${dir}/entries.hpp" FUZZ_ENTRY=${ARG_NAMESPACE}::${name})
    target_link_libraries(${target} PRIVATE ${ARG_ENTRIES})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  endforeach()
endfunction()
