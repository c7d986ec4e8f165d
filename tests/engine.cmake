# Engine cases, the reference implementation and the differential test.
add_executable(engine_tests engine_test.cpp engine_reference.cpp class_texts.cpp)
target_link_libraries(engine_tests PRIVATE stripper GTest::gtest_main)
gtest_discover_tests(engine_tests PROPERTIES LABELS unit)

# The same tests over the plain byte-loop scans, which processors without
# AVX2 use.
add_executable(engine_tests_portable
  engine_test.cpp engine_reference.cpp class_texts.cpp
  ${PROJECT_SOURCE_DIR}/stripper/engine.cpp)
target_compile_definitions(engine_tests_portable PRIVATE STRIP_ENGINE_PORTABLE)
target_include_directories(engine_tests_portable PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(engine_tests_portable PRIVATE GTest::gtest_main)
gtest_discover_tests(engine_tests_portable TEST_PREFIX portable.
                     PROPERTIES LABELS unit)
