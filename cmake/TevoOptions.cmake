# Compiler settings shared by every target of the project.
#
# The system's own texts are GBK bytes: sources are UTF-8 and narrow literals are
# converted by the compiler to GB18030, which is GBK for every GBK character (and still
# takes the odd library literal outside GBK), so a literal "加载地址表失败!" is the wire bytes.
# Fixed-width record fields are filled with snprintf and cut on purpose, so GCC's guesses
# about format truncation are not warnings here.
set(TEVO_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion
    -Wnon-virtual-dtor -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND TEVO_WARNINGS -Wno-format-truncation)
endif()

# Clang (the thread-safety and fuzzing builds) takes no execution character set but UTF-8:
# its literals stay UTF-8, which changes the system's texts but nothing those builds check.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(TEVO_CHARSET_FLAGS -finput-charset=UTF-8 -fexec-charset=GB18030)
else()
  set(TEVO_CHARSET_FLAGS -finput-charset=UTF-8)
  # GCC exempts vprintf-style wrappers from -Wformat-nonliteral; Clang does not.
  list(APPEND TEVO_WARNINGS -Wno-format-nonliteral)
endif()

# Clang's thread-safety analysis: every GUARDED_BY field touched outside its lock is an
# error. This build only compiles (nothing is run).
if(TEVO_THREAD_SAFETY)
  list(APPEND TEVO_WARNINGS -Wthread-safety -Wthread-safety-beta)
endif()

# The fuzzing build: every library instrumented for coverage, the sanitizers on; the fuzz
# targets of tests/fuzz link libFuzzer's main.
if(TEVO_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(TEVO_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

if(TEVO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Applies the project's warnings and the GBK execution character set to one target.
function(tevo_target target)
  target_compile_options(${target} PRIVATE ${TEVO_WARNINGS} ${TEVO_CHARSET_FLAGS})
  if(TEVO_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  # What every program's --version prints.
  target_compile_definitions(${target} PRIVATE TEVO_VERSION="${PROJECT_VERSION}")
endfunction()

# Declares one GoogleTest executable run by ctest: tevo_test(NAME SOURCES... LIBS ...).
function(tevo_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  tevo_target(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE TEVO_BIN_DIR="${CMAKE_BINARY_DIR}/bin"
                             TEVO_LIB_DIR="${CMAKE_BINARY_DIR}/lib"
                             TEVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
endfunction()
