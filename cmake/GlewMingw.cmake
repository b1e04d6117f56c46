# GLEW for the Windows build: the distribution's "glew" source package,
# compiled here with the Windows toolchain as a static library. The DLL then
# carries its own entry-point loader and needs no glew32.dll beside it.
#
# VYR_GLEW_SOURCE_DIR names an unpacked GLEW source (src/glew.c,
# include/GL/glew.h); left empty, scripts/build-glew-mingw.sh fetches the
# source package into the build folder at configure time.

set(VYR_GLEW_SOURCE_DIR "" CACHE PATH
    "Unpacked GLEW source for the Windows build (fetched when empty)")

if(NOT EXISTS "${VYR_GLEW_SOURCE_DIR}/src/glew.c")
  message(STATUS "Fetching the GLEW source package for the Windows build")
  execute_process(
    COMMAND bash "${CMAKE_CURRENT_LIST_DIR}/../scripts/build-glew-mingw.sh"
            "${CMAKE_BINARY_DIR}/glew-source"
    OUTPUT_VARIABLE fetched
    RESULT_VARIABLE fetch_result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "Could not get the GLEW source (scripts/build-glew-mingw.sh failed)")
  endif()
  # The script's last line is the source folder.
  string(REGEX REPLACE "^.*\n" "" fetched "${fetched}")
  if(NOT EXISTS "${fetched}/src/glew.c")
    message(FATAL_ERROR "scripts/build-glew-mingw.sh named '${fetched}', which holds no src/glew.c")
  endif()
  set(VYR_GLEW_SOURCE_DIR "${fetched}" CACHE PATH
      "Unpacked GLEW source for the Windows build (fetched when empty)" FORCE)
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
