// What a released launcher image must declare to Windows, checked fact by fact.
#pragma once

#include <string>
#include <vector>

#include "pe_image.h"
#include "pe_resources.h"

struct FactMismatch {
    std::string fact;
    std::string expected;
    std::string found;
};

// "RT_RCDATA" for the types the launcher carries, the number for others.
std::string type_label(const ResourceKey& type);

// One line per resource: type, name or ID, language, size.
std::string resource_label(const Resource& r);

// Every fact of the released image that differs. expectSigned: the certificate table must be
// there and well placed; otherwise (the file before signing) it must be absent.
std::vector<FactMismatch> check_release_facts(const PeImage& image, const std::vector<Resource>& resources,
                                              bool expectSigned);
