# The installed library: libVreKvtPlus50.so with every layer under it inside, the headers a host includes
# (under include/VreKvtPlus50, keeping their paths), the CMake package VreKvtPlus50 and the pkg-config file
# VreKvtPlus50.pc.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

# A host links the library alone, so the library carries every object of the layers it stands on, not only
# those its own code happens to call.
# (The layers stay ordinary link items of the library too, for the programs of this tree.)
set(vr_archives)
foreach(layer vr_base vr_toolkit vr_ui vr_storage vr_dao vr_element vr_projection vr_imagefile vr_engine)
  if(TARGET ${layer})
    list(APPEND vr_archives "$<TARGET_FILE:${layer}>")
    add_dependencies(VreKvtPlus50 ${layer})
  endif()
endforeach()
target_link_options(VreKvtPlus50 PRIVATE "LINKER:--whole-archive" ${vr_archives} "LINKER:--no-whole-archive")
set_property(TARGET VreKvtPlus50 APPEND PROPERTY LINK_DEPENDS ${vr_archives})

set(VR_INSTALL_INCLUDE_DIR ${CMAKE_INSTALL_INCLUDEDIR}/VreKvtPlus50)
set(VR_INSTALL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/VreKvtPlus50)

install(TARGETS VreKvtPlus50 LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The headers: what the host programs of examples/ include, and what those headers include in turn, found
# when the install runs, so that the list follows the headers wherever they move.
install(CODE "
  set(VR_SOURCE_DIR \"${PROJECT_SOURCE_DIR}\")
  set(VR_HEADER_DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${VR_INSTALL_INCLUDE_DIR}\")
  include(\"${PROJECT_SOURCE_DIR}/cmake/VrInstallHeaders.cmake\")
")

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/VreKvtPlus50Config.cmake.in
  ${PROJECT_BINARY_DIR}/VreKvtPlus50Config.cmake
  INSTALL_DESTINATION ${VR_INSTALL_CMAKE_DIR}
  PATH_VARS VR_INSTALL_INCLUDE_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/VreKvtPlus50ConfigVersion.cmake
  VERSION 5.0 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/VreKvtPlus50Config.cmake ${PROJECT_BINARY_DIR}/VreKvtPlus50ConfigVersion.cmake
  DESTINATION ${VR_INSTALL_CMAKE_DIR})

# pkg-config: the prefix is taken at install time, so that --prefix works too.
install(CODE "
  set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
  set(VR_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(VR_INCLUDEDIR \"${VR_INSTALL_INCLUDE_DIR}\")
  configure_file(\"${PROJECT_SOURCE_DIR}/cmake/VreKvtPlus50.pc.in\"
                 \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/VreKvtPlus50.pc\" @ONLY)
  message(STATUS \"Installing: \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/VreKvtPlus50.pc\")
")
