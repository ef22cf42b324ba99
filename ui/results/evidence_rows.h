#pragma once
// The evidence files a stored run recorded, as the evidence tab lists them.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/run_model/run_model.h"
#include "ui/widgets/choice.h"

namespace quarnel::ui {

struct EvidenceRow {
    std::string test;
    std::string sheet_ids;  // joined with "・"
    std::string file;       // as stored, normally "evidence/" and the name
    std::string kind;
    bool hazardous = false;
    std::int64_t bytes = 0;
    std::string sha256;
    std::string picture_note;  // `picture_note` of the file; empty for most
};

std::vector<EvidenceRow> evidence_rows(const core::run_model::Document& document);

// A file of the run's "dumps" folder, as the App found it.
struct DumpFile {
    std::string name;
    std::int64_t bytes = 0;
};

// One crash dump of the run: a dump the crash records name, a file of the
// dumps folder that none names, or a crash whose dump could not be written.
struct DumpRow {
    std::string test;       // the tests whose runner crashed ("スキャン" for the scan); empty when none names it
    std::string sheet_ids;  // their sheet ids joined with "・"
    std::string classes;    // the classes they ran, by name (else id), joined with "・"; empty for the scan
    std::string file;       // "dumps/" and the name; empty when no dump was written
    std::optional<std::int64_t> bytes;  // absent when the folder does not hold the file
    std::string error;      // why the dump could not be written
};

// The crash dumps, in the order of the tests that recorded them (the scan's
// first), then the files no record names.
std::vector<DumpRow> dump_rows(const core::run_model::Document& document, const std::vector<DumpFile>& files);
// The dump line of a crashed test's evidence: "dumps/<name>（クラッシュダンプ）",
// or why none was written; empty for a test whose runner did not crash.
std::string crash_dump_text(const core::run_model::Test& test);
// What a screenshot leaves unsaid, in words for someone new to it: that the
// picture is all one colour, or that the way it was taken cannot show what
// the editor drew (and why); a black picture is otherwise read as an editor
// that draws nothing. Empty for a picture that shows what it shows.
std::string picture_note(const core::run_model::Evidence& evidence);
// The same for a test's row: the notes of its pictures, once each, after how
// many of its pictures they are about when it has more than one.
std::string pictures_note(const core::run_model::Test& test);
// The images among the rows: file, labelled by the sheet ids or the test.
std::vector<widgets::Choice> evidence_image_list(const std::vector<EvidenceRow>& rows);
std::string evidence_kind_label(std::string_view kind);
std::string evidence_display_name(std::string_view file);
// The first 12 bytes of the digest and "…".
std::string short_sha256(std::string_view sha256);

}  // namespace quarnel::ui
