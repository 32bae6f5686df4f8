// Why the launcher's reader refuses a pack, in words. Only for reporting: whether a pack is
// refused is up to pack_check alone.
#pragma once

#include <stdint.h>

#include <string>

// The first fault in the pack's structure, naming the entry, its offset and what is wrong;
// "" when this walk finds none.
std::string explain_pack_fault(const uint8_t* pack, uint32_t size);
