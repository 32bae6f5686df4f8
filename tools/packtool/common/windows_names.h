// File names as Windows uses them: the launcher's file-name rules in words, and names that would
// be one file in one folder (common/case_folding.h: when two names mean the same file).
#pragma once

#include <stddef.h>

#include <optional>
#include <string>
#include <unordered_map>

#include "common/case_folding.h"
#include "launcher/file_names.h"

// The file-name rule a fault stands for, in words ("" for kFileNameAllowed).
std::string file_name_fault_words(FileNameFault fault);

// Finds names that would be one file once written into one folder on Windows.
class SameFileFinder {
  public:
    // The index of an earlier name that is the same file on Windows as name, or nullopt (and
    // name is remembered under index).
    std::optional<size_t> earlier_same_file(const std::u16string& name, size_t index) {
        auto [first, isNew] = firstWithName_.emplace(file_system_upper(name), index);
        if (isNew) return std::nullopt;
        return first->second;
    }

  private:
    std::unordered_map<std::u16string, size_t> firstWithName_;  // upper-cased name -> index
};
