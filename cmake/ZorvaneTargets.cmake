# Shared settings for every target built from our own code.

# Warnings and include root, without the sanitizers: for the PDF helper process, which
# must run under a real address-space limit in every build.
function(zorvane_target_without_sanitizers target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # g++ 12 reports -Wrestrict on std::string concatenation at -O2 and above where no
  # overlap exists (GCC bug 105329, fixed in 13); keep the warning on other compilers.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-restrict)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
endfunction()

function(zorvane_target_defaults target)
  zorvane_target_without_sanitizers(${target})
  if(ZORVANE_SANITIZE OR ZORVANE_BUILD_FUZZ)
    target_compile_options(${target} PRIVATE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    target_link_options(${target} PRIVATE -fsanitize=address,undefined)
  endif()
endfunction()

# zorvane_library(NAME SOURCES ... DEPS ...)
function(zorvane_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  zorvane_target_defaults(${name})
  if(ZORVANE_BUILD_FUZZ)
    # Coverage feedback from the code under test, not only from the fuzz target itself.
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# zorvane_test(NAME SOURCES ... DEPS ...): one GoogleTest executable registered with CTest.
function(zorvane_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zorvane_target_defaults(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
endfunction()

# zorvane_page_assets(NAME FOLDER DEPENDS ...): a library holding every file of FOLDER as
# the program's embedded page (src/platform/asset_table.h). A program links exactly one.
function(zorvane_page_assets name folder)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${name}.cpp)
  add_custom_command(
    OUTPUT ${source}
    COMMAND zorvane_embed_assets ${source} ${folder}
    DEPENDS zorvane_embed_assets ${ARG_DEPENDS}
    COMMENT "Embedding the page from ${folder}")
  zorvane_library(${name} SOURCES ${source} DEPS zorvane_shell)
endfunction()
