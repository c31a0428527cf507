# The install tree used as another project would use it:
#
#   cmake -DBUILD=DIR -DWORK=DIR -DEXAMPLE_CASE=FILE -P run_install_test.cmake
#
# installs the build (both components) into WORK/prefix, configures and
# builds the project beside this script against that prefix alone, from the
# usage example the installation ships, and runs it on EXAMPLE_CASE: the
# installed core must find the installed stand-in simulator beside itself.
foreach(var BUILD WORK EXAMPLE_CASE)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not given")
  endif()
endforeach()
set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}: ${status}\n${out}")
  endif()
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix})
file(GLOB_RECURSE usage_source ${prefix}/share/doc/*/examples/usage.cpp)
if(NOT usage_source)
  message(FATAL_ERROR "the installation ships no examples/usage.cpp")
endif()
run(${CMAKE_COMMAND} -S ${CMAKE_CURRENT_LIST_DIR} -B ${WORK}/build -G Ninja -DCMAKE_PREFIX_PATH=${prefix}
    -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF -DCASELIFT_PREFIX=${prefix} -DUSAGE_SOURCE=${usage_source}
    -DEXAMPLE_CASE=${EXAMPLE_CASE})
run(${CMAKE_COMMAND} --build ${WORK}/build)
run(${WORK}/build/usage ${WORK}/report.xlsx ${EXAMPLE_CASE})
if(NOT EXISTS ${WORK}/report.xlsx)
  message(FATAL_ERROR "the usage example built against the installation wrote no workbook")
endif()
# The installed programs run from their folder.
run(${prefix}/bin/caselift-report ${EXAMPLE_CASE} -o ${WORK}/programs.xlsx)
message(STATUS "find_package(Caselift) on ${prefix}: the usage example and caselift-report wrote their workbooks")
