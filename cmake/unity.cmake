# Unity builds: the sources of one area (the first folder below the target's
# base: models/, services/, shop/, crm/, ...) are compiled together, up to
# forty-eight at a time. Most of the build time goes into generating the same
# JSON and Qt template code in every compilation, and each compilation first
# loads a precompiled header of some 300 MB (about 2 CPU-seconds); compiled
# together, each piece is generated and loaded once. Grouping by folder, eight
# at a time, made 107 compilations of the program and its library; by area,
# sixteen at a time, 40, for a sixth less CPU time; forty-eight at a time
# makes 21 and takes a fifth less again (about 1,200 CPU-seconds instead of
# 1,530 for the program and its library), each compilation needing at most
# about 2.8 GB. An area larger than that is cut into groups of even sizes, so
# that no small remainder is compiled on its own. Within an area the files are
# taken in path order, so a new file reshuffles only its own area's groups.
#
# Names file-local to a .cpp (anonymous namespaces) meet the other files of
# its group: they must differ from those of the other files of its area.
option(TEVO_UNITY "Compile the sources of each area together" ON)
set(TEVO_UNITY_GROUP_SIZE 48 CACHE STRING "Most sources compiled together")
set(TEVO_UNITY_DEPTH 1 CACHE STRING "Sources are grouped by this many levels of their folder")

function(tevo_unity target base)
  if(NOT TEVO_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(SORT sources)
  # First the area of each source and the size of each area, then each area
  # cut into as few groups as the limit allows, of even sizes.
  set(areas)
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
    list(APPEND areas ${area_id})
    if(NOT DEFINED _size_${area_id})
      set(_size_${area_id} 0)
    endif()
    math(EXPR _size_${area_id} "${_size_${area_id}} + 1")
  endforeach()
  set(index 0)
  foreach(source ${sources})
    list(GET areas ${index} area_id)
    math(EXPR index "${index} + 1")
    if(NOT DEFINED _count_${area_id})
      set(_count_${area_id} 0)
    endif()
    set(size ${_size_${area_id}})
    math(EXPR groups "(${size} + ${TEVO_UNITY_GROUP_SIZE} - 1) / ${TEVO_UNITY_GROUP_SIZE}")
    math(EXPR chunk "${_count_${area_id}} * ${groups} / ${size}")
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
