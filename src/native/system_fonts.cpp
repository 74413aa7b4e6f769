#include "native/system_fonts.h"

#include <fontconfig/fontconfig.h>

namespace native {

struct System_Fonts {
    std::string config_file;  // empty: the user's configuration
    FcConfig* config = nullptr;
    FcFontSet* sorted = nullptr;  // sans-serif in the user's order
    bool tried = false;

    ~System_Fonts() {
        if (sorted) FcFontSetDestroy(sorted);
        if (config) FcConfigDestroy(config);
    }
};

void System_Fonts_Deleter::operator()(System_Fonts* fonts) const { delete fonts; }

System_Fonts_Ptr system_fonts_open(const char* config_file) {
    System_Fonts_Ptr fonts(new System_Fonts);
    if (config_file) fonts->config_file = config_file;
    return fonts;
}

namespace {

FcConfig* config_load(const std::string& file) {
    // The user's files, read on first use rather than at start: most windows
    // never meet a character the embedded fonts lack.
    if (file.empty()) return FcInitLoadConfigAndFonts();
    FcConfig* config = FcConfigCreate();
    if (config && (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) ||
                   !FcConfigBuildFonts(config))) {
        FcConfigDestroy(config);
        config = nullptr;
    }
    return config;
}

// One sort for every question: sans-serif as the configuration rewrites it
// (the user's preferred families first, then what suits their language),
// with the fonts that add no character to those before them left out.
void sort_once(System_Fonts& fonts) {
    if (fonts.tried) return;
    fonts.tried = true;
    fonts.config = config_load(fonts.config_file);
    if (!fonts.config) return;
    // Built by hand: a font name would read "-serif" as a size.
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(fonts.config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    fonts.sorted = FcFontSort(fonts.config, pattern, FcTrue, nullptr, &result);
    FcPatternDestroy(pattern);
}

}  // namespace

std::optional<Font_Face_File> system_font_covering(System_Fonts& fonts, uint32_t code_point) {
    sort_once(fonts);
    if (!fonts.sorted) return std::nullopt;
    for (int i = 0; i < fonts.sorted->nfont; ++i) {
        FcPattern* font = fonts.sorted->fonts[i];
        FcCharSet* chars = nullptr;
        if (FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch || !FcCharSetHasChar(chars, code_point))
            continue;
        // The renderer draws outlines: a font of bitmaps only (a colour
        // emoji font, say) gives way to the next that has outlines.
        FcBool outline = FcTrue;
        if (FcPatternGetBool(font, FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) continue;
        FcChar8* file = nullptr;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        int index = 0;
        FcPatternGetInteger(font, FC_INDEX, 0, &index);
        // The high bits name an instance of a variable font; the face is the low ones.
        return Font_Face_File{reinterpret_cast<const char*>(file), int32_t(index & 0xFFFF)};
    }
    return std::nullopt;
}

}  // namespace native
