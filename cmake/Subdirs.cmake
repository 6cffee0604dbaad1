# Adds every listed subdirectory that has a CMakeLists.txt, so a layer can be laid down
# before all its siblings exist.
function(tevo_add_existing)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()
