# One folder is one library target: its *.cpp files without the *_test.cpp,
# *_fuzz.cpp and *_module.cpp ones. The tests beside the code become one
# GoogleTest executable per folder, labelled with the folder's path so
# `ctest -L platform/nt` runs them. With SORVANT_FUZZ each <name>_fuzz.cpp
# becomes the libFuzzer executable fuzz_<library>_<name>. Headers that only
# the folder's tests share lie in its test_support/ folder, on their path alone.

# Adds every folder under the given top-level folders that has a CMakeLists.txt.
function(sorvant_add_folders)
  foreach(top IN LISTS ARGN)
    file(GLOB_RECURSE lists CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/${top}/CMakeLists.txt)
    list(SORT lists)
    foreach(list_file IN LISTS lists)
      get_filename_component(dir ${list_file} DIRECTORY)
      add_subdirectory(${dir})
    endforeach()
  endforeach()
endfunction()

# sorvant_library(NAME [SHARED] [INCLUDE dir...] [LINK target...] [TEST_LINK target...])
# INCLUDE directories are public (relative to the folder); the folder itself
# is always on the target's private include path.
function(sorvant_library name)
  cmake_parse_arguments(ARG "SHARED" "" "INCLUDE;LINK;TEST_LINK" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "(_test|_fuzz|_module)\\.cpp$")
  set(public_includes)
  foreach(inc IN LISTS ARG_INCLUDE)
    list(APPEND public_includes ${CMAKE_CURRENT_SOURCE_DIR}/${inc})
  endforeach()
  if(NOT srcs)
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${public_includes})
    target_link_libraries(${name} INTERFACE ${ARG_LINK})
  else()
    if(ARG_SHARED)
      add_library(${name} SHARED ${srcs})
    else()
      add_library(${name} STATIC ${srcs})
    endif()
    target_include_directories(${name} PUBLIC ${public_includes}
                               PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  endif()
  sorvant_folder_tests(${name} ${ARG_TEST_LINK})
  if(SORVANT_FUZZ)
    sorvant_folder_fuzzers(${name} ${ARG_TEST_LINK})
  endif()
endfunction()

# A fuzz target may use the folder's test doubles, so it links what the
# folder's tests link, without a test main.
function(sorvant_folder_fuzzers lib)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)
  foreach(source IN LISTS fuzzers)
    get_filename_component(stem ${source} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" fuzz_name ${stem})
    set(target fuzz_${lib}_${fuzz_name})
    add_executable(${target} EXCLUDE_FROM_ALL ${source})
    target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_link_libraries(${target} PRIVATE ${lib} ${ARGN} test_support GTest::gtest Threads::Threads)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzzers ${target})
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(GLOBAL APPEND PROPERTY SORVANT_FUZZERS "${target} ${folder}/fuzz_corpus/${fuzz_name}")
  endforeach()
endfunction()

# Every test file includes GoogleTest, whose headers took a third of a test
# file's compile time: they are parsed once, into one header that all test
# executables share. The compiler takes it only where the flags that shape
# it match (-fPIE as the executables, not -fPIC), so its holder is built as
# position-independent executable code. Called once, before the folders.
function(sorvant_test_pch)
  # Test code is built for a quick compile: the code it tests keeps the
  # build's optimisation, and no fuzz target links a test file, so the fuzzers'
  # coverage instrumentation is left out. The header and the test files share
  # these options, or the compiler would not take the header.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(code_options -Og)
  else()
    set(code_options -O0)
  endif()
  if(SORVANT_FUZZ)
    list(APPEND code_options -fno-sanitize=fuzzer-no-link)
  endif()
  add_library(test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cpp)
  set_target_properties(test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(test_pch PRIVATE -fPIE ${code_options})
  target_link_libraries(test_pch PRIVATE GTest::gtest GTest::gmock Threads::Threads)
  target_precompile_headers(test_pch PRIVATE
    <gtest/gtest.h> <algorithm> <array> <cstdint> <cstring> <memory> <optional> <string> <vector>)
  # gcc before 13 drops a header's "#pragma GCC diagnostic" from the
  # precompiled form, and libstdc++'s char_traits.h uses them to silence these
  # three on its own inlined copies: without it they come back as false
  # alarms in test files that concatenate strings.
  set(SORVANT_TEST_PCH_OPTIONS ${code_options})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND SORVANT_TEST_PCH_OPTIONS -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  set(SORVANT_TEST_PCH_OPTIONS ${SORVANT_TEST_PCH_OPTIONS} PARENT_SCOPE)
endfunction()

function(sorvant_folder_tests lib)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  if(NOT tests)
    return()
  endif()
  file(RELATIVE_PATH label ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(${lib}_tests ${tests})
  target_include_directories(${lib}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  # Headers only the folder's tests share lie in its test_support/ folder.
  if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/test_support)
    target_include_directories(${lib}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/test_support)
  endif()
  target_link_libraries(${lib}_tests PRIVATE ${lib} ${ARGN} test_support GTest::gtest_main GTest::gmock Threads::Threads)
  target_precompile_headers(${lib}_tests REUSE_FROM test_pch)
  target_compile_options(${lib}_tests PRIVATE ${SORVANT_TEST_PCH_OPTIONS})
  # The test files compile 16 to a file: their shared headers are then read
  # once for 16 tests, which takes less than half the time of one file each.
  # Larger batches take longer again, a folder's whole in one file longest.
  set_target_properties(${lib}_tests PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
  # Death tests re-run the executable instead of forking: the platform runs
  # threads, and the arenas are shared mappings a forked child would write into.
  # A test's name is its row's name from the suite's name generator, never
  # the printed parameter, which may hold addresses and padding.
  gtest_discover_tests(${lib}_tests
    PROPERTIES LABELS ${label} TIMEOUT 120
               ENVIRONMENT GTEST_DEATH_TEST_STYLE=threadsafe
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES)
endfunction()

# sorvant_module(NAME SOURCE file_module.cpp LINK static-libs...)
# A loadable module (driver, DLL or program): a shared library named NAME.so
# in the build's module directory, holding the given folder libraries whole,
# with hidden visibility so that only SorvantModule() is seen by the loader.
function(sorvant_module name)
  cmake_parse_arguments(ARG "" "SOURCE" "LINK" ${ARGN})
  add_library(${name} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SOURCE})
  set_target_properties(${name} PROPERTIES
    PREFIX "" OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE -Wl,-Bsymbolic)
  # clang's sanitizer runtime lives in the executable (its shared form cannot
  # come first in libFuzzer's executables), so there a module leaves the
  # runtime's symbols undefined; the other builds check that nothing is.
  if(NOT (SORVANT_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  target_link_libraries(${name} PRIVATE -Wl,--whole-archive ${ARG_LINK} -Wl,--no-whole-archive platform_nt)
  set_property(GLOBAL APPEND PROPERTY SORVANT_MODULES ${name})
endfunction()

# sorvant_embed(TARGET SYMBOL file)
# Embeds a file of the folder (a bitmap, an icon) into the target at build
# time; the target's code sees it through SORVANT_EMBEDDED_FILE(SYMBOL).
function(sorvant_embed target symbol file)
  set(input ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded/${symbol}.cpp)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${symbol}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/embed_file.cmake
    COMMENT "Embedding ${file}")
  target_sources(${target} PRIVATE ${output})
endfunction()
