#include "release/version_check.h"

#include <optional>

#include "common/utf_text.h"
#include "pe/pe_version.h"

namespace {

std::string shown(const std::string& text) { return text.empty() ? "none" : "\"" + display_text(text) + "\""; }

std::string shown(const std::u16string* text) { return text == nullptr ? "none" : "\"" + display_text(*text) + "\""; }

std::string shown(const std::optional<VersionNumber>& number) { return number ? version_number_text(*number) : "none"; }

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

    const VersionResource& v = *found;
    auto version = [](const std::string& text, const std::string& number) { return text + " (" + number + ")"; };
    return {
        {"product name", shown(expected.productName), shown(v.text(u"ProductName"))},
        {"product version", version(shown(expected.productVersion), expected.productVersionNumber),
         version(shown(v.text(u"ProductVersion")), shown(v.productVersion))},
        {"file version", version(shown(expected.fileVersion), expected.fileVersionNumber),
         version(shown(v.text(u"FileVersion")), shown(v.fileVersion))},
        {"company", shown(expected.company), shown(v.text(u"CompanyName"))},
        {"file description", shown(expected.fileDescription), shown(v.text(u"FileDescription"))},
        {"copyright", shown(expected.copyright), shown(v.text(u"LegalCopyright"))},
    };
}
