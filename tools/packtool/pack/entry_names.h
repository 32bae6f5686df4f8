// Entries whose files would be one file once the launcher writes them into its one folder.
#pragma once

#include <stddef.h>

#include <optional>
#include <string>
#include <unordered_map>

#include "common/case_folding.h"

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
