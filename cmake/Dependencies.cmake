# Libraries the build needs, all from the system's packages.

if(WIN32)
  # The Windows build compiles GLEW from the distribution's source package.
  include(${CMAKE_CURRENT_LIST_DIR}/GlewMingw.cmake)
  return()
endif()

find_package(OpenGL REQUIRED COMPONENTS OpenGL EGL)

# GLEW goes into the plug-in statically: a host may have its own GLEW loaded,
# and sharing one would tie our entry points to the host's context.
find_path(GLEW_INCLUDE_DIR GL/glew.h REQUIRED)
find_library(GLEW_STATIC_LIBRARY NAMES libGLEW.a REQUIRED)
add_library(vyr_glew INTERFACE)
target_include_directories(vyr_glew SYSTEM INTERFACE ${GLEW_INCLUDE_DIR})
target_compile_definitions(vyr_glew INTERFACE GLEW_STATIC GLEW_NO_GLU)
# The Debian libGLEW.a is built for GLX: it resolves entry points through libGL.
target_link_libraries(vyr_glew INTERFACE ${GLEW_STATIC_LIBRARY} OpenGL::GL)
add_library(vyr::glew ALIAS vyr_glew)

add_library(vyr_gl INTERFACE)
target_link_libraries(vyr_gl INTERFACE OpenGL::GL)
add_library(vyr::gl ALIAS vyr_gl)
