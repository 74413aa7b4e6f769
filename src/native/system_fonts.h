// The desktop's fonts, found through fontconfig, for the text the embedded
// fonts cannot draw: which font file covers a code point, taken from the
// fonts the user's configuration prefers for sans-serif text in their
// language, in that order. Only file names and face numbers come out; the
// caller maps the files.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace native {

// One face of a font file: a collection holds several, numbered from 0.
struct Font_Face_File {
    std::string path;
    int32_t index = 0;
};

struct System_Fonts;
struct System_Fonts_Deleter {
    void operator()(System_Fonts* fonts) const;
};
using System_Fonts_Ptr = std::unique_ptr<System_Fonts, System_Fonts_Deleter>;

// The user's font configuration, or the configuration file given (a test's
// own, naming only the fonts it wants). Nothing is read until the first
// question.
System_Fonts_Ptr system_fonts_open(const char* config_file = nullptr);

// The first face with outlines, in the order of preference, whose character
// set holds the code point; nothing when no font has it.
std::optional<Font_Face_File> system_font_covering(System_Fonts& fonts, uint32_t code_point);

}  // namespace native
