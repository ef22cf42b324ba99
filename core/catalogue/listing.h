#pragma once
// The two renderings of the whole catalogue: the "quarnel.tests/1" document
// for tools and the Japanese text listing for people. Both return the text;
// printing it is the caller's job.
#include <string>

namespace quarnel::core {

std::string tests_json();
std::string tests_text();

}  // namespace quarnel::core
