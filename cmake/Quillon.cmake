# Build conventions shared by every target of the project. A module, program, test or benchmark is declared in one
# line; its sources are the .cpp files of its own folder.

find_package(Threads REQUIRED)
find_package(Boost 1.81 CONFIG REQUIRED COMPONENTS url)
find_package(PkgConfig REQUIRED)

add_compile_definitions(BOOST_ASIO_NO_DEPRECATED BOOST_ASIO_DISABLE_VISIBILITY)
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(QUILLON_WARNINGS_AS_ERRORS)
  add_compile_options(-Werror)
endif()
if(QUILLON_SANITIZE)
  add_compile_options(-fsanitize=${QUILLON_SANITIZE} -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUILLON_SANITIZE})
  if(QUILLON_SANITIZE MATCHES "undefined")
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
  if(QUILLON_SANITIZE MATCHES "thread" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-tsan)
  endif()
endif()

find_program(QUILLON_CCACHE ccache)
if(QUILLON_CCACHE)
  # The precompiled header is only cacheable with these sloppiness settings.
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime ${QUILLON_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${QUILLON_CCACHE})
endif()

# One precompiled header (Asio and the standard library) that every target reuses.
set(QUILLON_PCH_TARGET quillon_pch)
add_library(quillon_pch STATIC ${CMAKE_SOURCE_DIR}/cmake/pch.cpp)
target_link_libraries(quillon_pch PUBLIC Boost::headers Threads::Threads)
target_precompile_headers(quillon_pch PRIVATE ${CMAKE_SOURCE_DIR}/cmake/pch.hpp)

set(QUILLON_INCLUDE_DIRS ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/Tool/Sources)

function(_quillon_common target)
  target_include_directories(${target} PUBLIC ${QUILLON_INCLUDE_DIRS})
  target_precompile_headers(${target} REUSE_FROM quillon_pch)
  target_link_libraries(${target} PRIVATE quillon_pch)
endfunction()

function(_quillon_sources out dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c ${dir}/*.S)
  set(${out} ${srcs} PARENT_SCOPE)
endfunction()

# quillon_library(<name> [DEPS <public deps>...] [PRIVATE_DEPS <deps>...])
function(quillon_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  _quillon_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/pch.cpp) # a module still being written
  endif()
  add_library(${name} STATIC ${srcs})
  _quillon_common(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} Boost::headers Threads::Threads PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# quillon_program(<name> [OUTPUT <file name>] [DEPS <deps>...])
function(quillon_program name)
  cmake_parse_arguments(ARG "" "OUTPUT" "DEPS" ${ARGN})
  _quillon_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(${name} ${srcs})
  _quillon_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Boost::headers Threads::Threads)
  if(ARG_OUTPUT)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT})
  endif()
endfunction()

# quillon_test(<name> [DEPS <deps>...]): a GoogleTest program of the .cpp files of the current folder, registered
# with CTest test by test.
function(quillon_test name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  find_package(GTest REQUIRED)
  _quillon_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(${name} ${srcs})
  _quillon_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock)
  include(GoogleTest)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 ENVIRONMENT "QUILLON_BUILD_DIR=${CMAKE_BINARY_DIR}")
endfunction()

# quillon_benchmark(<name> [DEPS <deps>...])
function(quillon_benchmark name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  _quillon_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(${name} ${srcs})
  _quillon_common(${name})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  set_property(GLOBAL APPEND PROPERTY QUILLON_BENCHMARKS ${name})
endfunction()

# Adds every folder below the given ones that holds a CMakeLists.txt, parents before children, so a new module or
# test folder needs no edit anywhere else.
function(quillon_add_subdirectories_with_lists)
  foreach(root ${ARGN})
    if(NOT IS_DIRECTORY ${root})
      continue()
    endif()
    if(EXISTS ${root}/CMakeLists.txt AND NOT root STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      add_subdirectory(${root})
      continue()
    endif()
    file(GLOB children LIST_DIRECTORIES true ${root}/*)
    list(SORT children)
    foreach(child ${children})
      if(IS_DIRECTORY ${child})
        quillon_add_subdirectories_with_lists(${child})
      endif()
    endforeach()
  endforeach()
endfunction()

# Third-party libraries, found once for the whole tree.
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(simdjson CONFIG REQUIRED)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0 libplist++-2.0)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
