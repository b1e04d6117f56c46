# GLEW for the Windows build: the distribution's "glew" source package,
# compiled here with the Windows toolchain as a static library. The DLL then
# carries its own entry-point loader and needs no glew32.dll beside it.
#
# Configuring changes nothing on the machine: the source is unpacked
# beforehand by scripts/build-glew-mingw.sh (scripts/test-windows.sh runs it
# with the other packages of the Windows build) into build-windows/glew-source,
# where it is found; VYR_GLEW_SOURCE_DIR names another unpacked source
# (src/glew.c, include/GL/glew.h).

set(VYR_GLEW_SOURCE_DIR "" CACHE PATH "Unpacked GLEW source for the Windows build")

if(NOT EXISTS "${VYR_GLEW_SOURCE_DIR}/src/glew.c")
  file(GLOB unpacked LIST_DIRECTORIES true "${CMAKE_BINARY_DIR}/glew-source/glew-*")
  foreach(dir IN LISTS unpacked)
    if(EXISTS "${dir}/src/glew.c" AND EXISTS "${dir}/include/GL/glew.h")
      set(VYR_GLEW_SOURCE_DIR "${dir}" CACHE PATH "Unpacked GLEW source for the Windows build"
          FORCE)
      break()
    endif()
  endforeach()
endif()
if(NOT EXISTS "${VYR_GLEW_SOURCE_DIR}/src/glew.c")
  message(FATAL_ERROR
    "No GLEW source for the Windows build. Unpack Debian's glew source package with\n"
    "  bash scripts/build-glew-mingw.sh ${CMAKE_BINARY_DIR}/glew-source\n"
    "(scripts/test-windows.sh does this) or configure with -DVYR_GLEW_SOURCE_DIR=PATH.")
endif()
message(STATUS "GLEW source for Windows: ${VYR_GLEW_SOURCE_DIR}")

add_library(vyr_glew STATIC "${VYR_GLEW_SOURCE_DIR}/src/glew.c")
target_include_directories(vyr_glew SYSTEM PUBLIC "${VYR_GLEW_SOURCE_DIR}/include")
# GLEW_STATIC: no dllimport on GLEW's declarations. GLEW_NO_GLU: glew.h would
# otherwise include GL/glu.h, and a use of it would pull in glu32.dll.
target_compile_definitions(vyr_glew PUBLIC GLEW_STATIC GLEW_NO_GLU)
# Third-party code: the project's warning flags (and -Werror), which the
# target took from the folder, are not for it.
set_property(TARGET vyr_glew PROPERTY COMPILE_OPTIONS -w)
target_link_libraries(vyr_glew PUBLIC opengl32)
add_library(vyr::glew ALIAS vyr_glew)

add_library(vyr_gl INTERFACE)
target_link_libraries(vyr_gl INTERFACE opengl32)
add_library(vyr::gl ALIAS vyr_gl)
