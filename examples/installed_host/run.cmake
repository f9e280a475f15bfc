# Installs the build tree BUILD into a fresh prefix, builds the host road of examples/ against it twice,
# through the CMake package and through pkg-config, outside the tree, and runs both.
#   cmake -DBUILD=<build dir> -DSOURCE=<source dir> -DCXX=<compiler> -P run.cmake
string(RANDOM LENGTH 12 tag)
set(root "$ENV{TMPDIR}")
if(NOT root)
  set(root /tmp)
endif()
set(root "${root}/installed-host-${tag}")
file(MAKE_DIRECTORY "${root}/work")

function(step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    file(REMOVE_RECURSE "${root}")
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  message(STATUS "${what}: ok")
endfunction()

step("install" ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${root}/prefix")
# The host's own copy of its source: nothing of the tree is in reach but the prefix.
file(COPY "${SOURCE}/examples/host_road.cpp" "${SOURCE}/examples/installed_host/CMakeLists.txt"
     DESTINATION "${root}/host")
step("configure with find_package" ${CMAKE_COMMAND} -S "${root}/host" -B "${root}/host/build" -G Ninja
     -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${root}/prefix -DHOST_SOURCE=${root}/host/host_road.cpp)
step("build with find_package" ${CMAKE_COMMAND} --build "${root}/host/build")
step("run the CMake-built host" "${root}/host/build/host_road" "${root}/work")

set(ENV{PKG_CONFIG_PATH} "${root}/prefix/lib/pkgconfig")
execute_process(COMMAND pkg-config --cflags --libs VreKvtPlus50 RESULT_VARIABLE rc OUTPUT_VARIABLE flags
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0)
  file(REMOVE_RECURSE "${root}")
  message(FATAL_ERROR "pkg-config does not know VreKvtPlus50")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
step("build with pkg-config" ${CXX} "${root}/host/host_road.cpp" -o "${root}/host/host_road_pc" ${flags}
     "-Wl,-rpath,${root}/prefix/lib")
file(REMOVE_RECURSE "${root}/work")
file(MAKE_DIRECTORY "${root}/work")
step("run the pkg-config-built host" "${root}/host/host_road_pc" "${root}/work")
file(REMOVE_RECURSE "${root}")
