# Install components: runtime (the versioned shared object), dev (headers, development
# link, CMake and pkg-config files, API reference) and sim (the stand-in platform, for
# hosts on a PC; not packaged). CPack makes libsensordll<major> and libsensordll-dev.

install(EXPORT sensordllSimTargets NAMESPACE sensordll:: DESTINATION ${SENSOR_CMAKE_DIR} COMPONENT sim)
configure_file(${PROJECT_SOURCE_DIR}/cmake/sensordll-sim.pc.in ${PROJECT_BINARY_DIR}/sensordll-sim.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/sensordll-sim.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT sim)

install(FILES ${PROJECT_SOURCE_DIR}/LICENSE RENAME copyright
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SENSOR_RUNTIME_PACKAGE} COMPONENT runtime)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE RENAME copyright
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SENSOR_DEV_PACKAGE} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${SENSOR_DEV_PACKAGE} COMPONENT dev)

# Debian's name of the target architecture.
set(SENSOR_DEB_ARCH_arm-linux-gnueabihf armhf)
set(SENSOR_DEB_ARCH_x86_64-linux-gnu amd64)
set(SENSOR_DEB_ARCH_aarch64-linux-gnu arm64)
if(DEFINED SENSOR_DEB_ARCH_${CMAKE_LIBRARY_ARCHITECTURE})
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${SENSOR_DEB_ARCH_${CMAKE_LIBRARY_ARCHITECTURE}})
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sensordll)
set(CPACK_PACKAGE_VENDOR "sensordll developers")
set(CPACK_PACKAGE_CONTACT "sensordll developers <sensordll@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Image-sensor control library of a network camera")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${SENSOR_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.5), libstdc++6 (>= 12), libtinyxml2-9")
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "Image-sensor control library of a network camera
 The controller of one video channel: settings, schemes and their parameter files,
 automatic scheme selection, the UI style document, lens and exposure controls.")
set(CPACK_DEBIAN_DEV_PACKAGE_NAME ${SENSOR_DEV_PACKAGE})
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "${SENSOR_RUNTIME_PACKAGE} (= ${PROJECT_VERSION}), libtinyxml2-dev")
set(CPACK_DEBIAN_DEV_DESCRIPTION "Image-sensor control library of a network camera - development files
 Headers, the development link, CMake package (sensordll::sensordll), pkg-config file
 and the API reference.")
include(CPack)
