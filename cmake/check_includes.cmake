# cmake -DSTAMP=FILE -P check_includes.cmake SOURCE...: fails when a source
# of src/ includes a file through "..". The layers' include roots stop every
# include that names another layer; a path relative to the including file is
# looked up beside it first, and could climb into another layer unseen.
set(bad "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE 0 ${last})
  if(CMAKE_ARGV${i} STREQUAL "-P")
    math(EXPR first "${i} + 2")
  endif()
endforeach()
foreach(i RANGE ${first} ${last})
  set(file ${CMAKE_ARGV${i}})
  file(STRINGS ${file} escapes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*\\.\\./")
  foreach(line IN LISTS escapes)
    string(APPEND bad "\n  ${file}: ${line}")
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "includes that climb out of their layer's folder:${bad}")
endif()
file(TOUCH ${STAMP})
