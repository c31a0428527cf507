# CPack's External generator for the release (cmake/release.cmake): the MSI
# package of the staged install tree, of the version CPack packs
# (cpack -D CPACK_PACKAGE_VERSION=... makes a package of another version).
include(${CPACK_CASELIFT_MSI_DIR}/make_msi.cmake)
set(_msi ${CPACK_PACKAGE_DIRECTORY}/caselift-${CPACK_PACKAGE_VERSION}-win64.msi)
caselift_make_msi(${CPACK_PACKAGE_VERSION} ${CPACK_TEMPORARY_DIRECTORY} ${_msi} ${CPACK_CASELIFT_PYTHON})
set(CPACK_EXTERNAL_BUILT_PACKAGES ${_msi})
