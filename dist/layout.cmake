# cmake -DSOURCE_DIR= -DBIN_DIR= -DOUT_DIR= -DNAME= -DVERSION= -DMANUAL= -DSTRIP= -DZIP= -P layout.cmake
# Lays out the unpacked distribution OUT_DIR/NAME and packs it as
# OUT_DIR/NAME-win-x64.zip: the three programs without debug information,
# the documents, THIRD_PARTY_NOTICES.txt made from the inventory and the
# licence texts, and "licenses" with the licence files of every distributed
# component and distributed part (a part of a component that is not
# distributed never counts). portable.txt is never part of it.
cmake_minimum_required(VERSION 3.25)
set(_root "${OUT_DIR}/${NAME}")
set(_zip "${OUT_DIR}/${NAME}-win-x64.zip")
file(REMOVE_RECURSE "${_root}")
file(REMOVE "${_zip}")
file(MAKE_DIRECTORY "${_root}/licenses")

foreach(_exe quarnel.exe quarnel-cli.exe quarnel-runner-x64.exe)
  execute_process(COMMAND "${STRIP}" --strip-debug -o "${_root}/${_exe}" "${BIN_DIR}/${_exe}"
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "cannot strip ${BIN_DIR}/${_exe}")
  endif()
endforeach()
# The terms of use the GUI shows are the distribution's LICENSE.txt.
file(COPY_FILE "${SOURCE_DIR}/app/resources/terms.txt" "${_root}/LICENSE.txt")
file(COPY_FILE "${SOURCE_DIR}/dist/README.txt" "${_root}/README.txt")
file(COPY_FILE "${MANUAL}" "${_root}/MANUAL.pdf")

file(READ "${SOURCE_DIR}/third_party/manifest.json" _json)
string(JSON _count LENGTH "${_json}" components)
set(_names "")
set(_listing "")
# Adds the licence file of a distributed entry once, by its file name.
macro(_take_license _path)
  string(REGEX REPLACE "^.*[/\\\\]" "" _file "${_path}")
  if(NOT _file IN_LIST _names)
    list(APPEND _names "${_file}")
    set(_source_of_${_file} "${_path}")
  endif()
endmacro()
macro(_get _var)
  string(JSON ${_var} ERROR_VARIABLE _err GET "${_json}" ${ARGN})
  if(_err)
    set(${_var} "")
  endif()
endmacro()
if(_count GREATER 0)
  math(EXPR _last "${_count} - 1")
  foreach(_i RANGE ${_last})
    _get(_distributed components ${_i} distributed)
    if(NOT _distributed STREQUAL "ON")
      continue()
    endif()
    _get(_name components ${_i} name)
    _get(_version components ${_i} version)
    _get(_spdx components ${_i} spdx)
    _get(_copyright components ${_i} copyright)
    _get(_usage components ${_i} usage)
    _get(_license components ${_i} license_file)
    _get(_path components ${_i} path)
    _take_license("${_license}")
    string(REGEX REPLACE "^.*[/\\\\]" "" _lf "${_license}")
    string(APPEND _listing "${_name}  ${_version}  [${_spdx}]\n  著作権表示: ${_copyright}\n  使い道: ${_usage}\n  ライセンス文: licenses\\${_lf}\n")
    string(JSON _parts ERROR_VARIABLE _err LENGTH "${_json}" components ${_i} parts)
    if(NOT _err AND _parts GREATER 0)
      string(APPEND _listing "  中に含まれる部品:\n")
      math(EXPR _plast "${_parts} - 1")
      foreach(_j RANGE ${_plast})
        _get(_pname components ${_i} parts ${_j} name)
        _get(_pspdx components ${_i} parts ${_j} spdx)
        _get(_pdist components ${_i} parts ${_j} distributed)
        _get(_plicense components ${_i} parts ${_j} license_file)
        if(_plicense STREQUAL "")
          _get(_intree components ${_i} parts ${_j} license_in_tree)
          set(_plicense "${_path}/${_intree}")
        endif()
        if(_pdist STREQUAL "ON")
          _take_license("${_plicense}")
          string(REGEX REPLACE "^.*[/\\\\]" "" _plf "${_plicense}")
          string(APPEND _listing "    - ${_pname}  [${_pspdx}]  licenses\\${_plf}\n")
        endif()
      endforeach()
    endif()
    string(APPEND _listing "\n")
  endforeach()
endif()

list(SORT _names)
set(_texts "")
foreach(_file IN LISTS _names)
  set(_src "${SOURCE_DIR}/${_source_of_${_file}}")
  file(COPY_FILE "${_src}" "${_root}/licenses/${_file}")
  file(READ "${_src}" _text)
  string(APPEND _texts "==== licenses\\${_file} ====\n\n${_text}\n")
endforeach()

file(WRITE "${_root}/THIRD_PARTY_NOTICES.txt"
"Plugin Quarnel ${VERSION} — 第三者の部品のお知らせ

この配布物のプログラム（quarnel.exe、quarnel-cli.exe、quarnel-runner-x64.exe）と文書（MANUAL.pdf）には、
次の第三者の部品が入っています。それぞれの部品は、それぞれのライセンスに従います。
ライセンス文の全文を、この下に載せています（licenses フォルダーにも同じものがあります）。
開発のときだけ使う部品も含めた一覧は、quarnel-cli --licenses で出ます。

pluginval（Tracktion、GPL-3.0）は、この配布物に入っていません。使う人が自分で手に入れたものを、
run --pluginval で場所を指定したときだけ、別のプロセスとして呼びます。

■ 部品

${_listing}■ ライセンス文

${_texts}")

execute_process(COMMAND "${ZIP}" -q -r -X "${_zip}" "${NAME}" WORKING_DIRECTORY "${OUT_DIR}" RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "cannot pack ${_zip}")
endif()
