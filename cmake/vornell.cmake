# vornell_module(<name> [DIR <dir>] [DEPS <targets>...])
# A static library vornell_<name> from every .cpp in <dir> (default: the
# calling folder). New source files are picked up without editing this file.
function(vornell_module name)
  cmake_parse_arguments(M "" "DIR" "DEPS" ${ARGN})
  if(NOT M_DIR)
    set(M_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${M_DIR}/*.cpp)
  if(srcs)
    add_library(vornell_${name} STATIC ${srcs})
    target_include_directories(vornell_${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(vornell_${name} PUBLIC ${M_DEPS} Threads::Threads)
  else()
    add_library(vornell_${name} INTERFACE)
    target_include_directories(vornell_${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(vornell_${name} INTERFACE ${M_DEPS} Threads::Threads)
  endif()
  set_property(GLOBAL APPEND PROPERTY VORNELL_ENGINE_MODULES vornell_${name})
endfunction()

# vornell_test(<name> [LIBS <targets>...] [LABELS <labels>...])
# One GoogleTest executable test_<name> from every .cpp in the calling folder.
function(vornell_test name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  target_include_directories(test_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  target_compile_definitions(test_${name} PRIVATE
    VORNELL_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    VORNELL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  set(props "")
  if(T_LABELS)
    set(props PROPERTIES LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} ${props})
endfunction()

# vornell_bench(<name> [LIBS <targets>...])
function(vornell_bench name)
  cmake_parse_arguments(B "" "" "LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(bench_${name} ${srcs})
  target_link_libraries(bench_${name} PRIVATE ${B_LIBS} benchmark::benchmark benchmark::benchmark_main Threads::Threads)
  target_compile_definitions(bench_${name} PRIVATE VORNELL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# Add every subfolder of the calling folder that has a CMakeLists.txt.
function(vornell_add_subfolders)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  list(SORT children)
  foreach(child ${children})
    get_filename_component(dir ${child} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

# vornell_plugin_test(<name> [LIBS ...] [LABELS ...]): test_<name> from the
# calling folder's .cpp files with the plugin-test main of
# tests/support/plugin_env (test plugins in a temporary HOME).
function(vornell_plugin_test name)
  cmake_parse_arguments(T "" "" "LIBS;LABELS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_executable(test_${name} ${srcs})
  target_link_libraries(test_${name} PRIVATE vornell_test_plugin_env ${T_LIBS} Threads::Threads)
  target_compile_definitions(test_${name} PRIVATE
    VORNELL_SOURCE_DIR="${PROJECT_SOURCE_DIR}" VORNELL_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_dependencies(test_${name} vnl_test_plugins vornell-plugin-scan vnl-activation)
  set(props "")
  if(T_LABELS)
    set(props PROPERTIES LABELS "${T_LABELS}")
  endif()
  gtest_discover_tests(test_${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${PROJECT_BINARY_DIR} ${props})
endfunction()
