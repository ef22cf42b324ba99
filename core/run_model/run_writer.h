#pragma once
// The one writer of a run document: the typed record in the document's
// indented form, and the compact texts of its parts that the history keeps
// as text.
#include <string>
#include <vector>

#include "core/json/stream_writer.h"
#include "core/run_model/run_model.h"

namespace quarnel::core::run_model {

// The whole document, with the newline that ends the file.
std::string write_run_document(const Document& document);

// One part in its place, for the writers above and for the compact texts.
void emit_plan(json::StreamWriter& w, const Plan& plan);
void emit_kind_decision(json::StreamWriter& w, const KindDecision& decision);
void emit_stop(json::StreamWriter& w, const Stop& stop);
void emit_profile(json::StreamWriter& w, const Profile& profile);
void emit_sources(json::StreamWriter& w, const std::vector<SheetSource>& sources);
void emit_contributions(json::StreamWriter& w, const std::vector<Contribution>& from);

// The compact text of one part.
template <typename T, typename Emit>
std::string compact_text(const T& part, Emit emit) {
    std::string out;
    json::StreamWriter w(out, 0);
    emit(w, part);
    return out;
}
std::string compact_strings(const std::vector<std::string>& list);

}  // namespace quarnel::core::run_model
