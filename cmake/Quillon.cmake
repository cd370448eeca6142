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
  set(CMAKE_CXX_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros ${QUILLON_CCACHE})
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

# quillon_library(<name> [SOURCES <files>...] [DEPS <public deps>...] [PRIVATE_DEPS <deps>...]): a static library of
# the .cpp files of the current folder. A folder may hold several libraries, so that a program links only the part it
# uses: each side library names its SOURCES, and the folder's main library, declared after them without SOURCES, takes
# every file that they do not name (so a new file lands in the main library unless a side library claims it).
function(quillon_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  get_property(main DIRECTORY PROPERTY QUILLON_MAIN_LIBRARY)
  if(main)
    message(FATAL_ERROR "quillon_library(${name}): ${main} already took the remaining files of this folder; declare "
                        "${name} before it")
  endif()
  if(ARG_SOURCES)
    list(TRANSFORM ARG_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE srcs)
    set_property(DIRECTORY APPEND PROPERTY QUILLON_CLAIMED_SOURCES ${srcs})
  else()
    set_property(DIRECTORY PROPERTY QUILLON_MAIN_LIBRARY ${name})
    _quillon_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
    get_property(claimed DIRECTORY PROPERTY QUILLON_CLAIMED_SOURCES)
    if(claimed)
      list(REMOVE_ITEM srcs ${claimed})
    endif()
  endif()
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
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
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

# quillon_embed_info_plist(<target> <plist file>): embeds the property list into the program, as macOS tools carry
# their Info.plist in the binary; platform::Bundle::main() finds it through the weak symbols quillon_info_plist_start
# and quillon_info_plist_end. A changed plist rebuilds the program.
function(quillon_embed_info_plist target plist)
  get_filename_component(plist_path "${plist}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  set(asm "${CMAKE_CURRENT_BINARY_DIR}/${target}_InfoPlist.S")
  file(CONFIGURE OUTPUT "${asm}" @ONLY CONTENT [=[
	.section .rodata.quillon_info_plist,"a",@progbits
	.globl quillon_info_plist_start
	.type quillon_info_plist_start, @object
quillon_info_plist_start:
	.incbin "@plist_path@"
	.globl quillon_info_plist_end
quillon_info_plist_end:
	.byte 0
	.size quillon_info_plist_start, quillon_info_plist_end - quillon_info_plist_start
	.section .note.GNU-stack,"",@progbits
]=])
  target_sources(${target} PRIVATE "${asm}")
  set_source_files_properties("${asm}" TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS "${plist_path}")
endfunction()

# quillon_app_bundle(<target> NAME <bundle name> INFO_PLIST <file> [DESTINATION <dir>]): after each build of the
# program, lays out <dir>/<bundle name>.app with Contents/Info.plist and Contents/MacOS/<executable file name>
# (<dir> defaults to the program's own output folder). The plist's CFBundleExecutable must name the program's output
# file. A changed plist relinks the program, so the bundle never keeps a stale copy.
function(quillon_app_bundle target)
  cmake_parse_arguments(ARG "" "NAME;INFO_PLIST;DESTINATION" "" ${ARGN})
  if(NOT ARG_NAME OR NOT ARG_INFO_PLIST)
    message(FATAL_ERROR "quillon_app_bundle(${target}) needs NAME and INFO_PLIST")
  endif()
  get_filename_component(plist_path "${ARG_INFO_PLIST}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(ARG_DESTINATION)
    get_filename_component(destination "${ARG_DESTINATION}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  else()
    set(destination "$<TARGET_FILE_DIR:${target}>")
  endif()
  set(contents "${destination}/${ARG_NAME}.app/Contents")
  set(executable "${contents}/MacOS/$<TARGET_FILE_NAME:${target}>")
  # The old executable is removed rather than overwritten: it may be running, and a running file cannot be written.
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory "${contents}/MacOS"
    COMMAND ${CMAKE_COMMAND} -E copy "${plist_path}" "${contents}/Info.plist"
    COMMAND ${CMAKE_COMMAND} -E rm -f "${executable}"
    COMMAND ${CMAKE_COMMAND} -E copy "$<TARGET_FILE:${target}>" "${executable}"
    VERBATIM)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${plist_path}")
endfunction()

# quillon_fuzzer(<name> [SOURCES <files>...] [DEPS <deps>...]): a libFuzzer program (preset `fuzz`, clang only) of
# the .cpp files of the current folder and the given sources of the code it fuzzes, all compiled with libFuzzer's
# coverage instrumentation so that code guides the fuzzer; DEPS are linked as they are. Fuzzed code is compiled in
# rather than linked from its library: instrumented sources cannot share the project's precompiled header, and clang 14
# fails on coroutines compiled with UBSan, so not every library of the tree builds in this preset.
function(quillon_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  _quillon_sources(srcs ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(${name} ${srcs} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${QUILLON_INCLUDE_DIRS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} Boost::headers Threads::Threads)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer-no-link)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY QUILLON_FUZZERS ${name})
endfunction()
