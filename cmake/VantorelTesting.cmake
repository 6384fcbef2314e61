# vantorel_add_gtest(NAME SOURCES a.cpp b.cpp LIBS x y [GUI])
# One GoogleTest executable registered with CTest. GUI tests run on Qt's offscreen platform;
# Windows builds run them on the windows platform (under Wine on a private X display), since Qt
# builds its offscreen platform for Windows only together with FreeType, which Windows does
# without.
if(WIN32)
  set(VANTOREL_TEST_QPA_PLATFORM windows CACHE STRING "Qt platform of the window tests")
else()
  set(VANTOREL_TEST_QPA_PLATFORM offscreen CACHE STRING "Qt platform of the window tests")
endif()
find_package(GTest QUIET)
# Cross builds (mingw-w64) find no GoogleTest for their target: build it from Debian's sources
# (googletest; vcpkg: gtest).
set(VANTOREL_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for builds that have no GoogleTest package")
if(NOT GTest_FOUND AND VANTOREL_TESTS AND EXISTS ${VANTOREL_GTEST_SOURCE}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
  add_subdirectory(${VANTOREL_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
endif()
function(vantorel_add_gtest name)
  cmake_parse_arguments(T "GUI" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(T_GUI)
    target_link_libraries(${name} PRIVATE Qt6::Widgets Qt6::Test)
  else()
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_compile_definitions(${name} PRIVATE
    VANTOREL_FIXTURES="${CMAKE_SOURCE_DIR}/tests/fixtures"
    VANTOREL_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VANTOREL_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  # Wine hands QT_* variables to a Windows program only when they are named WINEQT_*.
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=${VANTOREL_TEST_QPA_PLATFORM};WINEQT_QPA_PLATFORM=${VANTOREL_TEST_QPA_PLATFORM};LC_ALL=C.UTF-8"
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    TIMEOUT 300)
endfunction()
