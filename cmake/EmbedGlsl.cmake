# Compiles a GLSL file into the program as a C++ string constant.
#
#   vyr_embed_glsl(TARGET vyr_fx NAME kSafeMathGLSL FILE glsl/safe_math.glsl
#                  [NAMESPACE vyrfx])
#
# defines `const char* const NAME` (in NAMESPACE, if given) with the file's exact
# text and adds it to TARGET; declare it `extern` where it is used. The text is
# regenerated at build time whenever the .glsl file changes. Shader texts are
# never read from disk at run time: a host's working directory is unknown.
#
# The text is kept byte for byte (comments and blank lines included), so a line
# number in a driver's compile log maps back to a line of the .glsl file by a
# fixed offset.
#
# The same file runs in script mode (cmake -P) to do the generation itself.

include_guard(GLOBAL)

function(vyr_embed_glsl)
  cmake_parse_arguments(ARG "" "TARGET;NAME;FILE;NAMESPACE" "" ${ARGN})
  if(NOT ARG_TARGET OR NOT ARG_NAME OR NOT ARG_FILE)
    message(FATAL_ERROR "vyr_embed_glsl: TARGET, NAME and FILE are required")
  endif()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "vyr_embed_glsl: unexpected arguments: ${ARG_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT ARG_NAME MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "vyr_embed_glsl: NAME '${ARG_NAME}' is not a C++ identifier")
  endif()

  get_filename_component(input "${ARG_FILE}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(NOT EXISTS "${input}")
    message(FATAL_ERROR "vyr_embed_glsl: no file ${input}")
  endif()
  file(RELATIVE_PATH shown "${PROJECT_SOURCE_DIR}" "${input}")
  set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded_glsl/${ARG_NAME}.cpp")
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
  # GLSL has no string literals and no double-quote character, so this can
  # only clash with a comment; the generator refuses such a file.
  set(delimiter "vyr_glsl_")

  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}"
            "-DVYR_GLSL_INPUT=${input}"
            "-DVYR_GLSL_OUTPUT=${output}"
            "-DVYR_GLSL_NAME=${ARG_NAME}"
            "-DVYR_GLSL_NAMESPACE=${ARG_NAMESPACE}"
            "-DVYR_GLSL_SHOWN=${shown}"
            "-DVYR_GLSL_DELIMITER=${delimiter}"
            -P "${script}"
    DEPENDS "${input}" "${script}"
    COMMENT "Embedding ${shown} as ${ARG_NAME}"
    VERBATIM)
  # The command's rule belongs to this directory, while TARGET may have been
  # made in another one; a small target here makes sure it runs first.
  add_custom_target(vyr_glsl_${ARG_NAME} DEPENDS "${output}")
  add_dependencies(${ARG_TARGET} vyr_glsl_${ARG_NAME})
  target_sources(${ARG_TARGET} PRIVATE "${output}")
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED VYR_GLSL_INPUT)
  file(READ "${VYR_GLSL_INPUT}" text)
  set(close ")${VYR_GLSL_DELIMITER}\"")
  string(FIND "${text}" "${close}" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${VYR_GLSL_SHOWN} contains '${close}', which would end the string early")
  endif()
  # GLSL 4.10 accepts only ASCII, comments included; some drivers reject the
  # whole program for one stray byte, so catch it here rather than in a host.
  string(REGEX MATCH "[^\t\n\r -~]" stray "${text}")
  if(NOT stray STREQUAL "")
    message(FATAL_ERROR "${VYR_GLSL_SHOWN} contains a byte outside printable ASCII")
  endif()

  set(open "")
  set(end "")
  if(VYR_GLSL_NAMESPACE)
    set(open "namespace ${VYR_GLSL_NAMESPACE} {\n")
    set(end "}  // namespace ${VYR_GLSL_NAMESPACE}\n")
  endif()
  file(WRITE "${VYR_GLSL_OUTPUT}"
    "// Generated from ${VYR_GLSL_SHOWN}; edit that file, not this one.\n"
    "${open}"
    "extern const char* const ${VYR_GLSL_NAME};\n"
    "const char* const ${VYR_GLSL_NAME} = R\"${VYR_GLSL_DELIMITER}("
    "${text}"
    ")${VYR_GLSL_DELIMITER}\";\n"
    "${end}")
endif()
