# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAMESPACE=ns -DFUNCTION=name [-DHEADER=h] -P embed_file.cmake
# Writes a C++ source whose function returns the input's bytes unchanged (as
# a std::string_view), so a document of the source tree is compiled in
# exactly as it is stored, line ends included.
file(READ "${INPUT}" _hex HEX)
string(LENGTH "${_hex}" _len)
math(EXPR _bytes "${_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," _body "${_hex}")
# Keep lines short enough for editors and compilers.
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){24})" "\\1\n" _body "${_body}")
set(_include "")
if(HEADER)
  set(_include "#include \"${HEADER}\"\n")
endif()
file(WRITE "${OUTPUT}.tmp" "// Generated from ${INPUT}; do not edit.\n${_include}#include <string_view>\n\nnamespace ${NAMESPACE} {\nnamespace {\nconstexpr char kBytes[] = {\n${_body}'\\0'};\n}  // namespace\n\nstd::string_view ${FUNCTION}() { return std::string_view(kBytes, ${_bytes}); }\n\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
