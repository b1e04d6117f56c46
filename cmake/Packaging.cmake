# The packages users install, made with CPack (`cmake --build <dir> --target
# package`, or `cpack` in the build tree):
#   Windows: VyrLumiweave-<version>-win64.zip, a folder with the DLL, a plain
#            README for VJs and the licence texts of what the DLL links in.
#   Linux:   vyr-lumiweave_<version>_<arch>.deb with the FFGL plug-in, the
#            frei0r module where FFmpeg, MLT and GStreamer look, Kdenlive's
#            descriptor and vyr-render with its man page; the dependencies are
#            read from the built binaries by dpkg-shlibdeps.
include_guard(GLOBAL)

set(CPACK_PACKAGE_NAME "VyrLumiweave")
set(CPACK_PACKAGE_VENDOR "${VYR_VENDOR}")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Real-time star-map video effect for VJ hosts and video tools")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Vyr Lumiweave finds the bright, moving or person-shaped parts of a keyed\n"
    "performer, tracks them and draws a star map of twinkling points, dashed\n"
    "links and marker boxes over the darkened picture, which rides the\n"
    "performer's body. Optional layers add 3D relief and debris that breaks off\n"
    "where the performer moves fast. An FFGL 2 plug-in for VJ hosts, a frei0r\n"
    "filter for FFmpeg, MLT (Kdenlive) and GStreamer, and vyr-render, which\n"
    "renders a clip through the effect.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME "VyrLumiweave-${PROJECT_VERSION}-win64")

  # The README lists the parameters as the Linux build's `vyr-render
  # --list-params` prints them; a test there keeps the list in step.
  file(READ ${PROJECT_SOURCE_DIR}/packaging/parameters.txt VYR_PARAMETER_LIST)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt.in
                 ${PROJECT_BINARY_DIR}/package/README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/package/README.txt DESTINATION .)

  # Built into the DLL: GLEW (its source's own licence), and the GCC runtime
  # and the MinGW-w64 runtime code the static link brings (Debian's copyright
  # files of the cross compiler's packages, which hold their licences).
  set(licences
      "${VYR_GLEW_SOURCE_DIR}/LICENSE.txt" "GLEW.txt"
      "/usr/share/doc/gcc-mingw-w64-base/copyright" "GCC-runtime.txt"
      "/usr/share/doc/mingw-w64-common/copyright" "MinGW-w64-runtime.txt")
  while(licences)
    list(POP_FRONT licences from to)
    if(NOT EXISTS "${from}")
      message(FATAL_ERROR "The licence text ${from} is not there (is the cross compiler installed?)")
    endif()
    install(FILES "${from}" DESTINATION licences RENAME "${to}")
  endwhile()
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_PACKAGE_NAME vyr-lumiweave)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION video)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VYR_VENDOR} <${VYR_CONTACT}>")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # Without these, a machine's own umask could end up in the package.
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
      OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

  # Debian's documentation files: the copyright (with GLEW's, which is linked
  # in) and the changelog, gzipped without a time stamp.
  set(doc share/doc/${CPACK_DEBIAN_PACKAGE_NAME})
  set(package_dir ${PROJECT_BINARY_DIR}/package)
  file(READ /usr/share/doc/libglew2.2/copyright glew_copyright)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/copyright.in ${package_dir}/copyright @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/debian/changelog.in ${package_dir}/changelog @ONLY)
  find_program(VYR_GZIP gzip REQUIRED)
  find_program(VYR_HELP2MAN help2man)
  set(man ${package_dir}/vyr-render.1)
  if(VYR_HELP2MAN)
    # vyr-render's man page, made from its --help and --version.
    add_custom_command(OUTPUT ${man}.gz
      COMMAND ${VYR_HELP2MAN} --no-info --section 1 --no-discard-stderr
              --name "render a video through an FFGL 2 effect" --output ${man} $<TARGET_FILE:vyr-render>
      COMMAND ${VYR_GZIP} -9nf ${man}
      DEPENDS vyr-render
      COMMENT "vyr-render's man page")
  else()
    message(WARNING "help2man not found: the package gets no man page (scripts/install-deps.sh installs it)")
  endif()
  add_custom_command(OUTPUT ${package_dir}/changelog.gz
    COMMAND ${VYR_GZIP} -9nkf ${package_dir}/changelog
    DEPENDS ${package_dir}/changelog)
  add_custom_target(vyr_package_docs ALL DEPENDS ${package_dir}/changelog.gz $<$<BOOL:${VYR_HELP2MAN}>:${man}.gz>)
  install(FILES ${package_dir}/copyright ${package_dir}/changelog.gz DESTINATION ${doc})
  # Why GLEW is linked in and not taken from Debian's shared library, for
  # lintian: see the file.
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/debian/lintian-overrides
          DESTINATION share/lintian/overrides RENAME ${CPACK_DEBIAN_PACKAGE_NAME})
  if(VYR_HELP2MAN)
    install(FILES ${man}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

include(CPack)
