// The refusal every layer of the tool throws: what is wrong with which file. The command line
// shows it as "launcher-pack: FILE: message" and exits 1.
#pragma once

#include <stdint.h>

#include <stdexcept>
#include <string>
#include <vector>

// What the user may do about a refusal, as the layer that found it knows it, in no command's
// words: each command says the remedies it offers with its own options, and offers no other.
// A layer offers only remedies that leave a release which can work: nothing that ships a file
// which can only fail.
enum class Remedy {
    AddFile,             // put the DLL `name` among the files of the `side` pack
    AllowMissing,        // allow the DLL `name` to be missing: every user's machine has it
    SkipChecks,          // skip the payload checks: the file is harmless unless something loads it
    NameMainExecutable,  // name the tool's own program as the main executable
    ChooseProcessor,     // the main executable chose the pack's processor: name the one meant
    FollowLinks,         // pack what the links point to
    NameEachFile,        // a stored name is for one file, given before that file
    AllowTestSignature,  // pass a signature of the throwaway test PKI (test builds)
    WriteUnsigned,       // write the unsigned release, to sign it by hand
    NameImage,           // name the linked launcher to use
    NameRoots,           // name the roots a signature's chain reaches (a private or test root)
    AllowDemoBranding,   // release the demo tool with the demo's branding
};

struct Hint {
    Remedy remedy;
    std::string name{};  // the DLL, for AddFile and AllowMissing
    std::string side{};  // "x64" or "x86", for AddFile

    bool operator==(const Hint& other) const {
        return remedy == other.remedy && name == other.name && side == other.side;
    }
};

class ToolError : public std::runtime_error {
  public:
    // file may be empty for a fault that concerns no single file.
    ToolError(std::string file, const std::string& message, std::vector<Hint> hints = {})
        : std::runtime_error(message), file_(std::move(file)), hints_(std::move(hints)) {}
    const std::string& file() const { return file_; }
    const std::vector<Hint>& hints() const { return hints_; }

  private:
    std::string file_;
    std::vector<Hint> hints_;
};

// "1 entry", "2 entries".
inline std::string count_of(uint64_t count, const char* singular, const char* plural) {
    return std::to_string(count) + " " + (count == 1 ? singular : plural);
}
