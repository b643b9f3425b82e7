# Compiler settings shared by every target of the project.

find_program(ZORNA_CCACHE ccache)
if(ZORNA_CCACHE)
  # The test programs' precompiled headers: ccache takes them only with these sloppiness
  # settings, and with clang only when the header carries no time stamp.
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env
      CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${ZORNA_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  add_compile_options("SHELL:-Xclang -fno-pch-timestamp")
endif()

# lld links in a third of the default linker's CPU time (a sanitized test program: 2.5 s
# against 8). LeakSanitizer's exit scan crashing now and then ("Tracer caught signal 11")
# was not lld's doing: clang 14's runtime misreads a dynamic TLS block that lands 16 bytes
# into a page, whatever the linker; ./test.sh turns that reading off
# (intercept_tls_get_addr=0).
find_program(ZORNA_LLD ld.lld REQUIRED)
add_link_options(-fuse-ld=lld)

add_compile_options(-Wall -Wextra -Werror -Wformat=2 -Werror=format-security)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 warns falsely about std::string copies at -O3 (-Wrestrict in inlined libstdc++).
  add_compile_options(-Wno-restrict)
endif()

if(ZORNA_TEST_HOOKS)
  add_compile_definitions(ZORNA_TEST_HOOKS)
elseif(ZORNA_TESTS)
  message(FATAL_ERROR "The test suites need ZORNA_TEST_HOOKS=ON")
endif()

if(ZORNA_TSAN AND ZORNA_SANITIZE)
  message(FATAL_ERROR "ZORNA_TSAN and ZORNA_SANITIZE cannot share a build: the sanitizers exclude each other")
endif()
if(ZORNA_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

set(ZORNA_FUZZERS OFF)
if(ZORNA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # The tests start sanitized programs hundreds of times: a position-dependent program
  # starts without the half million relocations a position-independent one applies.
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -no-pie")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # One build serves the tests and the fuzz targets: the product code carries libFuzzer's
    # coverage hooks (the sanitizer runtime stubs them out in the test programs), and only
    # the fuzz targets link the fuzzer's main.
    add_compile_options(-fsanitize=fuzzer-no-link)
    set(ZORNA_FUZZERS ON)
  endif()
endif()

# zorna_link_into_every_program(DIR LIBRARY): links LIBRARY into every program defined
# in DIR and the folders below it.
function(zorna_link_into_every_program dir library)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE ${library})
    endif()
  endforeach()
  get_property(folders DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(folder IN LISTS folders)
    zorna_link_into_every_program(${folder} ${library})
  endforeach()
endfunction()

# The product libraries and the test programs compile in batches of a few files: each
# batch parses the shared headers and emits their inline code once, which under the
# sanitizers is two thirds of a library's compile time. -DZORNA_UNITY=OFF compiles one
# file per unit, so that an edit recompiles only that file.
option(ZORNA_UNITY "Compile the libraries and the test programs in batches" ON)
set(ZORNA_UNITY_BATCH 8 CACHE STRING "Files per batch of a batched library")

# zorna_library(NAME GLOBS pattern... [DEPS ...] [PRIVATE_DEPS ...]): one static library
# from the .cpp files the patterns (relative to the calling folder) match.
function(zorna_library name)
  cmake_parse_arguments(ARG "" "" "GLOBS;DEPS;PRIVATE_DEPS" ${ARGN})
  set(patterns)
  foreach(g IN LISTS ARG_GLOBS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${g})
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${patterns})
  if(NOT srcs)
    # A folder whose code has not arrived yet still takes part in the graph.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ZORNA_UNITY}
                        UNITY_BUILD_BATCH_SIZE ${ZORNA_UNITY_BATCH})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# Tests never touch the user's folders: documents, data, settings and cache folders live in the
# build tree,
# and so does the runtime folder, so a game running on the machine never holds a test's
# single-instance lock. (Test programs set their own defaults too, in
# tests/support/test_main.cpp.)
set(ZORNA_TEST_RUNTIME_DIR ${CMAKE_BINARY_DIR}/test-home/run)
file(MAKE_DIRECTORY ${ZORNA_TEST_RUNTIME_DIR})
file(CHMOD ${ZORNA_TEST_RUNTIME_DIR} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ZORNA_TEST_ENVIRONMENT
    "ZORNA_HEADLESS=1;SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;LP_NUM_THREADS=0;XDG_DOCUMENTS_DIR=${CMAKE_BINARY_DIR}/test-home/Documents;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/data;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/config;XDG_CACHE_HOME=${CMAKE_BINARY_DIR}/test-home/cache;XDG_RUNTIME_DIR=${ZORNA_TEST_RUNTIME_DIR}")

# Where each test program writes its GoogleTest report; ./test.sh adds up the counts.
set(ZORNA_TEST_RESULTS_DIR ${CMAKE_BINARY_DIR}/test-results)

# zorna_test(NAME [SHARDS n] [DEPS ...]): one GoogleTest program from every .cpp of the
# calling folder. ctest runs it as n processes, each with its share of the tests: one
# process per test would start the sanitizer runtime and the program's libraries once for
# every test, which cost six times the tests' own work.
function(zorna_test name)
  cmake_parse_arguments(ARG "" "SHARDS" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  # Batched like the libraries: a test file's own work is small beside the headers and
  # the inline code every file of a program repeats.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${ZORNA_UNITY}
                        UNITY_BUILD_BATCH_SIZE ${ZORNA_UNITY_BATCH})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} zorna_testsupport zorna_testmain GTest::gtest GTest::gmock)
  # One precompiled header for every test program (tests/CMakeLists.txt makes it).
  target_precompile_headers(${name} REUSE_FROM zorna_precompiled)
  if(NOT ARG_SHARDS)
    set(ARG_SHARDS 1)
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(test_name ${name})
    if(ARG_SHARDS GREATER 1)
      set(test_name ${name}.${shard})
    endif()
    add_test(NAME ${test_name}
             COMMAND ${name} --gtest_brief=1 --gtest_output=xml:${ZORNA_TEST_RESULTS_DIR}/${test_name}.xml)
    set_tests_properties(${test_name} PROPERTIES
                         ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
  endforeach()
endfunction()
