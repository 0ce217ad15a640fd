# Compiler settings shared by every target of the project.

add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
if(VELTRANO_WERROR)
  add_compile_options(-Werror)
endif()

if(VELTRANO_SANITIZE)
  add_compile_options(-fsanitize=${VELTRANO_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  # The sanitizers' instrumentation makes GCC's flow analysis report
  # uninitialised values inside the standard library (std::regex's states)
  # that the normal build proves initialised; it stays a warning there.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-error=maybe-uninitialized)
  endif()
  add_link_options(-fsanitize=${VELTRANO_SANITIZE})
endif()

if(VELTRANO_FUZZ AND NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "VELTRANO_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
endif()

include_directories(${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)

# The tests compare the window's texts with the originals: they run under a
# locale that asks for no translation, whatever the developer's own is.
set(kVeltranoTestLocale "LANGUAGE=;LC_ALL=;LC_MESSAGES=;LANG=C.UTF-8")

# veltrano_add_gtest(NAME SOURCES ... LIBS ... [ENV k=v ...] [LABELS ...])
# One test executable whose cases CTest lists one by one.
function(veltrano_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  set(labels)
  if(ARG_LABELS)
    set(labels LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${kVeltranoTestLocale};${ARG_ENV}" ${labels})
endfunction()
