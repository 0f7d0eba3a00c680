# moc reads every header that a header with a Qt object includes, and the
# headers those include, to learn which classes are Qt objects. Three
# quarters of its time went into the C++ library's headers (and the other
# headers of the compiler's own include folders, the JSON library's among
# them), which declare none: AUTOMOC passes those folders, this wrapper drops
# them. moc skips a header it cannot find, and its output is the same byte
# for byte; it no longer lists those headers among a file's dependencies.
get_target_property(TEVO_QT_MOC Qt6::moc LOCATION)
set(TEVO_MOC_SKIPPED ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
list(TRANSFORM TEVO_MOC_SKIPPED PREPEND "\"-I")
list(TRANSFORM TEVO_MOC_SKIPPED APPEND "\"")
list(JOIN TEVO_MOC_SKIPPED " | " TEVO_MOC_SKIPPED)
set(TEVO_MOC ${CMAKE_BINARY_DIR}/tevo_moc.sh)
configure_file(${CMAKE_CURRENT_LIST_DIR}/moc.sh.in ${TEVO_MOC} @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Gives every target of a folder and its subfolders that runs AUTOMOC the
# wrapper (CMake 3.25 has no variable for all targets at once).
function(tevo_moc_everywhere dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(automoc ${target} AUTOMOC)
    if(automoc)
      set_target_properties(${target} PROPERTIES AUTOMOC_EXECUTABLE ${TEVO_MOC})
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir ${subdirs})
    tevo_moc_everywhere(${subdir})
  endforeach()
endfunction()
