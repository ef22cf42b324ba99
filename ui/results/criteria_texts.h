#pragma once
// Texts of the pluginval criteria tab: the state of an aspect and of each of
// the system's judgements that bear on it.
#include <string>
#include <string_view>

#include "core/run_model/run_model.h"
#include "ui/view/value_readers.h"

namespace quarnel::ui {

std::string criteria_status_label(std::string_view status);
// Only chooses the badge colours.
std::string criteria_status_verdict(std::string_view status);
std::string criteria_ref_text(const Value& ref);
// An aspect the estimate counts as without problems while one of its tests
// still waits for a person to look: it never shows the bare pass mark.
bool criteria_awaits_person(const Value& aspect);
std::string criteria_headline(const Value& criteria);
std::string criteria_explanation(const Value& criteria);
// The first "external.pluginval" test that ran; null when none did.
const core::run_model::Test* real_pluginval_test(const core::run_model::Document& document);

}  // namespace quarnel::ui
