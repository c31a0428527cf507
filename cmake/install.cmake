# What `cmake --install` puts in place, in two components:
#
#   app    the programs and the libraries they load, in one folder (bin/ on
#          Linux; the top of the release folder on Windows), as in the build
#          tree: the core loads the stand-in simulator from beside itself,
#          the launcher the window module; with the user guide, the package
#          list, the usage example and the balance templates. On Windows this is the release, which
#          CPack packs as a zip and an MSI (cmake/release.cmake).
#   devel  the report builder's headers, the core's import library and the
#          package files that let another CMake project use the library:
#          find_package(Caselift) and target Caselift::caselift_core.
include(GNUInstallDirs)

if(WIN32)
  set(CASELIFT_INSTALL_BINDIR .)
  set(CASELIFT_INSTALL_DOCDIR .)
else()
  set(CASELIFT_INSTALL_BINDIR ${CMAKE_INSTALL_BINDIR})
  set(CASELIFT_INSTALL_DOCDIR ${CMAKE_INSTALL_DOCDIR})
  # Everything a program loads lies beside it.
  set_target_properties(caselift_core caselift_standin caselift-report caselift-setup examples_usage
                        PROPERTIES INSTALL_RPATH "$ORIGIN")
  if(CASELIFT_BUILD_GUI)
    set_target_properties(gui_main caselift PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
endif()

set(_programs caselift-report caselift-setup)
if(CASELIFT_BUILD_GUI)
  list(APPEND _programs caselift gui_main)
endif()
# The stand-in simulator is the simulator where there is no COM; on Windows
# it serves only the tests, and stays behind with them.
if(NOT WIN32)
  list(APPEND _programs caselift_standin examples_usage)
endif()
install(TARGETS ${_programs}
        RUNTIME DESTINATION ${CASELIFT_INSTALL_BINDIR} COMPONENT app
        LIBRARY DESTINATION ${CASELIFT_INSTALL_BINDIR} COMPONENT app
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devel)

install(TARGETS caselift_core EXPORT CaseliftTargets
        RUNTIME DESTINATION ${CASELIFT_INSTALL_BINDIR} COMPONENT app
        LIBRARY DESTINATION ${CASELIFT_INSTALL_BINDIR} COMPONENT app NAMELINK_COMPONENT devel
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT devel
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/caselift)

# The launcher's package installer, made beside the launcher by src/setup.
if(WIN32)
  install(FILES ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/caselift-install.cmd DESTINATION . COMPONENT app)
else()
  install(PROGRAMS ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/caselift-install DESTINATION ${CASELIFT_INSTALL_BINDIR}
          COMPONENT app)
endif()
# The launcher reads requirements_gui.txt from its working folder: the
# release folder on Windows.
install(FILES requirements_gui.txt README_GUI.md DOCUMENTATION.md DESTINATION ${CASELIFT_INSTALL_DOCDIR}
        COMPONENT app)
install(FILES examples/usage.cpp DESTINATION ${CASELIFT_INSTALL_DOCDIR}/examples COMPONENT app)
# The material balance's templates, for a user to copy and edit: the default
# (also built into the program) and the example case's.
install(FILES examples/templates/balance.json examples/templates/gas_plant_balance.json
        DESTINATION ${CASELIFT_INSTALL_DOCDIR}/examples/templates COMPONENT app)

# The report builder's headers and those they include, in their layers'
# folders: #include "reports/excel_handler.hpp" as in this tree. The
# install_test builds examples/usage.cpp against them.
foreach(header
    base/error.hpp base/export.h base/file_identity.hpp base/ordered_map.hpp base/os_error.hpp base/text.hpp base/utf8.hpp
    automation/object.hpp
    workbook/workbook.hpp
    simulation/case_snapshot.hpp simulation/caselift.hpp simulation/labels.hpp simulation/stream_quantities.hpp
    simulation/stream_record.hpp simulation/units.hpp
    reports/excel_handler.hpp reports/progress.hpp reports/report_run.hpp)
  get_filename_component(_dir ${header} DIRECTORY)
  install(FILES src/${header} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/caselift/${_dir} COMPONENT devel)
endforeach()

include(CMakePackageConfigHelpers)
set(_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Caselift)
install(EXPORT CaseliftTargets NAMESPACE Caselift:: DESTINATION ${_cmake_dir} COMPONENT devel)
configure_package_config_file(cmake/CaseliftConfig.cmake.in ${CMAKE_BINARY_DIR}/CaseliftConfig.cmake
                              INSTALL_DESTINATION ${_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/CaseliftConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/CaseliftConfig.cmake ${CMAKE_BINARY_DIR}/CaseliftConfigVersion.cmake
        DESTINATION ${_cmake_dir} COMPONENT devel)

if(WIN32)
  # Symbols are of no use to a user and would make up half the size; a
  # path of this machine inside a shipped text file would break elsewhere.
  # strip stamps a Windows binary with the time it writes it: the time of
  # the configure (or SOURCE_DATE_EPOCH) instead, so that every install of
  # one build, the zip's and the MSI's among them, holds the same bytes.
  string(TIMESTAMP _configured "%s")
  install(CODE "
    set(_top \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
    set(_epoch \"\$ENV{SOURCE_DATE_EPOCH}\")
    if(NOT _epoch)
      set(_epoch ${_configured})
    endif()
    file(GLOB_RECURSE _binaries \"\${_top}/*.exe\" \"\${_top}/*.dll\")
    if(_binaries)
      execute_process(COMMAND \"${CMAKE_COMMAND}\" -E env SOURCE_DATE_EPOCH=\${_epoch}
                              \"${CMAKE_STRIP}\" --strip-unneeded \${_binaries} RESULT_VARIABLE _status)
      if(NOT _status EQUAL 0)
        message(FATAL_ERROR \"strip failed\")
      endif()
    endif()
    execute_process(COMMAND grep -rlI -e \"${CMAKE_SOURCE_DIR}\" -e \"${CMAKE_BINARY_DIR}\" -e \"\$ENV{HOME}/.cache\"
                    \"\${_top}\" OUTPUT_VARIABLE _named)
    if(_named)
      message(FATAL_ERROR \"these files name a path of the build machine:\\n\${_named}\")
    endif()" COMPONENT app)
endif()
