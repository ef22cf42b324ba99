# The include check of cmake/layers.cmake, run as a script: on a small tree
# with one include planted against the folder order, written in each way C++
# allows, it fails and names that include; on the same tree without it, and
# on the project's own tree, it passes.
#   cmake -DQUARNEL_ROOT=<source tree> -DQUARNEL_SCRATCH=<empty folder>
#         "-DQUARNEL_FOLDERS=<lowest>|...|<highest>" -P cmake/tests/layers_test.cmake
set(layers "${QUARNEL_ROOT}/cmake/layers.cmake")
string(REPLACE "|" ";" project_folders "${QUARNEL_FOLDERS}")
set(failures "")

# The check's exit status and everything it printed.
function(run_check root folders rc_out text_out)
  execute_process(COMMAND "${CMAKE_COMMAND}" "-DQUARNEL_ROOT=${root}" "-DQUARNEL_FOLDERS=${folders}" -P "${layers}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${rc_out} "${rc}" PARENT_SCOPE)
  set(${text_out} "${out}${err}" PARENT_SCOPE)
endfunction()

# expect(<what went wrong> <condition...>)
macro(expect what)
  if(NOT (${ARGN}))
    list(APPEND failures "${what}")
  endif()
endmacro()

# low/ sits below high/. What may stand: high including low, a test source of
# low reaching high, and an include of high that is only a comment.
set(tree "${QUARNEL_SCRATCH}/tree")
file(REMOVE_RECURSE "${tree}")
file(WRITE "${tree}/low/base.h" "#pragma once\n#include <vector>\n#include <windows.h>\n")
file(WRITE "${tree}/low/note.h" "#pragma once\n// #include \"high/top.h\" would run back up.\n")
file(WRITE "${tree}/low/tests/reach_test.cpp" "#include \"high/top.h\"\n")
file(WRITE "${tree}/high/top.h" "#pragma once\n#include \"low/base.h\"\n")
set(fixture_folders "low;high")

run_check("${tree}" "${fixture_folders}" rc text)
expect("the fixture without a planted include is refused: ${text}" rc EQUAL 0)

set(forms
  "#include \"high/top.h\""
  "#include <high/top.h>"
  "#include<high/top.h>"
  "#include\"high/top.h\""
  "#  include \"high/top.h\""
  "  #\tinclude <high/top.h>  // after a blank line")
set(case 0)
foreach(form IN LISTS forms)
  math(EXPR case "${case} + 1")
  if(case EQUAL 1)
    set(planted "low/planted.cpp")
  else()
    set(planted "low/planted.h")
  endif()
  file(REMOVE "${tree}/low/planted.cpp" "${tree}/low/planted.h")
  file(WRITE "${tree}/${planted}" "#pragma once\n#include \"low/base.h\"\n${form}\n")
  run_check("${tree}" "${fixture_folders}" rc text)
  expect("[${form}] the planted include passed" NOT rc EQUAL 0)
  string(FIND "${text}" "${planted} includes high/top.h (high)" at)
  expect("[${form}] the refusal does not name ${planted}: ${text}" at GREATER -1)
  foreach(innocent "low/note.h" "reach_test.cpp" "high/top.h includes")
    string(FIND "${text}" "${innocent}" at)
    expect("[${form}] the refusal names ${innocent}: ${text}" at EQUAL -1)
  endforeach()
endforeach()

# A path that starts from the including file is read as the folder it
# reaches: up and over into high/ is refused, up and back into low/ is not.
file(REMOVE "${tree}/low/planted.cpp" "${tree}/low/planted.h")
file(WRITE "${tree}/low/deeper/inside.h" "#pragma once\n#include \"../base.h\"\n#include \"./near.h\"\n")
file(WRITE "${tree}/low/deeper/near.h" "#pragma once\n")
run_check("${tree}" "${fixture_folders}" rc text)
expect("a relative include that stays below is refused: ${text}" rc EQUAL 0)
foreach(form "#include \"../high/top.h\"" "#include \"./../../high/top.h\"")
  math(EXPR case "${case} + 1")
  if(form MATCHES "\\./\\.\\.")
    set(planted "low/deeper/planted.h")
  else()
    set(planted "low/planted.h")
  endif()
  file(REMOVE "${tree}/low/planted.h" "${tree}/low/deeper/planted.h")
  file(WRITE "${tree}/${planted}" "#pragma once\n${form}\n")
  run_check("${tree}" "${fixture_folders}" rc text)
  expect("[${form}] the relative include passed" NOT rc EQUAL 0)
  string(FIND "${text}" "${planted} includes " at)
  expect("[${form}] the refusal does not name ${planted}: ${text}" at GREATER -1)
  string(FIND "${text}" "(high)" at)
  expect("[${form}] the refusal does not name high: ${text}" at GREATER -1)
endforeach()
file(REMOVE "${tree}/low/planted.h" "${tree}/low/deeper/planted.h")

run_check("${QUARNEL_ROOT}" "${project_folders}" rc text)
expect("the project's own tree is refused: ${text}" rc EQUAL 0)

if(failures)
  list(JOIN failures "\n" report)
  message(FATAL_ERROR "${report}")
endif()
message(STATUS "layer check: ${case} planted forms refused, the fixture and the project pass")
