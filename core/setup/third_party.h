#pragma once
// The built-in inventory of outside components ("quarnel.third-party/1",
// compiled in from third_party/manifest.json), its reader, the licence
// listing of --licenses and the set of licence files a distribution carries.
// Pure functions over constant data: nothing is read from disk.
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace quarnel::core {

struct ThirdPartyPart {
    std::string name;
    std::string spdx;
    std::string license_file;
    bool distributed = false;
};

struct ThirdPartyComponent {
    std::string name;
    std::string version;
    std::string source;
    std::string copyright;
    std::string spdx;
    std::string license_file;
    std::string usage;
    std::string modifications;
    bool modified = false;
    bool distributed = false;
    std::vector<ThirdPartyPart> parts;
};

// The compiled-in document (UTF-8, CRLF line ends). Never fails.
std::string_view third_party_inventory_json();

// Components in document order. Throws std::runtime_error whose message
// begins "third_party/manifest.json: " on the first fault; never returns a
// partial list.
std::vector<ThirdPartyComponent> read_third_party_inventory(std::string_view text);

// The listing printed by --licenses between its own heading and closing note.
std::string third_party_listing_text(const std::vector<ThirdPartyComponent>& components);

// A copy of the member's text when it is present and a string; else empty.
std::string string_member(const json::Json& object, std::string_view key);

// File names of the licence texts a distribution carries in "licenses":
// those of distributed components and of their distributed parts, sorted by
// byte order, without duplicates.
std::vector<std::string> distributed_license_files(const std::vector<ThirdPartyComponent>& components);

}  // namespace quarnel::core
