# cmake -DOUTPUT=file.cpp -DNAMESPACE=ns -P build_date.cmake
# Writes a C++ source whose build_date() returns the day of this build
# (YYYY-MM-DD, UTC; SOURCE_DATE_EPOCH when it is set). Run at every build; the
# file is rewritten only when the day changed, so nothing is rebuilt otherwise.
string(TIMESTAMP _day "%Y-%m-%d" UTC)
file(WRITE "${OUTPUT}.tmp" "// Generated at build time; do not edit.\n#include <string_view>\n\nnamespace ${NAMESPACE} {\n\nstd::string_view build_date() { return \"${_day}\"; }\n\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
