#include "pe/pe_manifest.h"

#include <expat.h>

#include <memory>

#include "pe/pe_resources.h"

namespace {

// Expat gives names as "namespace|local" with this separator.
const char kSeparator = '|';
const std::string kAsmV1 = "urn:schemas-microsoft-com:asm.v1";

// Where the parse is: the elements open from the root, by local name in the asm.v1 namespace
// ("" for any other element, which Windows ignores).
struct ParseState {
    XML_Parser parser;
    std::vector<std::string> open;
    ManifestDependencies result;
    std::string refused;  // why the parse was stopped: "" when it wasn't
};

void refuse(ParseState& state, const std::string& why) {
    if (state.refused.empty()) state.refused = why;
    XML_StopParser(state.parser, XML_FALSE);
}

AssemblyIdentity identity_of(const XML_Char** attributes) {
    AssemblyIdentity identity;
    for (size_t i = 0; attributes[i]; i += 2) {
        std::string attribute = attributes[i];
        std::string value = attributes[i + 1];
        if (attribute == "type") identity.type = value;
        if (attribute == "name") identity.name = value;
        if (attribute == "version") identity.version = value;
        if (attribute == "processorArchitecture") identity.processorArchitecture = value;
        if (attribute == "publicKeyToken") identity.publicKeyToken = value;
        if (attribute == "language") identity.language = value;
    }
    return identity;
}

std::string local_name(const XML_Char* name) {
    std::string full = name;
    size_t at = full.find(kSeparator);
    if (at == std::string::npos || full.compare(0, at, kAsmV1) != 0) return "";
    return full.substr(at + 1);
}

bool path_is(const std::vector<std::string>& open, const std::vector<std::string>& tail) {
    if (open.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), open.end() - tail.size());
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** attributes) {
    ParseState& state = *static_cast<ParseState*>(data);
    state.open.push_back(local_name(name));
    if (state.open.size() == 1 && state.open[0] != "assembly")
        return refuse(state, "its root is not the assembly element of the namespace " + kAsmV1);
    if (state.open.size() == 2 && path_is(state.open, {"assembly", "assemblyIdentity"}))
        state.result.identity = identity_of(attributes);
    if (state.open.size() == 4 && path_is(state.open, {"assembly", "dependency", "dependentAssembly", "assemblyIdentity"}))
        state.result.assemblies.push_back(identity_of(attributes));
}

// Windows' manifest parser has no DTDs: a document type is refused where it starts, before any
// entity it declares could be read, let alone expanded.
void XMLCALL on_doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
    refuse(*static_cast<ParseState*>(data), "it has a DOCTYPE, which Windows' manifest parser refuses");
}

void XMLCALL on_entity(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                       const XML_Char*, const XML_Char*) {
    refuse(*static_cast<ParseState*>(data), "it declares an entity, which Windows' manifest parser refuses");
}

void XMLCALL on_end(void* data, const XML_Char*) {
    ParseState& state = *static_cast<ParseState*>(data);
    if (!state.open.empty()) state.open.pop_back();
}

}  // namespace

std::optional<Bytes> manifest_resource(const Bytes& image, uint16_t id) {
    PeLayout layout = read_pe_layout(image);
    for (const Resource& r : read_resources(image, layout)) {
        if (!r.type.named && r.type.id == kRtManifest && !r.name.named && r.name.id == id) return Bytes(r.data);
    }
    return std::nullopt;
}

ManifestDependencies manifest_dependencies(const uint8_t* text, size_t size) {
    std::unique_ptr<XML_ParserStruct, void (*)(XML_Parser)> parser(XML_ParserCreateNS(nullptr, kSeparator),
                                                                   XML_ParserFree);
    ParseState state;
    state.parser = parser.get();
    if (!parser) {
        state.result.error = "out of memory";
        return state.result;
    }
    XML_SetUserData(parser.get(), &state);
    XML_SetElementHandler(parser.get(), on_start, on_end);
    XML_SetStartDoctypeDeclHandler(parser.get(), on_doctype);
    XML_SetEntityDeclHandler(parser.get(), on_entity);
    // Entities stay unexpanded beyond expat's bounds; a manifest has no document type at all.
    XML_SetParamEntityParsing(parser.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    bool parsed = true;
    // Fed in pieces: expat takes an int length.
    const size_t piece = 1 << 20;
    for (size_t at = 0; parsed && at < size; at += piece) {
        size_t length = std::min(piece, size - at);
        parsed = XML_Parse(parser.get(), reinterpret_cast<const char*>(text + at), int(length), 0) == XML_STATUS_OK;
    }
    if (parsed) parsed = XML_Parse(parser.get(), "", 0, 1) == XML_STATUS_OK;
    if (!state.refused.empty()) {
        state.result.error = state.refused;
        state.result.identity.reset();
        state.result.assemblies.clear();
    } else if (!parsed) {
        state.result.error = std::string(XML_ErrorString(XML_GetErrorCode(parser.get()))) + " at line " +
                             std::to_string(XML_GetCurrentLineNumber(parser.get())) + ", column " +
                             std::to_string(XML_GetCurrentColumnNumber(parser.get()) + 1);
        state.result.assemblies.clear();
    }
    return state.result;
}
