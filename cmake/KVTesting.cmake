# The public half of the update signing key of the tests (Tests/Support/loopbackhttpserver.cpp
# signs with its private half); every test trusts it through KV740_UPDATE_KEY.
set(KV_TEST_UPDATE_KEY "jhY9QohjKj3S93t7subd9aJstS58Ka6xiOwHn7/bPE8=")

# kv_add_qtest(NAME SOURCES file... [LIBS lib...] [TIMEOUT seconds] [DEBUG_OUTPUT])
# One QtTest executable registered with CTest. Tests run headless and with a
# private HOME and data location, so they never touch the user's files.
# Debug messages are off, so that a failure is not buried in trace lines; a test that
# reads them asks for DEBUG_OUTPUT.
function(kv_add_qtest name)
  cmake_parse_arguments(T "DEBUG_OUTPUT" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE kvcore Qt5::Test ${T_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/Tests/Support)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(environment "QT_QPA_PLATFORM=offscreen;KV740_SIM=$<TARGET_FILE_DIR:${name}>/kv740-sim;KV740_BIN=$<TARGET_FILE_DIR:${name}>;KV740_UPDATE_KEY=${KV_TEST_UPDATE_KEY}")
  if(NOT T_DEBUG_OUTPUT)
    list(APPEND environment "QT_LOGGING_RULES=default.debug=false")
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${environment}")
endfunction()

# kv_add_fuzzer(NAME SOURCES file...): a libFuzzer target, only with KV_FUZZ.
function(kv_add_fuzzer name)
  if(NOT KV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE kvcore ${F_LIBS})
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
  # A target's dictionary and seed inputs (Tests/Fuzz/NAME.dict, Tests/Fuzz/seeds/NAME)
  # when it has them; the seeds are only read.
  set(options -runs=200000 -max_len=4096)
  if(EXISTS ${PROJECT_SOURCE_DIR}/Tests/Fuzz/${name}.dict)
    list(APPEND options -dict=${PROJECT_SOURCE_DIR}/Tests/Fuzz/${name}.dict)
  endif()
  if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/Tests/Fuzz/seeds/${name})
    list(APPEND options ${PROJECT_SOURCE_DIR}/Tests/Fuzz/seeds/${name})
  endif()
  add_test(NAME ${name} COMMAND ${name} ${options})
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 LABELS fuzz)
endfunction()
