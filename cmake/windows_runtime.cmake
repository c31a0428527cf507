# What the Windows programs of the MinGW build need beside them at run time,
# in the layout they look for it: the MinGW runtime, zlib and libxlsxwriter,
# and, with the window, Qt's DLLs, the windows platform and windowsvista
# style plugins, Qt's Russian translations and a qt.conf that points Qt at
# the folder itself (so nothing depends on where Qt was built).
#
# One list for the build's bin/, where the programs and the tests run (the
# target caselift_windows_runtime keeps it there, with what only the tests
# use: QtTest and Qt's offscreen platform), and for the release, which
# installs the same files.

if(CASELIFT_BUILD_GUI)
  # Found again here: the imported targets of src/gui are that folder's.
  find_package(Qt5 REQUIRED COMPONENTS Core Gui Widgets)
endif()

# caselift_runtime_file(PATH [SUBDIR] [TESTS]): PATH (a generator expression
# may stand for it) beside the programs, or in SUBDIR of their folder.
set(_caselift_runtime_copies "")
function(caselift_runtime_file path)
  cmake_parse_arguments(PARSE_ARGV 1 arg "TESTS" "SUBDIR" "")
  set(dir ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  set(destination .)
  if(arg_SUBDIR)
    set(dir ${dir}/${arg_SUBDIR})
    set(destination ${arg_SUBDIR})
  endif()
  set(copies ${_caselift_runtime_copies})
  list(APPEND copies COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                     COMMAND ${CMAKE_COMMAND} -E copy_if_different ${path} ${dir}/)
  set(_caselift_runtime_copies ${copies} PARENT_SCOPE)
  if(NOT arg_TESTS)
    install(FILES ${path} DESTINATION ${destination} COMPONENT app)
  endif()
endfunction()

# The compiler's own runtime and zlib, where the compiler finds them.
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll zlib1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll} OUTPUT_VARIABLE _found
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  get_filename_component(_found "${_found}" REALPATH)
  if(NOT IS_ABSOLUTE "${_found}" OR NOT EXISTS "${_found}")
    message(FATAL_ERROR "${CMAKE_CXX_COMPILER} does not find ${dll}")
  endif()
  caselift_runtime_file(${_found})
endforeach()
if(NOT EXISTS "${XLSXWRITER_PREFIX}/bin/libxlsxwriter.dll")
  message(FATAL_ERROR "no libxlsxwriter.dll in «${XLSXWRITER_PREFIX}/bin»")
endif()
caselift_runtime_file(${XLSXWRITER_PREFIX}/bin/libxlsxwriter.dll)

if(CASELIFT_BUILD_GUI)
  foreach(module Core Gui Widgets)
    caselift_runtime_file($<TARGET_FILE:Qt5::${module}>)
  endforeach()
  caselift_runtime_file($<TARGET_FILE:Qt5::QWindowsIntegrationPlugin> SUBDIR platforms)
  caselift_runtime_file($<TARGET_FILE:Qt5::QWindowsVistaStylePlugin> SUBDIR styles)
  if(CASELIFT_BUILD_TESTS)
    find_package(Qt5 REQUIRED COMPONENTS Test)
    caselift_runtime_file($<TARGET_FILE:Qt5::Test> TESTS)
    caselift_runtime_file($<TARGET_FILE:Qt5::QOffscreenIntegrationPlugin> SUBDIR platforms TESTS)
  endif()
  # The same translation file the Linux build loads, from the same package.
  set(_qt_ru /usr/share/qt5/translations/qtbase_ru.qm)
  if(NOT EXISTS ${_qt_ru})
    message(FATAL_ERROR "no ${_qt_ru} (Debian package qttranslations5-l10n)")
  endif()
  caselift_runtime_file(${_qt_ru} SUBDIR translations)
  # Qt reads qt.conf from the program's folder: its plugins and translations
  # lie below that folder, wherever it is unpacked.
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/runtime/qt.conf
       CONTENT "[Paths]\r\nPrefix = .\r\nPlugins = .\r\nTranslations = translations\r\n")
  caselift_runtime_file(${CMAKE_BINARY_DIR}/runtime/qt.conf)
endif()

add_custom_target(caselift_windows_runtime ALL ${_caselift_runtime_copies}
                  COMMENT "The run-time DLLs beside the programs")
