// Writes the launcher's icon: a .ico file holding one 48 x 48 image at 32 bits per pixel, an
// uncompressed DIB with a real alpha channel and the 1-bit AND mask that matches it.
//
// The picture (a blue shield carrying a gold padlock) is drawn from a few shapes, sampled 8 x 8
// times per pixel for a smooth edge. All geometry is integer arithmetic in 1/16 pixel units, so
// every compiler on every machine writes the same bytes.
//
// Usage: icon_generator OUT.ico
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kSize = 48;    // pixels each way
constexpr int kUnit = 16;    // geometry units per pixel
constexpr int kSamples = 8;  // samples per pixel each way
constexpr int kPixelBytes = kSize * kSize * 4;
constexpr int kMaskRowBytes = 8;  // 48 bits, padded to a multiple of 32 bits
constexpr int kMaskBytes = kSize * kMaskRowBytes;
constexpr int kHeaderBytes = 40;                                      // BITMAPINFOHEADER
constexpr int kImageBytes = kHeaderBytes + kPixelBytes + kMaskBytes;  // 9,640
constexpr int kDirBytes = 6 + 16;                                     // ICONDIR and its one entry

struct Rgb {
    int r, g, b;
};

constexpr Rgb kNavy{20, 45, 95};

int64_t sq(int64_t v) { return v * v; }

bool in_circle(int x, int y, int cx, int cy, int r) { return sq(x - cx) + sq(y - cy) <= sq(r); }

// The shield outline shrunk by `inset` units: a rectangle with rounded top corners whose lower
// half narrows to a point between two circular arcs (an ogive). Shrinking keeps every arc's
// centre and takes the inset off its radius, which is an exact parallel curve.
bool in_shield(int x, int y, int inset) {
    const int left = 7 * kUnit + inset, right = 41 * kUnit - inset, top = 3 * kUnit + inset;
    const int corner = 6 * kUnit - inset;
    const int waist = 24 * kUnit;  // where the straight sides end and the arcs begin
    const int arc = 344 - inset;   // arc radius; the point lands near y = 45 px
    if (x < left || x > right || y < top) return false;
    // The corner circles keep their centres whatever the inset.
    const int corner_left = 13 * kUnit, corner_right = 35 * kUnit, corner_top = 9 * kUnit;
    if (y < waist) {
        if (y < corner_top && x < corner_left) return in_circle(x, y, corner_left, corner_top, corner);
        if (y < corner_top && x > corner_right) return in_circle(x, y, corner_right, corner_top, corner);
        return true;
    }
    return in_circle(x, y, 312, waist, arc) && in_circle(x, y, 2 * 24 * kUnit - 312, waist, arc);
}

bool in_rounded_rect(int x, int y, int left, int top, int right, int bottom, int radius) {
    if (x < left || x > right || y < top || y > bottom) return false;
    const int cx = x < left + radius ? left + radius : (x > right - radius ? right - radius : x);
    const int cy = y < top + radius ? top + radius : (y > bottom - radius ? bottom - radius : y);
    return in_circle(x, y, cx, cy, radius);
}

// Blends a into b by t/256.
Rgb mix(Rgb a, Rgb b, int t) {
    return {a.r + (b.r - a.r) * t / 256, a.g + (b.g - a.g) * t / 256, a.b + (b.b - a.b) * t / 256};
}

