#pragma once
// The message handlers that are not about the run flow; `apply_message`
// dispatches to them.
#include "ui/model.h"

namespace quarnel::ui {

void apply_settings(Model& m, const Value& p);
void apply_picked(Model& m, const Value& p);
void apply_profile(Model& m, const Value& p);
void apply_profile_check(Model& m, const Value& p);
void apply_profile_saved(Model& m, const Value& p);
void apply_setup(Model& m, const Value& p);
void apply_setup_done(Model& m, const Value& p);
void apply_licenses(Model& m, const Value& p);
void apply_history(Model& m, Value& p);
void apply_deleted(Model& m, const Value& p);
void apply_evidence_image(Model& m, const Value& p);
void apply_sheet_plan(Model& m, Value& p);
void apply_exported(Model& m, const Value& p);
void apply_copied(Model& m, const Value& p);

}  // namespace quarnel::ui
