# The Windows release: `cpack` in the cross build packs the app component of
# the install (cmake/install.cmake) twice, as caselift-<version>-win64.zip,
# the folder caselift-<version>-win64 inside, and as
# caselift-<version>-win64.msi, a package that installs the same files for
# the current user (cmake/msi/). Both are made from the same install tree,
# so they hold the same files.
set(CPACK_PACKAGE_NAME Caselift)
set(CPACK_PACKAGE_VENDOR Caselift)
set(CPACK_PACKAGE_VERSION ${Caselift_VERSION})
set(CPACK_PACKAGE_FILE_NAME caselift-${Caselift_VERSION}-win64)
set(CPACK_GENERATOR ZIP External)
# Only what a user gets: no headers, import libraries or package files.
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};Caselift;app;/")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_EXTERNAL_REQUESTED_VERSIONS 1.0)
set(CPACK_EXTERNAL_ENABLE_STAGING ON)
set(CPACK_EXTERNAL_PACKAGE_SCRIPT ${CMAKE_SOURCE_DIR}/cmake/msi/cpack_msi.cmake)
set(CPACK_CASELIFT_MSI_DIR ${CMAKE_SOURCE_DIR}/cmake/msi)
set(CPACK_CASELIFT_PYTHON /usr/bin/python3)
include(CPack)
