# Read by libxlsxwriter's project() in the MinGW build: the number routine
# that replaces its third_party/dtoa/emyg_dtoa.c is C++
# (libxlsxwriter-number-text.cpp).
enable_language(CXX)
set_source_files_properties(third_party/dtoa/emyg_dtoa.c PROPERTIES LANGUAGE CXX)
