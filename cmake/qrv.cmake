# One static library per folder from its *.cc (and linux/*.cc); every *_test.cc is its own
# test program, every *_bench.cc its own benchmark program.

# A GoogleTest program registered with CTest, one CTest case per test.
function(qrv_test source)
  get_filename_component(base ${source} NAME_WE)
  add_executable(${base} ${source})
  target_link_libraries(${base} PRIVATE ${ARGN} testsupport GTest::gmock_main GTest::gmock)
  gtest_discover_tests(${base} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES PROPERTIES TIMEOUT 300)
endfunction()

function(qrv_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc ${CMAKE_CURRENT_SOURCE_DIR}/linux/*.cc)
  list(FILTER srcs EXCLUDE REGEX "_(test|bench)\\.cc$")
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(QRV_FUZZ)
    return()  # the fuzz build has the libraries only
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  foreach(test ${tests})
    qrv_test(${test} ${name} ${ARG_TEST_DEPS})
  endforeach()

  if(benchmark_FOUND)
    file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cc)
    foreach(bench ${benches})
      get_filename_component(base ${bench} NAME_WE)
      add_executable(${base} ${bench})
      target_link_libraries(${base} PRIVATE ${name} testsupport ${ARG_TEST_DEPS} benchmark::benchmark)
    endforeach()
  endif()
endfunction()
