# Where `cmake --install` puts the programs. Parlex is installed as the bundle Parlex.app, and the extension service
# application goes directly inside it ("Parlex.app/Quillon Extension.app"), the folder Parlex's main bundle URL names;
# the real application ships with its own product, so the stand-in is installed only as the component
# StandInExtension. Helper is a bare tool beside the bundle. The systemd user units start Parlex on demand.

include(GNUInstallDirs)

set(QUILLON_INSTALL_DIR "${CMAKE_INSTALL_LIBEXECDIR}/quillon" CACHE STRING
  "Folder of Parlex.app and helper, relative to the install prefix")
set(QUILLON_INSTALL_SYSTEMD_USER_UNIT_DIR "lib/systemd/user" CACHE STRING
  "Folder of the systemd user units, relative to the install prefix (or absolute)")
set(QUILLON_BUNDLE_IDENTIFIER_BASE "dev.brennick.QuillonForXcode" CACHE STRING
  "The BUNDLE_IDENTIFIER_BASE of the extension service application that Parlex will find; names Parlex's socket")

set(QUILLON_PARLEX_BUNDLE_DIR "${QUILLON_INSTALL_DIR}/Parlex.app")
set(QUILLON_EXTENSION_BUNDLE_DIR "${QUILLON_PARLEX_BUNDLE_DIR}/Quillon Extension.app")

# quillon_install_systemd_user_units(COMPONENT <component>): the socket and service units of packaging/systemd, made
# at install time so that the service's ExecStart names the prefix actually installed into (`--prefix` included).
function(quillon_install_systemd_user_units)
  cmake_parse_arguments(ARG "" "COMPONENT" "" ${ARGN})
  set(templates "${CMAKE_SOURCE_DIR}/packaging/systemd")
  set(staging "${CMAKE_BINARY_DIR}/packaging/systemd")
  install(CODE "
    set(QUILLON_PARLEX_EXECUTABLE \"\${CMAKE_INSTALL_PREFIX}/${QUILLON_PARLEX_BUNDLE_DIR}/Contents/MacOS/parlex\")
    set(QUILLON_PARLEX_SERVICE_NAME \"${QUILLON_BUNDLE_IDENTIFIER_BASE}.Parlex\")
    set(unit_dir \"${QUILLON_INSTALL_SYSTEMD_USER_UNIT_DIR}\")
    if(NOT IS_ABSOLUTE \"\${unit_dir}\")
      set(unit_dir \"\${CMAKE_INSTALL_PREFIX}/\${unit_dir}\")
    endif()
    # One staging folder per destination: installs into different prefixes may run at the same time.
    string(MD5 destination \"\$ENV{DESTDIR}\${unit_dir}|\${QUILLON_PARLEX_EXECUTABLE}\")
    foreach(unit quillon-parlex.socket quillon-parlex.service)
      configure_file(\"${templates}/\${unit}.in\" \"${staging}/\${destination}/\${unit}\" @ONLY)
      file(INSTALL DESTINATION \"\${unit_dir}\" TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
        FILES \"${staging}/\${destination}/\${unit}\")
    endforeach()
    file(REMOVE_RECURSE \"${staging}/\${destination}\")
  " COMPONENT ${ARG_COMPONENT})
endfunction()
