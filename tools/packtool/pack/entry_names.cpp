#include "pack/entry_names.h"

#include "common/windows_names.h"

std::string entry_name_problem(const std::u16string& name) {
    if (name.size() > kMaxEntryNameUnits) {
        return "is " + std::to_string(name.size()) + " UTF-16 units long; the most a name may have is " +
               std::to_string(kMaxEntryNameUnits);
    }
    return file_name_fault_words(file_name_fault(name.data(), static_cast<uint32_t>(name.size())));
}
