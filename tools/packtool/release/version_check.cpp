#include "release/version_check.h"

#include <optional>

#include "common/utf_text.h"

namespace {

std::string shown(const std::string& text) { return text.empty() ? "none" : "\"" + display_text(text) + "\""; }

std::string shown(const std::u16string* text) { return text == nullptr ? "none" : "\"" + display_text(*text) + "\""; }

std::string shown(const std::optional<VersionNumber>& number) { return number ? version_number_text(*number) : "none"; }

std::string value_of(const std::map<std::string, std::string>& values, const std::string& key) {
    auto found = values.find(key);
    return found == values.end() ? "" : found->second;
}

}  // namespace

std::vector<Fact> check_version_resource(const std::vector<Resource>& resources, const VersionExpectations& expected) {
    std::optional<VersionResource> found;
    std::string presence = "none";
    try {
        found = find_version_resource(resources);
        if (found) presence = "present";
    } catch (const PeError& e) {
        presence = std::string("unreadable: ") + e.what();
    }
    if (!expected.linked() || !found) return {{"version resource", expected.linked() ? "present" : "none", presence}};

    std::vector<Fact> facts;
    for (const VersionText& t : kVersionTexts) {
        Fact f{t.fact, shown(value_of(expected.texts, t.key)), shown(found->text(t.name))};
        if (t.number) {
            f.expected += " (" + value_of(expected.numbers, t.key) + ")";
            f.found += " (" + shown((*found).*t.number) + ")";
        }
        facts.push_back(f);
    }
    return facts;
}
