#pragma once
// A document a test or a sheet verdict rests on, as the catalogue names it
// and the run, the scan and the exports carry it on.
#include <string>

namespace quarnel::core {

struct SheetSource {
    std::string title;
    std::string url;
    std::string section;
    std::string checked_on;
};

}  // namespace quarnel::core
