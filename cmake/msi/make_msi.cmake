# caselift_make_msi(VERSION FOLDER MSI PYTHON): the MSI package of the
# release FOLDER (see caselift.wxs), carrying VERSION, written to MSI whole
# or not at all. Needs wixl and msibuild (Debian packages wixl and msitools).
#
# As a script, the package of a release folder made before, under another
# version (a newer package, to test an upgrade):
#   cmake -DVERSION=0.1.1 -DFOLDER=DIR -DMSI=FILE -P cmake/msi/make_msi.cmake
function(caselift_make_msi version folder msi python)
  set(here ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
  foreach(tool wixl msibuild)
    find_program(_tool_${tool} ${tool})
    if(NOT _tool_${tool})
      message(FATAL_ERROR "${tool} is missing (Debian packages wixl and msitools)")
    endif()
  endforeach()
  # Windows Installer compares the first three fields, 255.255.65535 at most.
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)$" OR CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255
     OR CMAKE_MATCH_3 GREATER 65535)
    message(FATAL_ERROR "«${version}» is no version an installer package can carry (major.minor.build)")
  endif()
  # A name-based UUID of the version under the upgrade code: each version has
  # a product code of its own, as a major upgrade needs, and a rebuild of the
  # same version keeps it.
  file(STRINGS ${here}/caselift.wxs _upgrade REGEX "UpgradeCode=\"[0-9A-F-]+\"")
  string(REGEX MATCH "UpgradeCode=\"([0-9A-F-]+)\"" _upgrade "${_upgrade}")
  if(NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no UpgradeCode in ${here}/caselift.wxs")
  endif()
  string(UUID product_code NAMESPACE ${CMAKE_MATCH_1} NAME ${version} TYPE SHA1 UPPER)

  set(scratch ${msi}.parts)
  file(REMOVE_RECURSE ${scratch} ${msi}.tmp)
  file(MAKE_DIRECTORY ${scratch})
  # Every file of the folder, relative to it, in a fixed order.
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${folder} ${folder}/*)
  if(NOT files)
    message(FATAL_ERROR "no files in ${folder}")
  endif()
  list(SORT files)
  list(JOIN files "\n" listing)
  file(WRITE ${scratch}/files.txt "${listing}\n")
  execute_process(COMMAND ${python} ${here}/release_files.py ${product_code} ${scratch}/files.txt
                  OUTPUT_FILE ${scratch}/caselift-files.wxs RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "release_files.py failed")
  endif()
  # wixl writes the database's strings in the code page of the language
  # named by WINDOWS_LANGUAGE (the Codepage attribute reaches only the
  # summary) and fails on a Cyrillic text under any other. The database is
  # then marked as 1251 itself, so Windows reads its texts alike on every
  # system. wixl runs in the folder: the sources are named relative to it.
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINDOWS_LANGUAGE=ru
                          ${_tool_wixl} -a x64 -D Version=${version} -D ProductCode=${product_code}
                          -o ${msi}.tmp ${here}/caselift.wxs ${scratch}/caselift-files.wxs
                  WORKING_DIRECTORY ${folder} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "wixl failed")
  endif()
  file(WRITE ${scratch}/_ForceCodepage.idt "\r\n\r\n1251\t_ForceCodepage\r\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env WINDOWS_LANGUAGE=ru
                          ${_tool_msibuild} ${msi}.tmp -i ${scratch}/_ForceCodepage.idt RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "msibuild failed")
  endif()
  file(REMOVE_RECURSE ${scratch})
  file(RENAME ${msi}.tmp ${msi})
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  foreach(var VERSION FOLDER MSI)
    if(NOT DEFINED ${var})
      message(FATAL_ERROR "usage: cmake -DVERSION=X.Y.Z -DFOLDER=DIR -DMSI=FILE -P ${CMAKE_CURRENT_LIST_FILE}")
    endif()
  endforeach()
  if(NOT IS_DIRECTORY ${FOLDER})
    message(FATAL_ERROR "no release folder ${FOLDER}")
  endif()
  get_filename_component(_folder ${FOLDER} ABSOLUTE)
  get_filename_component(_msi ${MSI} ABSOLUTE)
  caselift_make_msi(${VERSION} ${_folder} ${_msi} /usr/bin/python3)
endif()
