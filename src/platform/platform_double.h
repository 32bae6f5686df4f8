// A recording test double of the platform layer, for the host unit tests. It keeps files in
// memory, records every call, and can be told what to return or which call should fail.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform.h"

namespace platform_double {

struct File {
    std::string bytes;
    uint32_t attributes = 0;  // 0: a plain file
    bool locked = false;      // CreateFileW on it fails (read-only, or held open without sharing)
    // What a handle opened on it reports, where that differs from its path: a file system that
    // follows a link even when told not to.
    std::optional<uint32_t> attributesThroughHandle;
};

struct MessageBox {
    std::u16string text;
    std::u16string caption;
    uint32_t type;
    bool hasOwner;
};

struct ProcessStart {
    bool hasApplicationName;
    std::u16string commandLine;
    bool hasProcessAttributes, hasThreadAttributes, inheritHandles;
    uint32_t creationFlags;
    bool hasEnvironment, hasCurrentDirectory;
    uint32_t startupInfoSize;
    bool processInformationZeroed;
};

struct FileOperation {
    platform::ShFileOpStruct fields;
    std::u16string pattern;
    std::u16string unitsAfterPattern;  // the three units behind the pattern when the call was made
};

struct Config {
    uint16_t nativeArchitecture = 0;
    std::u16string tempPath = u"C:\\Users\\u\\AppData\\Local\\Temp\\";
    std::optional<uint32_t> tempPathResult;  // what GetTempPathW returns, if not the length
    std::optional<std::u16string> commandLine = u"\"C:\\Downloads\\start.exe\"";
    std::map<std::u16string, std::string> resources;  // by upper-case name
    bool loadResourceFails = false;
    bool heapAllocFails = false;
    bool createProcessFails = false;
    bool setDllDirectoriesMissing = false;
    std::u16string userSid = u"S-1-5-21-1-2-3-1001";
    bool securityFails = false;
    std::optional<uint32_t> shortWriteBy;  // every WriteFile writes this many bytes fewer
    bool writeFails = false;
    bool closeFails = false;
    // 1-based: the N-th platform call of the run returns its failure value. 0: none fails.
    unsigned failCall = 0;
};

struct State {
    Config config;
    std::map<std::u16string, File> files;  // files and folders by full path
    std::vector<std::string> calls;        // operation names, in call order
    std::vector<MessageBox> boxes;
    std::vector<ProcessStart> processes;
    std::vector<FileOperation> fileOperations;
    std::vector<std::u16string> createdFiles;  // paths given to CreateFileW that succeeded
    std::vector<std::u16string> sddl;          // security descriptors applied
    // Loaded resources are copied to blocks of exactly their size, so that a sanitizer catches a
    // read past a resource's end.
    std::vector<std::unique_ptr<uint8_t[]>> loadedResources;
    unsigned heapAllocations = 0, heapReleases = 0, openHandles = 0;
    bool failedOnPurpose = false;              // the failCall-th call was made and failed
};

// The double's state; reset() before each test.
State& state();
void reset();

// Test helpers.
void add_resource(const std::u16string& upperCaseName, const std::string& bytes);
void add_folder(const std::u16string& path, uint32_t extraAttributes = 0);
bool has_file(const std::u16string& path);
std::string file_bytes(const std::u16string& path);
std::u16string staging_folder();  // the default temp path followed by the folder name

}  // namespace platform_double
