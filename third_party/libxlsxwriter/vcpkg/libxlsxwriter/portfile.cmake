# libxlsxwriter for the MSVC build: the source Debian ships (its original
# tarball, to which Debian adds no patches) with the same patches and number
# routine as the Linux and MinGW builds (scripts/build-libxlsxwriter.sh), so
# every platform runs the same library. Used through the windows-msvc
# preset's VCPKG_OVERLAY_PORTS.
set(ours "${CURRENT_PORT_DIR}/../..")

vcpkg_download_distfile(ARCHIVE
    URLS "https://deb.debian.org/debian/pool/main/libx/libxlsxwriter/libxlsxwriter_1.1.4.orig.tar.gz"
    FILENAME "libxlsxwriter_1.1.4.orig.tar.gz"
    SHA512 fad36f7882fcb21b87e13cf603022cfad3f14e6f955a06e2771712facd0fe12f83f4d1655dc1a744724bda1ac83af7e7bf1393457c5507d8983f63002ab294b5
)
# In the order scripts/build-libxlsxwriter.sh applies them.
vcpkg_extract_source_archive(SOURCE_PATH
    ARCHIVE "${ARCHIVE}"
    PATCHES
        "${ours}/utf8-paths.patch"
        "${ours}/message-hook.patch"
        "${ours}/checked-writes.patch"
        "${ours}/output-stream.patch"
        "${ours}/text-length.patch"
        "${ours}/carriage-return.patch"
        "${ours}/formula-without-result.patch"
)
file(COPY_FILE "${ours}/number_text.cpp" "${SOURCE_PATH}/third_party/dtoa/emyg_dtoa.c")

vcpkg_cmake_configure(
    SOURCE_PATH "${SOURCE_PATH}"
    OPTIONS
        -DUSE_SYSTEM_MINIZIP=OFF
        -DUSE_DTOA_LIBRARY=ON
        "-DCMAKE_PROJECT_INCLUDE=${ours}/number_text.cmake"
)
vcpkg_cmake_install()
vcpkg_fixup_pkgconfig()
file(REMOVE_RECURSE "${CURRENT_PACKAGES_DIR}/debug/include")
vcpkg_install_copyright(FILE_LIST "${SOURCE_PATH}/License.txt")
