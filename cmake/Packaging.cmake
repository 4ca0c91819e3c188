# Install components, and the Debian packages made of them, one package per component:
#
#   runtime    libsensordll<so>        the versioned shared object
#   dev        libsensordll-dev        headers, development link, CMake package, pkg-config file
#   doc        libsensordll-doc        the API reference
#   sim        libsensordll-sim<so>    the stand-in platform's shared objects, for hosts on a PC
#   sim_dev    libsensordll-sim-dev    their headers, development links, CMake targets and pkg-config file
#   onvif      libsensordll-onvif<so>  the ONVIF endpoint's versioned shared object
#   onvif_dev  libsensordll-onvif-dev  its headers, development link, CMake targets and pkg-config file
#
# debhelper makes the packages from the installed components (cmake/debian/), as a
# distribution would: it computes the dependencies, strips the shared objects into
# -dbgsym packages, and writes the symbols and shlibs files and the ldconfig trigger.
# `cmake --build <build> --target package` writes them to <build>/packages/.

install(EXPORT sensordllSimTargets NAMESPACE sensordll:: DESTINATION ${SENSOR_CMAKE_DIR} COMPONENT sim_dev)
configure_file(${PROJECT_SOURCE_DIR}/cmake/sensordll-sim.pc.in ${PROJECT_BINARY_DIR}/sensordll-sim.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sensordll-sim.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT sim_dev)

# Packages are the top-level project's: a parent that installs this one packages it itself.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(SENSOR_PACKAGE_MAINTAINER "sensordll developers <sensordll@example.org>" CACHE STRING
  "Maintainer of the Debian packages, as 'name <address>'")

find_program(SENSOR_DPKG_BUILDPACKAGE dpkg-buildpackage)
find_program(SENSOR_DPKG_ARCHITECTURE dpkg-architecture)
find_program(SENSOR_DH dh)
if(NOT SENSOR_DPKG_BUILDPACKAGE OR NOT SENSOR_DPKG_ARCHITECTURE OR NOT SENSOR_DH)
  message(STATUS "dpkg-dev or debhelper not found: no Debian packages (target package)")
  return()
endif()
if(NOT SENSOR_BUILD_DOCS)
  message(STATUS "SENSOR_BUILD_DOCS is off: no Debian packages (their -doc package is the API reference)")
  return()
endif()
execute_process(COMMAND ${SENSOR_DPKG_ARCHITECTURE} -t ${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
  OUTPUT_VARIABLE SENSOR_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE arch_result)
if(NOT arch_result EQUAL 0 OR SENSOR_DEB_ARCH STREQUAL "")
  message(STATUS "No Debian architecture for '${CMAKE_LIBRARY_ARCHITECTURE}': no Debian packages")
  return()
endif()

# The Debian files of this build, in <build>/debian/.
set(SENSOR_DEB_DIR ${PROJECT_BINARY_DIR}/debian)
include(${PROJECT_SOURCE_DIR}/cmake/DebianChangelog.cmake)
sensor_debian_changelog(${PROJECT_SOURCE_DIR}/CHANGELOG.md ${SENSOR_DEB_DIR}/changelog sensordll
  "${SENSOR_PACKAGE_MAINTAINER}" SENSOR_PACKAGE_VERSION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/LICENSE)

# debian/copyright in the machine-readable format, from LICENSE: its copyright line and
# the permission text after it.
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
set(SENSOR_COPYRIGHT "")
set(SENSOR_LICENSE_TEXT "")
foreach(line IN LISTS license_lines)
  if(SENSOR_COPYRIGHT STREQUAL "")
    if(line MATCHES "^Copyright \\(c\\) (.*)$")
      set(SENSOR_COPYRIGHT "${CMAKE_MATCH_1}")
    endif()
  elseif(line STREQUAL "")
    string(APPEND SENSOR_LICENSE_TEXT " .\n")
  else()
    string(APPEND SENSOR_LICENSE_TEXT " ${line}\n")
  endif()
endforeach()
if(SENSOR_COPYRIGHT STREQUAL "")
  message(FATAL_ERROR "LICENSE has no 'Copyright (c) ...' line")
endif()
string(REGEX REPLACE "^ \\.\n" "" SENSOR_LICENSE_TEXT "${SENSOR_LICENSE_TEXT}")
string(STRIP "${SENSOR_LICENSE_TEXT}" SENSOR_LICENSE_TEXT)
string(PREPEND SENSOR_LICENSE_TEXT " ")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/copyright.in ${SENSOR_DEB_DIR}/copyright @ONLY)

