// Writes the resources of the test image: a 48x48 32-bit icon (9640 bytes of image) and a
// 559-byte manifest, the sizes a released launcher carries.
#include <stdint.h>
#include <stdio.h>

#include <string>

namespace {

void put16(std::string& out, uint32_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8 & 0xFF);
}
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

std::string icon_file() {
    const uint32_t side = 48;
    std::string image;
    put32(image, 40);  // BITMAPINFOHEADER: width, height of image and mask, 1 plane, 32 bits
    put32(image, side);
    put32(image, 2 * side);
    put16(image, 1);
    put16(image, 32);
    for (int i = 0; i < 6; ++i) put32(image, 0);
    for (uint32_t i = 0; i < side * side; ++i) put32(image, 0xFF2060C0);
    image.append(side * 8, '\0');  // the AND mask: 48 bits a row, padded to 8 bytes

    std::string file;
    put16(file, 0);  // ICONDIR: reserved, type 1, one image
    put16(file, 1);
    put16(file, 1);
    file += char(side);
    file += char(side);
    file += '\0';
    file += '\0';
    put16(file, 1);
    put16(file, 32);
    put32(file, uint32_t(image.size()));
    put32(file, 22);
    return file + image;
}

const char kManifest[] =
    "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
    "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
    "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v3\"><security><requestedPrivileges>"
    "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"></requestedExecutionLevel>"
    "</requestedPrivileges></security></trustInfo><application xmlns=\"urn:schemas-microsoft-com:asm.v3\">"
    "<windowsSettings><dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">true"
    "</dpiAware></windowsSettings></application></assembly>";

bool write(const std::string& path, const std::string& bytes) {
    FILE* f = fopen(path.c_str(), "wb");
    bool ok = f && fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f) ok = fclose(f) == 0 && ok;
    if (!ok) fprintf(stderr, "make_fixture_resources: can't write %s\n", path.c_str());
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: make_fixture_resources ICON.ico APP.manifest\n");
        return 2;
    }
    std::string manifest(kManifest, sizeof kManifest - 1);
    manifest.resize(559, ' ');  // "asInvoker" is shorter than the release's level; pad the tail
    return write(argv[1], icon_file()) && write(argv[2], manifest) ? 0 : 1;
}
