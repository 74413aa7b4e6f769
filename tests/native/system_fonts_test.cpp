// The desktop's fonts through fontconfig: which file covers a code point, in
// the order of preference a configuration gives. The configurations here
// name only the DejaVu files the install script brings and a bitmap font of
// their own, so what else the machine has changes nothing; one test looks at
// the user's own configuration and skips where it has no CJK font.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "native/system_fonts.h"

namespace {

constexpr const char* dejavu_dir = "/usr/share/fonts/truetype/dejavu";

// A font of bitmaps only, as a colour emoji font is to the renderer: a box
// for each character of Latin-1, so that it serves English as well as the
// DejaVu faces do and the preferred family decides, and for Ж (U+0416).
std::string bitmap_font() {
    std::vector<uint32_t> chars;
    for (uint32_t c = 0x20; c <= 0xFF; ++c)
        if (c < 0x7F || c >= 0xA0) chars.push_back(c);
    chars.push_back(0x0416);
    std::string bdf =
        "STARTFONT 2.1\nFONT -varnel-Varnel Bitmap-Medium-R-Normal--8-80-75-75-C-80-ISO10646-1\nSIZE 8 75 75\n"
        "FONTBOUNDINGBOX 8 8 0 0\nSTARTPROPERTIES 3\nFAMILY_NAME \"Varnel Bitmap\"\nCHARSET_REGISTRY \"ISO10646\"\n"
        "CHARSET_ENCODING \"1\"\nENDPROPERTIES\nCHARS " +
        std::to_string(chars.size()) + "\n";
    for (uint32_t c : chars)
        bdf += "STARTCHAR c" + std::to_string(c) + "\nENCODING " + std::to_string(c) +
               "\nSWIDTH 1000 0\nDWIDTH 8 0\nBBX 8 8 0 0\nBITMAP\nFF\n81\n81\n81\n81\n81\n81\nFF\nENDCHAR\n";
    return bdf + "ENDFONT\n";
}

struct Config {
    std::filesystem::path dir;
    std::string file;

    // `preferred`: the families sans-serif stands for, first to last, split by ",".
    explicit Config(const std::string& preferred) {
        char name[] = "/tmp/varnel-fonts-XXXXXX";
        dir = mkdtemp(name);
        file = (dir / "fonts.conf").string();
        std::filesystem::create_directory(dir / "bitmap");
        std::ofstream(dir / "bitmap" / "varnel-bitmap.bdf") << bitmap_font();
        std::ofstream out(file);
        out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
            << "  <dir>" << dejavu_dir << "</dir>\n"
            << "  <dir>" << (dir / "bitmap").string() << "</dir>\n"
            << "  <cachedir>" << (dir / "cache").string() << "</cachedir>\n"
            << "  <alias><family>sans-serif</family><prefer>";
        for (size_t start = 0; start <= preferred.size();) {
            const size_t end = std::min(preferred.find(',', start), preferred.size());
            out << "<family>" << preferred.substr(start, end - start) << "</family>";
            start = end + 1;
        }
        // The language is pinned: the order would otherwise follow the
        // locale the tests run in.
        out << "</prefer></alias>\n"
            << "  <match target=\"pattern\"><edit name=\"lang\" mode=\"assign\" binding=\"strong\">"
            << "<string>en</string></edit></match>\n</fontconfig>\n";
    }
    ~Config() { std::filesystem::remove_all(dir); }
};

std::string file_name(const std::optional<native::Font_Face_File>& face) {
    return face ? std::filesystem::path(face->path).filename().string() : "(none)";
}

TEST(SystemFonts, TheFirstPreferredFontThatCoversTheCodePoint) {
    ASSERT_TRUE(std::filesystem::exists(std::string(dejavu_dir) + "/DejaVuSans.ttf"));
    struct Case {
        const char* preferred;
        uint32_t code_point;
        const char* file;
    };
    const Case cases[] = {
        {"DejaVu Sans", 0x0416, "DejaVuSans.ttf"},        // Cyrillic: every DejaVu face has it
        {"DejaVu Serif", 0x0416, "DejaVuSerif.ttf"},      // the user's preference decides
        {"DejaVu Sans", 0x05D0, "DejaVuSans.ttf"},        // Hebrew
        // The bitmap font covers it first, yet the renderer draws outlines.
        {"Varnel Bitmap,DejaVu Sans", 0x0416, "DejaVuSans.ttf"},
        {"DejaVu Sans", 0x4E00, "(none)"},                // no font here has CJK
        {"DejaVu Sans", 0x10FFFF, "(none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.preferred) + " " + std::to_string(c.code_point));
        Config config(c.preferred);
        native::System_Fonts_Ptr fonts = native::system_fonts_open(config.file.c_str());
        ASSERT_TRUE(fonts);
        const std::optional<native::Font_Face_File> face = native::system_font_covering(*fonts, c.code_point);
        EXPECT_EQ(file_name(face), c.file);
        if (face) {
            EXPECT_EQ(face->index, 0);
        }
    }
}

TEST(SystemFonts, ABrokenConfigurationFindsNothing) {
    native::System_Fonts_Ptr fonts = native::system_fonts_open("/nonexistent/fonts.conf");
    ASSERT_TRUE(fonts);
    EXPECT_FALSE(native::system_font_covering(*fonts, 'a'));
}

// With a CJK font installed (fonts-noto-cjk, say), the user's configuration
// leads an ideograph to it: a face of a collection, with its number.
TEST(SystemFonts, TheUsersConfigurationFindsItsCjkFont) {
    native::System_Fonts_Ptr fonts = native::system_fonts_open();
    ASSERT_TRUE(fonts);
    const std::optional<native::Font_Face_File> face = native::system_font_covering(*fonts, 0x4E00);
    if (!face) GTEST_SKIP() << "no CJK font on this machine";
    EXPECT_TRUE(std::filesystem::exists(face->path)) << face->path;
    EXPECT_GE(face->index, 0);
}

}  // namespace
