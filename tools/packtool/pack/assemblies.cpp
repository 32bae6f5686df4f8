#include "pack/assemblies.h"

#include <vector>

namespace {

// The assemblies of Windows' own WinSxS that programs' manifests depend on, as Windows 10 22H2's
// and Windows 11 23H2's WinSxS folders name them (amd64_microsoft.windows.common-controls_
// 6595b64144ccf1df_6.0.19041.4355_none_..., x86_microsoft.windows.gdiplus_6595b64144ccf1df_
// 1.1.19041.4355_none_...; and the publisher policies that redirect every earlier version of a
// line to the installed one). A dependency names a line by its first two numbers; its later two
// are redirected to the installed build, so any of them is found.
struct WindowsAssembly {
    const char* name;
    std::vector<const char*> lines;  // "6.0": the versions 6.0.*.* that Windows provides
};

const char* const kMicrosoftToken = "6595b64144ccf1df";

const WindowsAssembly kAssemblies[] = {
    {"Microsoft.Windows.Common-Controls", {"5.82", "6.0"}},
    {"Microsoft.Windows.GdiPlus", {"1.0", "1.1"}},
    {"Microsoft.Windows.IsolationAutomation", {"6.0"}},
    {"Microsoft.Windows.SystemCompatible", {"6.0"}},
};

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

bool same_text(const std::string& a, const std::string& b) { return lower(a) == lower(b); }

// The processor architectures whose assemblies a program of slot's processor loads.
bool architecture_fits(PackSlot slot, const std::string& architecture) {
    std::string a = lower(architecture);
    if (a == "*") return true;
    return slot == PackSlot::X64 ? a == "amd64" : a == "x86";
}

// A version of four numbers of 0 to 65535 with dots between them, as Windows requires.
bool is_four_part_version(const std::string& version) {
    size_t parts = 0, digits = 0;
    unsigned long value = 0;
    for (char c : version + ".") {
        if (c == '.') {
            if (digits == 0 || value > 65535) return false;
            ++parts, digits = 0, value = 0;
        } else if (c >= '0' && c <= '9' && digits < 6) {
            value = value * 10 + unsigned(c - '0'), ++digits;
        } else {
            return false;
        }
    }
    return parts == 4;
}

std::string line_of(const std::string& version) {
    size_t second = version.find('.', version.find('.') + 1);
    return version.substr(0, second);
}

}  // namespace

std::string identity_text(const AssemblyIdentity& id) {
    auto part = [](const char* what, const std::string& value) {
        return std::string(what) + " " + (value.empty() ? "(none)" : value);
    };
    return id.name + (id.version.empty() ? "" : " " + id.version) + " (" + part("type", id.type) + ", " +
           part("processorArchitecture", id.processorArchitecture) + ", " +
           part("publicKeyToken", id.publicKeyToken) + ", " + part("language", id.language) + ")";
}

std::string windows_assembly_mismatch(PackSlot slot, const AssemblyDependency& dependency) {
    for (const WindowsAssembly& assembly : kAssemblies) {
        if (!same_text(assembly.name, dependency.name)) continue;
        std::string windows = std::string("Windows' ") + assembly.name;
        if (!same_text(dependency.type, "win32")) return windows + " is of type win32, not \"" + dependency.type + "\"";
        if (!same_text(dependency.publicKeyToken, kMicrosoftToken))
            return windows + " has the public key token " + kMicrosoftToken + ", not \"" + dependency.publicKeyToken +
                   "\"";
        if (!architecture_fits(slot, dependency.processorArchitecture))
            return windows + " is there for processorArchitecture " + (slot == PackSlot::X64 ? "amd64" : "x86") +
                   " (or *) in a " + slot_name(slot) + " program, not \"" + dependency.processorArchitecture + "\"";
        if (!dependency.language.empty() && dependency.language != "*")
            return windows + " is language-neutral: a dependency names it with language * or none, not \"" +
                   dependency.language + "\"";
        bool known = false;
        std::string lines;
        for (const char* line : assembly.lines) {
            known = known || (is_four_part_version(dependency.version) && line_of(dependency.version) == line);
            lines += std::string(lines.empty() ? "" : " and ") + line + ".*";
        }
        if (!known) return windows + " is there in the versions " + lines + ", not \"" + dependency.version + "\"";
        return "";
    }
    return "none";
}

std::string private_assembly_mismatch(PackSlot slot, const AssemblyDependency& dependency,
                                      const AssemblyIdentity& found) {
    auto differs = [](const char* what, const std::string& wanted, const std::string& has) {
        return std::string(what) + " \"" + has + "\" where the dependency names \"" + wanted + "\"";
    };
    if (!same_text(found.name, dependency.name)) return differs("the name", dependency.name, found.name);
    if (!same_text(found.type, dependency.type)) return differs("the type", dependency.type, found.type);
    if (found.version != dependency.version) return differs("the version", dependency.version, found.version);
    if (!same_text(found.publicKeyToken, dependency.publicKeyToken))
        return differs("the public key token", dependency.publicKeyToken, found.publicKeyToken);
    if (dependency.processorArchitecture != "*" &&
        !same_text(found.processorArchitecture, dependency.processorArchitecture))
        return differs("the processorArchitecture", dependency.processorArchitecture, found.processorArchitecture);
    if (!found.processorArchitecture.empty() && !architecture_fits(slot, found.processorArchitecture) &&
        !same_text(found.processorArchitecture, "msil"))
        return "the processorArchitecture \"" + found.processorArchitecture + "\", which a " + slot_name(slot) +
               " program can't load";
    if (dependency.language != "*" && !same_text(found.language, dependency.language) &&
        !(dependency.language.empty() && same_text(found.language, "neutral")))
        return differs("the language", dependency.language, found.language);
    return "";
}
