#include "pack/runtime_loads.h"

#include "pack/redistributables.h"
#include "pack/windows_dlls.h"

RuntimeLoad runtime_load(PackSlot slot, const std::string& text, const std::function<bool(const std::string&)>& own) {
    for (size_t from = 0; from + 4 < text.size(); ++from) {
        std::string name = text.substr(from);
        if (own(name) || redistributable_of(slot, name)) return {};
        if (std::optional<WindowsDll> windows = windows_dll(slot, std::u16string(name.begin(), name.end())))
            return *windows->feature ? RuntimeLoad{name, true} : RuntimeLoad{};
    }
    return {text, false};
}
