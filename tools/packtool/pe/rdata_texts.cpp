#include "pe/rdata_texts.h"

namespace {

const Section* rdata(const PeImage& image) {
    for (const Section& s : image.sections)
        if (s.name == ".rdata" && fits(s.pointerToRawData, s.sizeOfRawData, image.bytes.size())) return &s;
    return nullptr;
}

char16_t unit_at(const PeImage& image, uint64_t at) { return char16_t(get_u16(image.bytes, at, "the .rdata section")); }

bool printable_ascii(char16_t unit) { return unit >= 0x20 && unit < 0x7F; }

}  // namespace

bool rdata_holds_literal(const PeImage& image, const std::u16string& text) {
    const Section* s = rdata(image);
    if (s == nullptr || text.empty()) return false;
    uint64_t start = s->pointerToRawData, end = start + s->sizeOfRawData;
    for (uint64_t at = start; at + 2 * (text.size() + 1) <= end; at += 2) {
        bool same = true;
        for (size_t i = 0; same && i <= text.size(); ++i)
            same = unit_at(image, at + 2 * i) == (i < text.size() ? text[i] : u'\0');
        if (same && (at == start || !printable_ascii(unit_at(image, at - 2)))) return true;
    }
    return false;
}

std::vector<std::u16string> rdata_texts(const PeImage& image) {
    std::vector<std::u16string> texts;
    const Section* s = rdata(image);
    if (s == nullptr) return texts;
    std::u16string run;
    for (uint64_t at = s->pointerToRawData; at + 1 < uint64_t(s->pointerToRawData) + s->sizeOfRawData; at += 2) {
        char16_t unit = unit_at(image, at);
        if (unit == 0 && run.size() > 1) texts.push_back(run);
        if (printable_ascii(unit))
            run += unit;
        else
            run.clear();
    }
    return texts;
}
