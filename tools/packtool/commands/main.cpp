// launcher-pack: the release-side tool that makes, ships and checks the launcher's packs.
#include <iostream>

#include "commands/check_signing_command.h"
#include "commands/command_line.h"
#include "commands/embed_command.h"
#include "commands/inspect_command.h"
#include "commands/pack_command.h"
#include "commands/release_command.h"
#include "commands/verify_command.h"

static const std::vector<Command> kCommands = {
    {"release", "ship a tool: pack both sides, embed, sign, inspect", release_usage, release_command},
    {"pack", "compress files into one pack", pack_usage, pack_command},
    {"embed", "add the two packs to a linked launcher image", embed_usage, embed_command},
    {"inspect", "check and show a pack or a released image", inspect_usage, inspect_command},
    {"check-signing", "check the signing set-up a release would use", check_signing_usage, check_signing_command},
    {"verify", "prove a release is this build's launcher with the files given", verify_usage, verify_command},
};

int main(int argc, char** argv) {
    // argv[0] is left out: for "launcher-pack inspect a.exe", args holds "inspect" and "a.exe".
    CommandArgs args(argv + 1, argv + argc);
    return dispatch(kCommands, args, std::cout, std::cerr);
}
