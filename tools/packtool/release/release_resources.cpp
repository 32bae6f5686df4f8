#include "release/release_resources.h"

#include <algorithm>

#include "common/tool_error.h"
#include "common/utf_text.h"
#include "pe/res_file.h"
#include "pe/version_block.h"

namespace {

const uint16_t kLauncherLanguage = 0x0809;  // English (United Kingdom): res/launcher.rc's
const uint16_t kLauncherIconGroup = 101;
const uint16_t kVersionId = 1;

bool of_type(const Resource& r, uint16_t type) { return !r.type.named && r.type.id == type; }

void remove_type(std::vector<Resource>& resources, uint16_t type) {
    resources.erase(std::remove_if(resources.begin(), resources.end(), [&](const Resource& r) { return of_type(r, type); }),
                    resources.end());
}

std::string text_of(const std::map<std::string, std::string>& texts, const std::string& key) {
    auto found = texts.find(key);
    return found == texts.end() ? "" : found->second;
}

}  // namespace

const char* const kVersionRule = "1 to 4 numbers of 0 to 65535 with dots between them, e.g. 2.1 or 2.1.0.7";

std::vector<Resource> with_release_resources(std::vector<Resource> resources, const ReleaseResources& release) {
    uint16_t language = kLauncherLanguage;
    ResourceKey group = ResourceKey::of_id(kLauncherIconGroup);
    auto found = std::find_if(resources.begin(), resources.end(), [](const Resource& r) { return of_type(r, kRtGroupIcon); });
    if (found != resources.end()) {
        language = found->language;
        group = found->name;
    }
    if (release.icon) {
        remove_type(resources, kRtIcon);
        remove_type(resources, kRtGroupIcon);
        for (Resource& r : icon_resources(*release.icon, group, language)) resources.push_back(std::move(r));
    }
    if (release.version) {
        remove_type(resources, kRtVersion);
        Resource version;
        version.type = ResourceKey::of_id(kRtVersion);
        version.name = ResourceKey::of_id(kVersionId);
        version.language = language;
        version.data = write_version_block(*release.version);
        resources.push_back(std::move(version));
    }
    sort_as_resource_tree(resources);
    return resources;
}

std::optional<VersionNumber> windows_version(const std::string& text) {
    VersionNumber number{};
    size_t part = 0, at = 0;
    while (true) {
        size_t end = text.find('.', at);
        std::string digits = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (part == 4 || digits.empty() || digits.size() > 5 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        unsigned long value = std::stoul(digits);
        if (value > 0xFFFF) return std::nullopt;
        number[part++] = uint16_t(value);
        if (end == std::string::npos) return number;
        at = end + 1;
    }
}

VersionResource release_version(const VersionExpectations& build, const std::map<std::string, std::string>& texts) {
    VersionResource version;
    version.stringTable = u"080904B0";  // the launcher's language, UTF-16
    version.fileVersion = version.productVersion = VersionNumber{};
    for (const VersionText& t : kVersionTexts) {
        std::string text = texts.count(t.key) ? text_of(texts, t.key) : text_of(build.texts, t.key);
        if (text.empty()) continue;
        std::u16string unicode;
        if (!utf8_to_utf16(text, &unicode))
            throw ToolError("", std::string("the ") + t.fact + " is not UTF-8 text: give it in UTF-8");
        version.texts.emplace_back(t.name, unicode);
        if (!t.number) continue;
        std::optional<VersionNumber> number = windows_version(text);
        if (!number)
            throw ToolError("", std::string("the ") + t.fact + " is not a version Windows can read: give " + kVersionRule);
        version.*t.number = *number;
    }
    return version;
}

VersionExpectations version_expectations_of(const VersionResource& version) {
    VersionExpectations expected;
    for (const VersionText& t : kVersionTexts) {
        const std::u16string* text = version.text(t.name);
        expected.texts[t.key] = text ? utf16_to_utf8(*text) : "";
        if (t.number) expected.numbers[t.key] = version_number_text((version.*t.number).value_or(VersionNumber{}));
    }
    return expected;
}

void expect_release_resources(const ReleaseResources& release, ReleaseExpectations& expected,
                              BrandingExpectations& branding) {
    if (release.empty()) return;
    std::vector<Resource> resources = with_release_resources(expected.launcherResources.value_or(std::vector<Resource>{}), release);
    if (expected.launcherResources) expected.resources = expected_resources_of(resources);
    if (release.icon) expected.icon = branding.icon = icon_images(resources);
    if (release.version) branding.version = version_expectations_of(*release.version);
}
