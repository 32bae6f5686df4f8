// What the PE tests share besides tests/support: sample packs, the embedded and signed test
// image, and small patches to copies of an image.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "pe/pe_image.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_packs.h"
#include "tests/support/tool_runs.h"

// Two small valid packs, different from each other.
Bytes sample_pack_x64();
Bytes sample_pack_x86();

// Runs embed on the linked test image with the two packs, writing folder's "released.exe".
std::string embed_into_fixture(const ScratchFolder& folder, const Bytes& x64, const Bytes& x86);

// Signs in with the build's throwaway certificate (osslsigncode) as a release is signed, writing
// out, with the build's description (or the one given); its chains verify against PE_SIGN_ROOTS.
void sign(const std::string& in, const std::string& out, const std::string& description = PE_SIGN_DESCRIPTION);

// Signs in with res/sign.sh's throwaway test PKI, writing out and its root to caOut.
void sign_with_test_pki(const std::string& in, const std::string& out, const std::string& caOut);

// Recomputes the header checksum of a patched copy, so that only the patched fact differs.
void fix_checksum(Bytes& bytes);
