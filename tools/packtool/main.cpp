// launcher-pack: the release-side tool that makes and checks the launcher's packs.
#include <iostream>

#include "command_line.h"
#include "embed_command.h"
#include "inspect_command.h"
#include "pack_command.h"

// Each row gives a command's name, summary, usage text and handler; a new command needs a row
// here.
static const std::vector<Command> kCommands = {
    {"pack", "compress files into one pack", kPackUsage, pack_command},
    {"inspect", "check and list a pack or a released image", kInspectUsage, inspect_command},
    {"embed", "add the two packs to a linked launcher image", kEmbedUsage, embed_command},
};

int main(int argc, char** argv) {
    // Leaves out argv[0], the program's own name, so the list begins with the command.
    CommandArgs args(argv + 1, argv + argc);
    return dispatch(kCommands, args, std::cout, std::cerr);
}