// The colour at one sample point, or false where the icon is transparent.
bool sample(int x, int y, Rgb* out) {
    const int c = 24 * kUnit;
    const int down = (y - 3 * kUnit) * 256 / (42 * kUnit);  // 0 at the top, 256 at the point
    // Keyhole: a round head and a slot under it.
    if (in_circle(x, y, c, 456, 36) || (x >= c - 14 && x <= c + 14 && y >= 456 && y <= 528)) {
        *out = kNavy;
        return true;
    }
    // Lock body, with a dark rim so it stands off the shield.
    if (in_rounded_rect(x, y, 256, 368, 512, 576, 48)) {
        const bool rim = !in_rounded_rect(x, y, 256 + 16, 368 + 16, 512 - 16, 576 - 16, 32);
        *out = rim ? Rgb{120, 80, 10} : mix(Rgb{250, 204, 72}, Rgb{222, 156, 26}, (y - 368) * 256 / 208);
        return true;
    }
    // Shackle: the upper half of a ring above the body, dark-edged.
    if (y <= 368 && in_circle(x, y, c, 368, 108) && !in_circle(x, y, c, 368, 64)) {
        const bool edge = !in_circle(x, y, c, 368, 92) || in_circle(x, y, c, 368, 80);
        *out = edge ? Rgb{70, 80, 100} : Rgb{226, 231, 240};
        return true;
    }
    if (in_shield(x, y, 40)) {
        // Two-tone face, lit from the left, darkening towards the point.
        *out = x < c ? mix(Rgb{86, 156, 240}, Rgb{44, 104, 196}, down) : mix(Rgb{40, 100, 204}, Rgb{22, 62, 146}, down);
        return true;
    }
    if (in_shield(x, y, 0)) {
        *out = kNavy;
        return true;
    }
    return false;
}

struct Pixel {
    uint8_t b, g, r, a;
};

// Averages the samples of one pixel; colour is stored unpremultiplied, as icons expect.
Pixel render_pixel(int px, int py) {
    int covered = 0, r = 0, g = 0, b = 0;
    const int step = kUnit / kSamples;
    for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
            Rgb c{};
            if (!sample(px * kUnit + sx * step + step / 2, py * kUnit + sy * step + step / 2, &c)) continue;
            ++covered;
            r += c.r;
            g += c.g;
            b += c.b;
        }
    }
    if (covered == 0) return {0, 0, 0, 0};
    const int all = kSamples * kSamples;
    const auto avg = [covered](int sum) { return static_cast<uint8_t>((sum + covered / 2) / covered); };
    return {avg(b), avg(g), avg(r), static_cast<uint8_t>((covered * 255 + all / 2) / all)};
}

void put16(std::vector<uint8_t>& out, unsigned v) {
    out.push_back(v & 0xFF);
    out.push_back((v >> 8) & 0xFF);
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

void put_headers(std::vector<uint8_t>& out) {
    put16(out, 0);  // ICONDIR: reserved, type 1 (icon), one image
    put16(out, 1);
    put16(out, 1);
    out.push_back(kSize);  // ICONDIRENTRY: width, height, no palette, reserved
    out.push_back(kSize);
    out.push_back(0);
    out.push_back(0);
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, kImageBytes);
    put32(out, kDirBytes);     // the image follows the directory
    put32(out, kHeaderBytes);  // BITMAPINFOHEADER
    put32(out, kSize);
    put32(out, kSize * 2);  // the colour image and the mask together
    put16(out, 1);
    put16(out, 32);
    for (int i = 0; i < 6; ++i) put32(out, 0);  // BI_RGB, size, resolution, palette: all zero
}

std::vector<uint8_t> build_icon() {
    std::vector<uint8_t> out;
    put_headers(out);
    std::vector<uint8_t> mask(kMaskBytes, 0);
    for (int row = 0; row < kSize; ++row) {  // DIB rows run bottom-up
        const int py = kSize - 1 - row;
        for (int px = 0; px < kSize; ++px) {
            const Pixel p = render_pixel(px, py);
            out.insert(out.end(), {p.b, p.g, p.r, p.a});
            // The mask marks fully transparent pixels, for programs that ignore alpha.
            if (p.a == 0) mask[row * kMaskRowBytes + px / 8] |= 0x80 >> (px % 8);
        }
    }
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: icon_generator OUT.ico\n");
        return 2;
    }
    const std::vector<uint8_t> icon = build_icon();
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(icon.data(), 1, icon.size(), f) == icon.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "icon_generator: could not write %s completely\n", argv[1]);
        std::remove(argv[1]);
        return 1;
    }
    return 0;
}
