# tp_library(NAME SOURCES ... DEPS ...): one static library per folder.
# Headers are included from the repository root ("platform/foundation/run_loop.h").
function(tp_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    # Nothing written yet: an interface library keeps dependants building.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${A_DEPS})
    return()
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
endfunction()

# tp_test(NAME SOURCES ... DEPS ...): one GoogleTest executable, registered with CTest. Its tests carry the
# executable's name as their CTest label (one label: gtest_discover_tests does not pass a list through), so that
# `ctest -L NAME` runs one executable's tests; the tsan test preset picks the threaded ones this way. Each case is
# a CTest test of its own, or, with TOWNPASS_TEST_SHARD_SIZE set (the test command sets it), one of the shards.
function(tp_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE TOWNPASS_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${TOWNPASS_TEST_COMPILE_OPTIONS})
  if(TOWNPASS_PCH)
    # A precompiled header is taken only by sources compiled with its thread support (-pthread), which most tests
    # get from their libraries anyway.
    target_compile_options(${name} PRIVATE -pthread)
    # The outside and platform headers every test parses, compiled once for all tests (tp_pch below): the
    # application's, the sandbox's and the simulator's tests also take the test fixtures and the server road.
    if(A_DEPS MATCHES "(^|;)(sandbox|townpass_sim)(;|$)")
      tp_use_pch(${name} tp_app_tests_pch)
    else()
      tp_use_pch(${name} tp_tests_pch)
    endif()
  endif()
  if(TOWNPASS_TEST_SHARD_SIZE GREATER 0)
    # Shards: after each build the executable's cases are counted, and CTest runs them in processes of about
    # TOWNPASS_TEST_SHARD_SIZE cases each (GoogleTest's own sharding), named NAME/INDEX.
    set(_shards "${CMAKE_CURRENT_BINARY_DIR}/${name}_shards.cmake")
    add_custom_command(TARGET ${name} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -D "EXE=$<TARGET_FILE:${name}>" -D NAME=${name} -D SIZE=${TOWNPASS_TEST_SHARD_SIZE}
              -D "OUT=${_shards}" -P ${PROJECT_SOURCE_DIR}/cmake/shard_tests.cmake
      BYPRODUCTS ${_shards} VERBATIM)
    set(_include "${CMAKE_CURRENT_BINARY_DIR}/${name}_shards_include.cmake")
    file(WRITE ${_include} "if(EXISTS \"${_shards}\")\n  include(\"${_shards}\")\nelse()\n"
                           "  add_test(${name}_NOT_BUILT ${name}_NOT_BUILT)\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${_include})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120 LABELS ${name})
  endif()
endfunction()

include(GoogleTest)

# Precompiled headers (TOWNPASS_PCH, the asan preset). tp_pch(OWNER HEADER DEPS ...): a target of its own compiles
# HEADER once, with DEPS' include folders and definitions; tp_use_pch(TARGET OWNER): TARGET's sources include that
# precompiled HEADER first. Clang instantiates the header's templates once there too (-fpch-instantiate-templates),
# not again in every source. The timestamp is left out of the header so that ccache can reuse what it compiled.
function(tp_pch owner header)
  cmake_parse_arguments(A "" "" "DEPS;OPTIONS" ${ARGN})
  set(_empty ${CMAKE_BINARY_DIR}/tp_pch_empty.cpp)
  if(NOT EXISTS ${_empty})
    file(WRITE ${_empty} "// The source of a precompiled header's own target (cmake/townpass.cmake, tp_pch).\n")
  endif()
  add_library(${owner} OBJECT ${_empty})
  target_include_directories(${owner} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${owner} PRIVATE ${A_DEPS})
  target_compile_options(${owner} PRIVATE ${A_OPTIONS})
  target_precompile_headers(${owner} PRIVATE ${header})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${owner} PRIVATE -fpch-instantiate-templates)
  endif()
  tp_pch_options(${owner})
endfunction()

function(tp_use_pch target owner)
  target_precompile_headers(${target} REUSE_FROM ${owner})
  tp_pch_options(${target})
endfunction()

function(tp_pch_options target)
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
  endif()
endfunction()

# tp_folder_library(NAME DEPS ...): a library made of every .cpp of the calling folder.
function(tp_folder_library name)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  tp_library(${name} SOURCES ${_src} DEPS ${A_DEPS})
endfunction()

# tp_folder_test(NAME DIR DEPS ...): a test executable made of every .cpp of DIR, when DIR holds any.
function(tp_folder_test name dir)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(_src)
    tp_test(${name} SOURCES ${_src} DEPS ${A_DEPS})
  endif()
endfunction()

# A program whose code is laid out as the application's start runs it (TOWNPASS_START_ORDER: the functions named in
# sim/townpass-app.order, written by scripts/start_order.sh, in one stretch at the front of its code).
function(tp_start_order target)
  if(TOWNPASS_START_ORDER)
    set(order ${PROJECT_SOURCE_DIR}/sim/townpass-app.order)
    target_link_options(${target} PRIVATE "LINKER:--symbol-ordering-file=${order}" "LINKER:--no-warn-symbol-ordering")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${order})
  endif()
endfunction()
