# One static library per engine folder: every .cpp of the folder goes into it,
# and those of its role subfolders when the folder has no .cpp of its own
# (a solver family split by role, such as sat/cdst/front, engine, external
# and proof).
function(tesmire_library name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*/*.cpp)
    # Role subfolders that are libraries of their own stay out.
    get_property(own_dirs GLOBAL PROPERTY TESMIRE_LIBRARY_DIRS)
    foreach(own IN LISTS own_dirs)
      list(FILTER srcs EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${own}/")
    endforeach()
  endif()
  set_property(GLOBAL APPEND PROPERTY TESMIRE_LIBRARY_DIRS ${dir})
  if(NOT srcs)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "")
    set(srcs ${stub})
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/engine)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# One GoogleTest executable per test folder.
function(tesmire_test_folder name dir)
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${ARGN} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE TESMIRE_TEST_DATA="${PROJECT_SOURCE_DIR}/tests/data")
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/cpp)
  gtest_discover_tests(${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR} DISCOVERY_TIMEOUT 60)
endfunction()
