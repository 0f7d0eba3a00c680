# Unity builds: the sources of one area (the first folder below the target's
# base: models/, services/, shop/, crm/, ...) are compiled together, sixteen
# at a time. Most of the build time goes into generating the same JSON and Qt
# template code in every compilation, and each compilation first loads a
# precompiled header of some 300 MB (about 2 CPU-seconds); compiled together,
# each piece is generated and loaded once. Grouping by folder, eight at a
# time, made 107 compilations of the program and its library, and
# compilations of one or two small files were a fifth of the build; by area
# it makes 40, and the build takes a sixth less CPU time. Within an area the
# files are taken in path order, so a new file reshuffles only its own
# area's groups.
#
# Names file-local to a .cpp (anonymous namespaces) meet the other files of
# its group: they must differ from those of the other files of its area.
option(TEVO_UNITY "Compile the sources of each area together" ON)
set(TEVO_UNITY_GROUP_SIZE 16 CACHE STRING "Most sources compiled together")
set(TEVO_UNITY_DEPTH 1 CACHE STRING "Sources are grouped by this many levels of their folder")

function(tevo_unity target base)
  if(NOT TEVO_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(SORT sources)
  foreach(source ${sources})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${base} OUTPUT_VARIABLE relative)
    cmake_path(GET relative PARENT_PATH folder)
    # Its area: the first TEVO_UNITY_DEPTH levels of its folder.
    string(REPLACE "/" ";" levels "${folder}")
    list(LENGTH levels depth)
    if(depth GREATER TEVO_UNITY_DEPTH)
      list(SUBLIST levels 0 ${TEVO_UNITY_DEPTH} levels)
    endif()
    list(JOIN levels "/" area)
    string(MAKE_C_IDENTIFIER "f_${area}" area_id)
    if(NOT DEFINED _count_${area_id})
      set(_count_${area_id} 0)
    endif()
    math(EXPR chunk "${_count_${area_id}} / ${TEVO_UNITY_GROUP_SIZE}")
    math(EXPR _count_${area_id} "${_count_${area_id}} + 1")
    set_property(SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP "${area_id}_${chunk}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC takes the .cpp files included by a group's file for headers, and
  # warns of their anonymous-namespace types (test fixtures) as it would in a
  # header shared between files.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
