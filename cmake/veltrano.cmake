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

# The layers. Headers are included by their path in the tree
# ("playback/player.h"), yet no target has the tree on its include path:
# each unit of cmake/layers.cmake gets a folder of its own under
# build/layers/ holding links to its headers under those same paths, and a
# target sees only the folders of the units it builds and links.

# veltrano_layer(<unit> [PRIVATE] [TARGET <target>] PATHS <path>... [USES <unit>...])
# Declares a unit; cmake/layers.cmake holds them all. A PRIVATE unit keeps
# its headers to its own target.
function(veltrano_layer unit)
  cmake_parse_arguments(ARG "PRIVATE" "TARGET" "PATHS;USES" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY VELTRANO_LAYERS ${unit})
  set_property(GLOBAL PROPERTY VELTRANO_LAYER_TARGET_${unit} "${ARG_TARGET}")
  set_property(GLOBAL PROPERTY VELTRANO_LAYER_PATHS_${unit} "${ARG_PATHS}")
  set_property(GLOBAL PROPERTY VELTRANO_LAYER_USES_${unit} "${ARG_USES}")
  set_property(GLOBAL PROPERTY VELTRANO_LAYER_PRIVATE_${unit} ${ARG_PRIVATE})
endfunction()

# veltrano_layer_root(<unit> <out>): the folder with the links to the unit's
# headers, made on the first call of each configure. A folder path is one
# link (new headers in it show at once); a pattern links the headers it
# matches that no other unit names by their own path.
function(veltrano_layer_root unit out)
  set(root ${CMAKE_BINARY_DIR}/layers/${unit})
  set(${out} ${root} PARENT_SCOPE)
  get_property(made GLOBAL PROPERTY VELTRANO_LAYER_MADE_${unit} SET)
  if(made)
    return()
  endif()
  set_property(GLOBAL PROPERTY VELTRANO_LAYER_MADE_${unit} TRUE)
  get_property(units GLOBAL PROPERTY VELTRANO_LAYERS)
  set(named)
  foreach(other ${units})
    get_property(paths GLOBAL PROPERTY VELTRANO_LAYER_PATHS_${other})
    list(FILTER paths EXCLUDE REGEX "[*]")
    list(APPEND named ${paths})
  endforeach()
  get_property(paths GLOBAL PROPERTY VELTRANO_LAYER_PATHS_${unit})
  set(links)
  foreach(path ${paths})
    if(path MATCHES "[*]")
      file(GLOB files CONFIGURE_DEPENDS RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${path})
      list(FILTER files INCLUDE REGEX "[.]h$")
      if(named)
        list(REMOVE_ITEM files ${named})
      endif()
      list(APPEND links ${files})
    elseif(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${path} OR path MATCHES "[.]h$")
      list(APPEND links ${path})
    endif()
  endforeach()
  # Removing the folder removes the links, never what they point to.
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(link ${links})
    get_filename_component(parent ${root}/${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${link} ${root}/${link} SYMBOLIC)
  endforeach()
endfunction()

# Gives <target> the headers of the units it builds and links the targets of
# the units they use, publicly: what a unit may include is what its users
# may include too. With HEADERS_ONLY it gets their headers and links none.
function(veltrano_layer_target target)
  get_property(units GLOBAL PROPERTY VELTRANO_LAYERS)
  set(own)
  foreach(unit ${units})
    get_property(unit_target GLOBAL PROPERTY VELTRANO_LAYER_TARGET_${unit})
    if(unit_target STREQUAL target)
      list(APPEND own ${unit})
    endif()
  endforeach()
  if(NOT own)
    message(FATAL_ERROR "${target} builds no unit of cmake/layers.cmake")
  endif()
  set(links)
  foreach(unit ${own})
    veltrano_layer_root(${unit} root)
    get_property(private GLOBAL PROPERTY VELTRANO_LAYER_PRIVATE_${unit})
    if(private)
      target_include_directories(${target} PRIVATE ${root})
    else()
      target_include_directories(${target} PUBLIC ${root})
    endif()
    get_property(uses GLOBAL PROPERTY VELTRANO_LAYER_USES_${unit})
    foreach(used ${uses})
      get_property(used_target GLOBAL PROPERTY VELTRANO_LAYER_TARGET_${used})
      if(used_target AND NOT used_target STREQUAL target)
        list(APPEND links ${used_target})
      endif()
    endforeach()
  endforeach()
  if(NOT links)
    return()
  endif()
  list(REMOVE_DUPLICATES links)
  if(ARGV1 STREQUAL "HEADERS_ONLY")
    foreach(link ${links})
      target_include_directories(${target} PUBLIC $<TARGET_PROPERTY:${link},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
  else()
    target_link_libraries(${target} PUBLIC ${links})
  endif()
endfunction()

# veltrano_add_library(<target> <source>...): a static library of the layers.
function(veltrano_add_library target)
  add_library(${target} STATIC ${ARGN})
  veltrano_layer_target(${target})
endfunction()

# veltrano_add_module(<target> <source>...): a shared module of the layers,
# loaded at run time, with one entry point exported and everything else
# hidden. <target> is its objects, which tests may link to reach the code
# itself; <target>_module is the module made of them. It sees the headers of
# the units it uses and links none of their libraries: a static copy inside
# it would be a second copy of their state, so what it takes of them must be
# in their headers, and an undefined symbol fails the link, not the load.
function(veltrano_add_module target)
  add_library(${target} OBJECT ${ARGN})
  veltrano_layer_target(${target} HEADERS_ONLY)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON
                        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  add_library(${target}_module SHARED)
  target_link_libraries(${target}_module PRIVATE ${target})
  set_target_properties(${target}_module PROPERTIES OUTPUT_NAME ${target})
  # The sanitizers' runtimes are the program's, not the module's.
  if(NOT VELTRANO_SANITIZE AND NOT VELTRANO_FUZZ)
    target_link_options(${target}_module PRIVATE LINKER:--no-undefined)
  endif()
endfunction()

# veltrano_add_executable(<target> <source>...): a program of the layers.
function(veltrano_add_executable target)
  add_executable(${target} ${ARGN})
  veltrano_layer_target(${target})
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)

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
  # A sound server plays in real time: on two cores its tests run alone, so
  # that no build or other test takes the time its quanta need.
  if("sound-server" IN_LIST ARG_LABELS)
    list(APPEND labels RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${kVeltranoTestLocale};${ARG_ENV}" ${labels})
endfunction()