# Each package is installed from its component.
set(SENSOR_DEB_COMPONENTS
  runtime ${SENSOR_RUNTIME_PACKAGE}
  dev ${SENSOR_DEV_PACKAGE}
  doc ${SENSOR_DOC_PACKAGE}
  sim ${SENSOR_SIM_PACKAGE}
  sim_dev ${SENSOR_SIM_DEV_PACKAGE}
  onvif ${SENSOR_ONVIF_PACKAGE}
  onvif_dev ${SENSOR_ONVIF_DEV_PACKAGE})
set(SENSOR_DEB_INSTALL_COMMANDS "")
while(SENSOR_DEB_COMPONENTS)
  list(POP_FRONT SENSOR_DEB_COMPONENTS component package)
  string(APPEND SENSOR_DEB_INSTALL_COMMANDS
    "\t\"${CMAKE_COMMAND}\" --install \"${PROJECT_BINARY_DIR}\" --component ${component} --prefix \"$(CURDIR)/debian/${package}/usr\"\n")
endwhile()
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/control.in ${SENSOR_DEB_DIR}/control @ONLY)
# Symbols files: the library's export list (the ONVIF library's visibility attributes)
# decides what is exported, and dpkg-gensymbols lists every exported symbol at this
# version. A consumer built against these packages then depends on at least this version. Those of packages named after an earlier major
# version go, so that a build directory configured before the bump packages none of them.
file(GLOB stale_symbols ${SENSOR_DEB_DIR}/*.symbols)
list(REMOVE_ITEM stale_symbols ${SENSOR_DEB_DIR}/${SENSOR_RUNTIME_PACKAGE}.symbols
  ${SENSOR_DEB_DIR}/${SENSOR_SIM_PACKAGE}.symbols ${SENSOR_DEB_DIR}/${SENSOR_ONVIF_PACKAGE}.symbols)
if(stale_symbols)
  file(REMOVE ${stale_symbols})
endif()
file(CONFIGURE OUTPUT ${SENSOR_DEB_DIR}/${SENSOR_RUNTIME_PACKAGE}.symbols @ONLY CONTENT
"libsensordll.so.@SENSOR_SOVERSION@ @SENSOR_RUNTIME_PACKAGE@ #MINVER#
* Build-Depends-Package: @SENSOR_DEV_PACKAGE@
")
file(CONFIGURE OUTPUT ${SENSOR_DEB_DIR}/${SENSOR_SIM_PACKAGE}.symbols @ONLY CONTENT
"libiasim.so.@SENSOR_SOVERSION@ @SENSOR_SIM_PACKAGE@ #MINVER#
* Build-Depends-Package: @SENSOR_SIM_DEV_PACKAGE@
libkvframework.so.@SENSOR_SOVERSION@ @SENSOR_SIM_PACKAGE@ #MINVER#
* Build-Depends-Package: @SENSOR_SIM_DEV_PACKAGE@
")
file(CONFIGURE OUTPUT ${SENSOR_DEB_DIR}/${SENSOR_ONVIF_PACKAGE}.symbols @ONLY CONTENT
"libsensordll_onvif.so.@SENSOR_SOVERSION@ @SENSOR_ONVIF_PACKAGE@ #MINVER#
* Build-Depends-Package: @SENSOR_ONVIF_DEV_PACKAGE@
")
# The stand-in framework is built fortified like the rest, but its reads and copies have
# sizes the compiler cannot see or proves safe, so none becomes a checked call: the tag
# lintian gives for that is a false positive.
file(CONFIGURE OUTPUT ${SENSOR_DEB_DIR}/${SENSOR_SIM_PACKAGE}.lintian-overrides @ONLY CONTENT
"@SENSOR_SIM_PACKAGE@: hardening-no-fortify-functions [usr/lib/*/libkvframework.so.*]
")
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/rules.in ${SENSOR_DEB_DIR}/rules @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/source/format ${SENSOR_DEB_DIR}/source/format COPYONLY)

# A cross build packages its architecture; the native one the architecture-independent
# -doc package as well.
if(CMAKE_CROSSCOMPILING)
  set(SENSOR_DEB_BUILD any)
else()
  set(SENSOR_DEB_BUILD binary)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/DebianPackages.cmake.in ${PROJECT_BINARY_DIR}/DebianPackages.cmake @ONLY)
# A build directory that CPack packaged before keeps CPack's files, which reserve the name.
file(REMOVE ${PROJECT_BINARY_DIR}/CPackConfig.cmake ${PROJECT_BINARY_DIR}/CPackSourceConfig.cmake)
add_custom_target(package
  COMMAND ${CMAKE_COMMAND} -P ${PROJECT_BINARY_DIR}/DebianPackages.cmake
  COMMENT "Debian packages (${SENSOR_DEB_ARCH}) in ${PROJECT_BINARY_DIR}/packages"
  VERBATIM)
add_dependencies(package sensordll kvframework iasim sensordll_onvif docs)
