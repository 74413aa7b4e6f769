// The desktop's fonts through fontconfig: which file covers a code point, in
// the order of preference a configuration gives. The configurations here
// name only the DejaVu files the install script brings, so what else the
// machine has changes nothing; one test looks at the user's own
// configuration and skips where it has no CJK font.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "native/system_fonts.h"

namespace {

constexpr const char* dejavu_dir = "/usr/share/fonts/truetype/dejavu";

struct Config {
    std::filesystem::path dir;
    std::string file;

    explicit Config(const std::string& preferred) {
        char name[] = "/tmp/varnel-fonts-XXXXXX";
        dir = mkdtemp(name);
        file = (dir / "fonts.conf").string();
        std::ofstream out(file);
        out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
            << "  <dir>" << dejavu_dir << "</dir>\n"
            << "  <cachedir>" << (dir / "cache").string() << "</cachedir>\n"
            << "  <alias><family>sans-serif</family><prefer><family>" << preferred
            << "</family></prefer></alias>\n</fontconfig>\n";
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
