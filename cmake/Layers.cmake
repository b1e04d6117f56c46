# The layers of the code, kept by the build.
#
# Every folder is one library, and code includes a header by its folder:
# "plugin/Effect.h". vyr_expose_headers gives a library an include root of its
# own in the build tree that holds a link to its folder (or to the few headers
# named with FILES) and nothing else; everything that links the library gets
# that root too. So a source file sees the headers of its own library and of
# the libraries it links, and an include against the arrows, say passes/
# including blob/, stops the build with "No such file or directory".
#
#   vyr_expose_headers(vyr_plugin FOLDER plugin)
#   vyr_expose_headers(vyr_abi FOLDER plugin FILES HostAbi.h)

include_guard(GLOBAL)

function(vyr_expose_headers target)
  cmake_parse_arguments(ARG "" "FOLDER" "FILES" ${ARGN})
  if(NOT ARG_FOLDER OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vyr_expose_headers(${target} FOLDER folder [FILES header...])")
  endif()
  set(root "${PROJECT_BINARY_DIR}/include/${target}")
  set(source "${PROJECT_SOURCE_DIR}/${ARG_FOLDER}")
  if(ARG_FILES)
    file(MAKE_DIRECTORY "${root}/${ARG_FOLDER}")
    foreach(header IN LISTS ARG_FILES)
      file(CREATE_LINK "${source}/${header}" "${root}/${ARG_FOLDER}/${header}" SYMBOLIC)
    endforeach()
  else()
    cmake_path(GET ARG_FOLDER PARENT_PATH parent)
    file(MAKE_DIRECTORY "${root}/${parent}")
    file(CREATE_LINK "${source}" "${root}/${ARG_FOLDER}" SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "$<BUILD_INTERFACE:${root}>")
  else()
    target_include_directories(${target} PUBLIC "$<BUILD_INTERFACE:${root}>")
  endif()
endfunction()
