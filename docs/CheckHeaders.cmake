# Every installed header is in the API reference: it has a @file block (without one,
# Doxygen leaves its free declarations out without a warning) and the main page names it.
#   cmake -DHEADERS=<a;b;...> -DMAINPAGE=<mainpage.md> -P CheckHeaders.cmake
file(READ "${MAINPAGE}" mainpage)
set(problems "")
foreach(header IN LISTS HEADERS)
  # The name a host includes it by: its path below the include folder.
  string(REGEX REPLACE "^.*/include/" "" name "${header}")
  file(READ "${header}" text)
  if(NOT text MATCHES "[@\\\\]file")
    string(APPEND problems "\n  ${header}: no @file block")
  endif()
  string(FIND "${mainpage}" "`${name}`" at)
  if(at EQUAL -1)
    string(APPEND problems "\n  ${header}: the main page does not name `${name}`")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "installed headers missing from the API reference:${problems}")
endif()
