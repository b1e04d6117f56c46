# vyr_add_plugin_module(NAME SOURCES source... [LINK library...] [INSTALL]
#                       [EXPORTS map] [FOLDER folder] [DESTINATION folder]
#                       [PRODUCT name DESCRIPTION text])
#
# A plug-in module as a host loads it: NAME.so or NAME.dll (no "lib" prefix)
# in the top of the build tree, exporting the two entry points and nothing
# else. The module's sources define the entry points once with
# VYR_DEFINE_PLUGIN_EXPORTS (plugin/PluginExports.h) and may use
# VYR_MODULE_VERSION_MAJOR and VYR_MODULE_VERSION_MINOR, the version of
# project(). INSTALL puts it into VYR_INSTALL_PLUGIN_DIR under the prefix.
#
# A module for another plug-in interface (the frei0r one) names its own
# version script of exports (EXPORTS), a folder of the build tree to go into
# (FOLDER, so that a host's search path can point at it) and its install
# folder (DESTINATION).
#
# PRODUCT and DESCRIPTION give a Windows DLL its version resource (product
# name, description and the project's version), which Explorer shows.

include_guard(GLOBAL)

function(vyr_add_plugin_module name)
  cmake_parse_arguments(ARG "INSTALL" "EXPORTS;FOLDER;DESTINATION;PRODUCT;DESCRIPTION" "SOURCES;LINK" ${ARGN})
  if(NOT ARG_EXPORTS)
    set(ARG_EXPORTS "${PROJECT_SOURCE_DIR}/plugin/exports.map")
  endif()
  if(NOT ARG_DESTINATION)
    set(ARG_DESTINATION ${VYR_INSTALL_PLUGIN_DIR})
  endif()
  set(folder "${PROJECT_BINARY_DIR}")
  if(ARG_FOLDER)
    set(folder "${PROJECT_BINARY_DIR}/${ARG_FOLDER}")
  endif()
  if(NOT ARG_SOURCES OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vyr_add_plugin_module(${name} SOURCES source... [LINK library...])")
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  if(WIN32 AND ARG_PRODUCT)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc @ONLY)
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${name}.rc)
  endif()
  target_link_libraries(${name} PRIVATE vyr_plugin ${ARG_LINK})
  target_compile_definitions(${name} PRIVATE
    VYR_MODULE_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    VYR_MODULE_VERSION_MINOR=${PROJECT_VERSION_MINOR})
  set_target_properties(${name} PROPERTIES
    PREFIX ""
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY "${folder}")
  if(NOT WIN32)
    # Keep GLEW's and the C++ runtime's symbols out of the export table, and
    # refuse undefined symbols at link time rather than at a host's dlopen.
    set(exports "${ARG_EXPORTS}")
    target_link_options(${name} PRIVATE
      -Wl,--exclude-libs,ALL
      -Wl,--version-script=${exports}
      -Wl,--no-undefined)
    set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${exports})
  else()
    # A host loads the DLL on its own: it must need no MinGW runtime DLL beside
    # it, only Windows' own. The two entry points are marked dllexport; nothing
    # else may be exported automatically.
    target_link_options(${name} PRIVATE
      -static -static-libgcc -static-libstdc++
      -Wl,--exclude-all-symbols)
  endif()
  if(ARG_INSTALL)
    install(TARGETS ${name} LIBRARY DESTINATION ${ARG_DESTINATION} RUNTIME DESTINATION ${ARG_DESTINATION})
  endif()
endfunction()
