// The check every command makes of the files it will write, before it reads or writes anything:
// an output never touches an input. A release written into its own input folder would be packed
// by the next release; an output that names an input would replace it; an output at a link
// would let the link decide what is overwritten.
#pragma once

#include <string>
#include <vector>

// A file the command will write.
struct OutputFile {
    std::string path;
    std::string what;    // "the released file", "the listing", ...
    std::string remedy;  // what the user changes to move it: "give another -o"
};

// A file or folder the command reads, and the option or argument that named it.
struct InputPath {
    std::string path;
    std::string givenAs;  // "--x64", "FILE", "--image"
};

// Throws ToolError naming the first output that can't be written as it must: its folder is
// missing, it is a link, a folder or anything else that isn't a regular file, it is one of the
// inputs or it lies inside an input folder (at any depth). Inputs that don't exist are left to
// the step that reads them.
void check_outputs(const std::vector<OutputFile>& outputs, const std::vector<InputPath>& inputs);
