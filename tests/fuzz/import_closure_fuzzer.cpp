// Fuzzes the import closure (pack/import_closure.h) over the files of a pack, as outside input
// gives them: each file's imports, exports and forwarders, CLR header, manifest and .NET runtime
// configuration are read without trusting them. The input is a sequence of files, each framed as
//   u16 name length, name, u32 data length, data      (little-endian; lengths cut to what is left)
// the first the main executable. For both processors the closure must end, throw nothing, give
// one entry a file and name a file of the pack in every problem and warning.
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "pack/import_closure.h"

namespace {

void check(bool condition) {
    if (!condition) abort();
}

const size_t kMaxFiles = 8;

struct Reader {
    const uint8_t* data;
    size_t size;

    size_t take_length(size_t bytes) {
        size_t value = 0;
        for (size_t i = 0; i < bytes && size; ++i, ++data, --size) value |= size_t(*data) << (8 * i);
        return value < size ? value : size;
    }
    std::vector<uint8_t> take(size_t length) {
        std::vector<uint8_t> out(data, data + length);
        data += length;
        size -= length;
        return out;
    }
};

void check_messages(const std::vector<PayloadProblem>& messages, size_t files) {
    for (const PayloadProblem& m : messages) check(m.fileIndex < files && !m.message.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    std::vector<std::string> names;
    std::vector<std::vector<uint8_t>> contents;
    while (in.size && names.size() < kMaxFiles) {
        std::vector<uint8_t> name = in.take(in.take_length(2));
        names.emplace_back(name.begin(), name.end());
        contents.push_back(in.take(in.take_length(4)));
    }
    if (names.empty()) return 0;
    std::vector<ClosureFile> files;
    for (size_t i = 0; i < names.size(); ++i) {
        bool isPe = contents[i].size() >= 2 && contents[i][0] == 'M' && contents[i][1] == 'Z';
        files.push_back({names[i], &contents[i], isPe});
    }
    for (PackSlot slot : {PackSlot::X64, PackSlot::X86}) {
        ImportClosure closure = import_closure(slot, files, 0, {"allowed.dll"});
        check(closure.entries.size() == files.size());
        check(closure.entries[0].reached);
        check_messages(closure.problems, files.size());
        check_messages(closure.warnings, files.size());
    }
    return 0;
}
