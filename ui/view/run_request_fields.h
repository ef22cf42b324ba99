#pragma once
// The plan screen's run choices as the fields of a run request, the free-text
// test filter, and the names of the shapes of an input.
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::ui {

struct Model;

struct TestFilter {
    std::vector<std::string> ids;      // tokens with the form of a test or sheet id
    std::vector<std::string> invalid;  // every other token
};

// The ten members of "estimate" and "start_run", always all written.
std::string run_request_fields(const Model& model);
// Splits at blanks, tabs, line breaks, commas, "、" and the ideographic space.
TestFilter split_test_filter(std::string_view text);
std::string input_shape_label(std::string_view shape);

}  // namespace quarnel::ui
