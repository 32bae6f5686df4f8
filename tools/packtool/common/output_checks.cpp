#include "common/output_checks.h"

#include <sys/stat.h>

#include "common/file_io.h"
#include "common/paths.h"
#include "common/tool_error.h"

namespace {

// Whether the real folder path lies in container or is it.
bool lies_within(const std::string& path, const std::string& container) {
    if (path == container || container == "/") return true;
    return path.size() > container.size() && path.compare(0, container.size(), container) == 0 &&
           path[container.size()] == '/';
}

void check_against_input(const OutputFile& output, const std::string& outputFolder,
                         const std::optional<FileIdentity>& outputFile, const InputPath& input) {
    FileIdentity inputFile{};
    std::optional<mode_t> mode = kind_behind(input.path, &inputFile);
    if (!mode) return;
    if (S_ISDIR(*mode)) {
        std::optional<std::string> inputFolder = real_folder(input.path);
        if (!inputFolder || !lies_within(outputFolder, *inputFolder)) return;
        throw ToolError(output.path, "lies inside the input folder " + input.path + " (" + input.givenAs +
                                         "), so the next run would take " + output.what +
                                         " in as one of the tool's files; " + output.remedy + " outside " + input.path);
    }
    if (outputFile && *outputFile == inputFile) {
        throw ToolError(output.path, "is also an input (" + input.givenAs + " " + input.path + "): " + output.what +
                                         " would replace it; " + output.remedy);
    }
}

void check_output(const OutputFile& output, const std::vector<InputPath>& inputs) {
    std::string folder = folder_of(output.path);
    std::optional<std::string> realFolder = real_folder(folder);
    if (!realFolder) {
        throw ToolError(output.path,
                        "can't be written: the folder " + folder + " does not exist; create it, or " + output.remedy);
    }
    std::optional<mode_t> mode = kind_at(output.path);
    if (mode && S_ISLNK(*mode)) {
        throw ToolError(output.path, "is a link to " + link_target(output.path) + ": " + output.what +
                                         " is never written through a link, which would overwrite what it points "
                                         "to; remove the link, or " +
                                         output.remedy);
    }
    if (mode && !S_ISREG(*mode)) {
        throw ToolError(output.path,
                        "is " + kind_name(*mode) + ", and " + output.what + " is a file; " + output.remedy);
    }
    std::optional<FileIdentity> outputFile;
    FileIdentity identity{};
    if (mode && kind_behind(output.path, &identity)) outputFile = identity;
    for (const InputPath& input : inputs) check_against_input(output, *realFolder, outputFile, input);
}

}  // namespace

void check_outputs(const std::vector<OutputFile>& outputs, const std::vector<InputPath>& inputs) {
    for (const OutputFile& output : outputs) check_output(output, inputs);
}
