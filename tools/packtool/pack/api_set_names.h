// The names of API set contracts ("api-ms-win-core-file-l1-2-4"), as Windows' schema looks them up.
#pragma once

#include <string>

// The contract without its revision: up to its last hyphen, which Windows' schema lookup ignores
// the rest after ("api-ms-win-core-file-l1-2-4" is "api-ms-win-core-file-l1-2"). A name without a
// hyphen is itself. For narrow and UTF-16 names alike.
template <typename Text>
Text without_revision(const Text& contract) {
    size_t hyphen = contract.rfind(typename Text::value_type('-'));
    return hyphen == Text::npos ? contract : contract.substr(0, hyphen);
}
