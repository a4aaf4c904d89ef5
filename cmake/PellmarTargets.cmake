# Compiler settings shared by every target of the project.

# Texts are byte strings in the ANSI code page (GBK): Chinese literals are written in UTF-8
# and compiled to GBK bytes.
# Compiler options name the languages they apply to: the resource compiler of the Windows
# programs takes none of them.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-finput-charset=UTF-8> $<$<COMPILE_LANGUAGE:C,CXX>:-fexec-charset=GBK>)
elseif(MSVC)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:/source-charset:utf-8> $<$<COMPILE_LANGUAGE:C,CXX>:/execution-charset:.936>)
endif()
# __FILE__ (in assert and in library macros such as OPENSSL_free) names the source relative to
# the checkout: an absolute path may hold characters that GBK lacks (a checkout under "søren"),
# and the GBK execution character set then refuses to compile the file.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=>)
endif()
# clang has no execution character set other than UTF-8; the fuzz build accepts UTF-8 literals
# because the fuzz targets check robustness, not texts.

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Wall> $<$<COMPILE_LANGUAGE:C,CXX>:-Wextra>
                      $<$<COMPILE_LANGUAGE:C,CXX>:-Wno-unused-parameter>)
endif()

if(WIN32)
  # No UNICODE: the programs' texts are GBK, and every call that passes a text to the system
  # names its W function and converts the text with code page 936 (shared/Codepage.h,
  # shared/win/WindowTexts.h), so that the programs work on a machine of any code page.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601 WINVER=0x0601)
  if(MINGW)
    add_link_options(-static -static-libgcc -static-libstdc++)
  endif()
endif()

if(PELLMAR_SANITIZE)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=address,undefined>
                      $<$<COMPILE_LANGUAGE:C,CXX>:-fno-omit-frame-pointer>
                      $<$<COMPILE_LANGUAGE:C,CXX>:-fno-sanitize-recover=undefined>)
  add_link_options(-fsanitize=address,undefined)
endif()

# GoogleTest: the Debian package for native builds; its sources for the MinGW build.
macro(pellmar_find_gtest)
  if(NOT TARGET GTest::gtest_main)
    if(WIN32)
      set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
      set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
      set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
      add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
      # GoogleTest's own sources hold characters that GBK lacks (the micro sign of <chrono>).
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(gtest PRIVATE -fexec-charset=UTF-8)
        target_compile_options(gtest_main PRIVATE -fexec-charset=UTF-8)
      endif()
      if(NOT TARGET GTest::gtest_main)  # googletest 1.11 and later name them itself
        add_library(GTest::gtest ALIAS gtest)
        add_library(GTest::gtest_main ALIAS gtest_main)
      endif()
    else()
      find_package(GTest REQUIRED)
    endif()
  endif()
endmacro()

# pellmar_add_test(NAME <name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# One CTest entry per test executable; under the MinGW build CTest runs it through Wine.
function(pellmar_add_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  pellmar_find_gtest()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT 600)
endfunction()
