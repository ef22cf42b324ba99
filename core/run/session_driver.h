#pragma once
// The session driver of a batch: it starts the batch's runner (or takes one
// started ahead), runs the session with the batch's tests, and, once the
// session is the report's, settles its dump and announces what it judged.
#include <string>

#include "core/run/batch_session.h"
#include "core/scan/static_inspection.h"

namespace quarnel::core {

// The verified copy the batch's session loads: the earlier build's for a
// batch that runs in it.
StaticInspection& loaded_copy(BatchSession& b);
// A batch that runs in the earlier build reads the new build's state: its
// inputs are written from the new build's snapshot; false, the test left
// unrun with the reason, when there is none.
bool prepare_new_state_inputs(BatchSession& b);
// Starts the batch's session and takes what its steps tell of the tests;
// false when no runner started, the rest of the run then left unrun and the
// session already added to the report.
bool drive_session(BatchSession& b);
// Adds the session to the report (with the batch's tests where it ran
// them), settles its dump where the batch's inputs wait for it, and
// announces the batch's judged tests.
void append_and_announce(BatchSession& b, bool with_batch);
// "実行役の N 番めのセッション（first test ほか M 件）".
std::string session_name(const BatchSession& b);

}  // namespace quarnel::core
