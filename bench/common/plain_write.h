#pragma once
// The reference a history save is set beside: a run's document and the
// texts of its rows, written once, as plainly as they can be held durably.

#include <string>

#include "core/run_model/run_model.h"

namespace quarnel::bench {

// Appends the texts of the run's test, sheet and session rows, made from its
// record as the save makes them: each text followed by a tab, each row by a
// line's end.
void append_row_texts(const core::run_model::Document& document, std::string& out);

// Writes `bytes` into a new file at `path` in one go and makes it durable:
// the file flushed, then its folder, without which a new file's entry can be
// lost with the power. False when the file cannot be written or flushed.
bool write_durably(const std::string& path, const std::string& bytes);

}  // namespace quarnel::bench
