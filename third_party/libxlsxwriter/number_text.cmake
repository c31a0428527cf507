# Read by libxlsxwriter's project() (CMAKE_PROJECT_INCLUDE): the number
# routine that takes the place of third_party/dtoa/emyg_dtoa.c is C++
# (number_text.cpp, copied there by scripts/build-libxlsxwriter.sh).
enable_language(CXX)
set(CMAKE_CXX_STANDARD 17)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set_source_files_properties(third_party/dtoa/emyg_dtoa.c PROPERTIES LANGUAGE CXX)
