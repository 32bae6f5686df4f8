#include "ship/release_side.h"

std::vector<uint8_t> build_release_side(ReleaseSide side, std::ostream& err) {
    PackRequest pack;
    pack.mainName = side.mainName;
    pack.outputPath = side.label;
    pack.slot = side.slot;
    pack.jobs = side.jobs;
    pack.progress = side.progress;
    pack.allowMissing = side.allowMissing;
    pack.sources = std::move(side.sources);
    return build_pack(pack, err).bytes;
}
