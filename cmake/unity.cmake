# Unity builds: the sources of one folder are compiled together, a few at a
# time. Most of the build time goes into generating the same JSON and Qt
# template code in every file; compiled together, each piece is generated
# once. Grouping by folder keeps a new file from reshuffling other folders'
# groups.
#
# Names file-local to a .cpp (anonymous namespaces) meet the other files of
# its group: they must differ from those of the files beside it.
option(TEVO_UNITY "Compile the sources of each folder together" ON)
set(TEVO_UNITY_GROUP_SIZE 8 CACHE STRING "Most sources compiled together")

function(tevo_unity target base)
  if(NOT TEVO_UNITY)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(SORT sources)
  set(count_of_folder "")
  foreach(source ${sources})
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
    cmake_path(RELATIVE_PATH path BASE_DIRECTORY ${base} OUTPUT_VARIABLE relative)
    cmake_path(GET relative PARENT_PATH folder)
    string(MAKE_C_IDENTIFIER "f_${folder}" folder_id)
    if(NOT DEFINED _count_${folder_id})
      set(_count_${folder_id} 0)
    endif()
    math(EXPR chunk "${_count_${folder_id}} / ${TEVO_UNITY_GROUP_SIZE}")
    math(EXPR _count_${folder_id} "${_count_${folder_id}} + 1")
    set_property(SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP "${folder_id}_${chunk}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC takes the .cpp files included by a group's file for headers, and
  # warns of their anonymous-namespace types (test fixtures) as it would in a
  # header shared between files.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()
