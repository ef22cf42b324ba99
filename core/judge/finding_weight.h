#pragma once
// Which finding a test's code names when the test has several: the heaviest,
// the first of equal weight. A user who filters the results by code must
// find the finding that breaks what they meet, not the one found first.
#include <string>
#include <string_view>

namespace quarnel::core {

// 2: breaks what the user sees or can do (the picture falls apart, the
// main thread stops answering); 0: a finding its own text allows a
// framework to make by design; 1: every other. The timing warnings of the
// audio (too little margin, spikes, late blocks) weigh alike: which of them
// a busy PC shows beside the others changes from run to run, and a code
// that moved with it would tell less than the first found.
int finding_weight(std::string_view code);

}  // namespace quarnel::core
