// The proof that a released file is this build's launcher plus its packs: its own packs (and its
// own version resource and icon, where they are not the launcher's) embedded into this build's
// linked launcher give its bytes, signature apart (the certificate table, its directory entry and
// the header checksum, which signing sets). Nothing else of the launcher can differ unseen: its
// code, its manifest, a header field, a byte after the last section.
#pragma once

#include <optional>
#include <string>

#include "embed/embed_packs.h"
#include "inspect/inspect_report.h"

// This build's linked launcher, read and checked against the SHA-256 the build recorded: throws
// ToolError when the build linked none or the file there is another.
Bytes this_builds_launcher();

// What the released file is made of over this build's linked launcher, as embed takes it: its
// packs, and its version resource and icon where they differ from the launcher's. Throws
// ToolError naming path when the file is not an image or lacks a pack, and naming the settings
// or the linked launcher when this build linked none or the file there is not the one it linked.
EmbedRequest release_parts(const std::string& path, const Bytes& released);

// Embeds request (release_parts, or packs made again) into this build's linked launcher and
// compares the result with released, signature apart: thisBuilds, or the first difference named.
LauncherIdentity compare_with_this_builds_launcher(const Bytes& released, EmbedRequest request);

// inspect_file with the proof: a released image that isn't this build's launcher plus its packs
// fails, with what differs. Throws ToolError when the file can't be read.
InspectReport inspect_release(const std::string& path, const InspectOptions& options);
