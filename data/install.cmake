# Run last by `cmake --install`: writes the desktop entry for the prefix being
# installed to in its place (the build keeps no copy naming a prefix), then
# keeps the list of installed files in lib/pylonix/install-manifest.txt, which
# `make uninstall` reads (so it works without the build folder).
# PYLONIX_DESKTOP_TEMPLATE is set before.
set(path "${CMAKE_INSTALL_PREFIX}/bin/pylonix")
# An Exec argument with characters the desktop-entry rules reserve is quoted,
# with \ " ` $ escaped (doubled backslash: the file's own escaping comes first).
if(path MATCHES "[^-A-Za-z0-9_./+]")
  foreach(special "\\" "\"" "`" "$")
    string(REPLACE "${special}" "\\\\${special}" path "${path}")
  endforeach()
  set(path "\"${path}\"")
endif()
string(REPLACE "%" "%%" PYLONIX_DESKTOP_EXEC "${path}")
set(entry "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/share/applications/pylonix.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${PYLONIX_DESKTOP_TEMPLATE}" "${entry}" @ONLY NO_SOURCE_PERMISSIONS)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")

set(manifest "${CMAKE_INSTALL_PREFIX}/lib/pylonix/install-manifest.txt")
set(files ${CMAKE_INSTALL_MANIFEST_FILES} "${manifest}")
list(REMOVE_DUPLICATES files)
string(REPLACE ";" "\n" text "${files}")
file(WRITE "${manifest}" "${text}\n")
message(STATUS "Installed: ${manifest}")
