// Whole-file reads and writes for the tool, with problems described for the user, and the facts
// about paths that the checks of inputs and outputs need.
#pragma once

#include <stdint.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

// Whether a link at the path itself is followed. Links among the folders leading to it always are.
enum class LinkAtPath { Followed, Refused };

// Reads the regular file at path whole. Nothing that isn't a regular file is read, and none of
// it blocks: a FIFO, a device or a socket is refused as what it is, and so is a link when links
// is Refused. On failure returns false and sets problem to what went wrong, e.g. "can't be
// opened: No such file or directory". A file longer than maxBytes is refused before any of it
// is read.
bool read_file(const std::string& path, uint64_t maxBytes, LinkAtPath links, std::vector<uint8_t>* data,
               std::string* problem);

// Writes data to a new file next to path (an unguessable name in the same folder) and renames
// it over path once it is complete and flushed, so that path holds either its old contents or
// all of data, never a part. A link at path is replaced, never written through.
bool write_file_replacing(const std::string& path, const std::vector<uint8_t>& data, std::string* problem);

// The same two, throwing ToolError naming path instead of returning false. read_file_or_refuse
// follows a link at path: it reads a file the user named.
std::vector<uint8_t> read_file_or_refuse(const std::string& path, uint64_t maxBytes);
void write_file_or_refuse(const std::string& path, const std::vector<uint8_t>& data);

// Writes data to a new file with an unguessable name beside path ("path.NAME-XXXXXX") and
// returns its name: a step's file that no one else can have made or be holding. Throws ToolError.
std::string write_temporary_beside(const std::string& path, const std::string& label, const std::vector<uint8_t>& data);

// One file on its file system, whatever path names it.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
};

// What is at path, a link there not followed; nullopt when nothing is (or it can't be examined).
std::optional<mode_t> kind_at(const std::string& path);
// The same, following links; with the identity of what it found.
std::optional<mode_t> kind_behind(const std::string& path, FileIdentity* identity = nullptr);

// "a folder", "a FIFO (named pipe)", "a link", ...: what a mode of kind_at names, for messages.
std::string kind_name(mode_t mode);

// Where the link at path points, as the link says it; "" when path is no link.
std::string link_target(const std::string& path);

// The folder's absolute path with every link and "." or ".." resolved; nullopt when it is no
// folder that exists.
std::optional<std::string> real_folder(const std::string& folder);
