/*
 * Builds the four themes that ship with the application, each by filling a Theme field by field
 * with colour strings in forms ColorParser::parse accepts ("#RRGGBB" or hsl()/hsla()). Paper is
 * built once and handed out by const reference, while Mariana, Light and High Contrast are built
 * anew as separate copies on every call. all() gathers the four in a fixed order. Only Paper fills
 * dark, font, lineSpacing and margin; the others leave those, and any other field they skip, at
 * whatever Theme sets by default.
 */
#include "QuendrilCore/appearance/BuiltInThemes.h"

// The lambda runs on the first call only, and C++ makes that first initialisation safe when
// several threads arrive at once; after that every caller shares the same object, which the const
// reference keeps unchanged.
const Theme& BuiltInThemes::paper()
{
    static const Theme theme = [] {
        Theme paper;
        paper.name = QStringLiteral("Paper");
        paper.background = QStringLiteral("#FBF8F1");
        paper.foreground = QStringLiteral("#2B2A27");
        paper.caret = QStringLiteral("#B4532A");
        paper.selection = QStringLiteral("#F6E3A1");
        paper.selectionBorder = QStringLiteral("#E5CF7E");
        paper.findHighlight = QStringLiteral("#F4D35E");
        paper.jsonString = QStringLiteral("#3D6B35");
        paper.jsonKey = QStringLiteral("#7A4A12");
        paper.jsonNumber = QStringLiteral("#8E3B66");
        paper.jsonLiteral = QStringLiteral("#A33A2C");
        paper.jsonLiteralItalic = false;
        paper.jsonPunctuation = QStringLiteral("#6B6458");
        paper.jsonBracket = QStringLiteral("#2B2A27");
        paper.link = QStringLiteral("#1F5A8A");
        paper.codeKeyword = QStringLiteral("#7B3F8C");
        paper.codeCommand = QStringLiteral("#1F5A8A");
        paper.codeVariable = QStringLiteral("#A3471B");
        paper.codeComment = QStringLiteral("#6B6458");
        paper.tabBar = QStringLiteral("#F1ECE0");
        paper.statusLine = QStringLiteral("#F1ECE0");
        // Paper alone sets font, line spacing and margin; the other built-in themes keep Theme's
        // defaults for these three fields.
        paper.font = QStringLiteral("New York");
        paper.lineSpacing = 1.6;
        paper.margin = 56;

        // The night colours are collected in a ThemeColors and stored whole in paper.dark; this
        // block sets every colour the day part sets, but not jsonLiteralItalic.
        ThemeColors dark;
        dark.background = QStringLiteral("#23211E");
        dark.foreground = QStringLiteral("#E6DFD2");
        dark.caret = QStringLiteral("#E0915F");
        dark.selection = QStringLiteral("#5A4A22");
        dark.selectionBorder = QStringLiteral("#7A6530");
        dark.findHighlight = QStringLiteral("#7D6420");
        dark.jsonString = QStringLiteral("#A8C79A");
        dark.jsonKey = QStringLiteral("#E0B47A");
        dark.jsonNumber = QStringLiteral("#E3A3C4");
        dark.jsonLiteral = QStringLiteral("#F09A8A");
        dark.jsonPunctuation = QStringLiteral("#A39B8D");
        dark.jsonBracket = QStringLiteral("#E6DFD2");
        dark.link = QStringLiteral("#8FB9E3");
        dark.codeKeyword = QStringLiteral("#D2A8E0");
        dark.codeCommand = QStringLiteral("#8FB9E3");
        dark.codeVariable = QStringLiteral("#F0A878");
        dark.codeComment = QStringLiteral("#A39B8D");
        dark.tabBar = QStringLiteral("#1A1916");
        dark.statusLine = QStringLiteral("#1A1916");
        // Assigned only after the night set is complete, so the stored copy holds every colour set
        // just above.
        paper.dark = dark;
        return paper;
    }();
    return theme;
}

// Built anew on each call, so a caller may change the returned copy without touching anyone
// else's. It sets no tabBar, statusLine or lineNumber, so those stay at Theme's defaults.
Theme BuiltInThemes::mariana()
{
    Theme mariana;
    mariana.name = QStringLiteral("Mariana");
    mariana.background = QStringLiteral("hsl(210, 15%, 22%)");
    mariana.foreground = QStringLiteral("hsl(219, 28%, 88%)");
    mariana.caret = QStringLiteral("hsl(32, 93%, 66%)");
    // The fourth hsla part is the opacity, which ColorParser accepts only between 0 and 1.
    mariana.selection = QStringLiteral("hsla(210, 13%, 40%, 0.7)");
    mariana.selectionBorder = QStringLiteral("hsl(210, 13%, 45%)");
    mariana.findHighlight = QStringLiteral("hsl(40, 94%, 68%)");
    mariana.jsonString = QStringLiteral("hsl(114, 31%, 68%)");
    mariana.jsonKey = QStringLiteral("hsl(180, 36%, 54%)");
    mariana.jsonNumber = QStringLiteral("hsl(32, 93%, 66%)");
    mariana.jsonLiteral = QStringLiteral("hsl(357, 79%, 65%)");
    mariana.jsonLiteralItalic = true;
    mariana.jsonPunctuation = QStringLiteral("hsl(221, 12%, 69%)");
    // Worked through ColorParser's conversion: saturation 0 makes the chroma 0, so m equals the
    // lightness, 1, and every channel comes out as 1.
    mariana.jsonBracket = QStringLiteral("hsl(0, 0%, 100%)");
    mariana.link = QStringLiteral("hsl(210, 50%, 60%)");
    mariana.codeKeyword = QStringLiteral("hsl(300, 30%, 68%)");
    mariana.codeCommand = QStringLiteral("hsl(210, 50%, 60%)");
    mariana.codeVariable = QStringLiteral("hsl(13, 93%, 66%)");
    mariana.codeComment = QStringLiteral("hsl(221, 12%, 69%)");
    return mariana;
}

// Fills exactly the fields Mariana fills, with literals italic as there, so tab bar, status line
// and line numbers also fall back to Theme's defaults.
Theme BuiltInThemes::light()
{
    Theme light;
    light.name = QStringLiteral("Light");
    light.background = QStringLiteral("hsl(40, 20%, 98%)");
    light.foreground = QStringLiteral("hsl(210, 15%, 20%)");
    light.caret = QStringLiteral("hsl(28, 90%, 45%)");
    light.selection = QStringLiteral("hsla(210, 40%, 80%, 0.7)");
    light.selectionBorder = QStringLiteral("hsl(210, 30%, 70%)");
    light.findHighlight = QStringLiteral("hsl(45, 100%, 60%)");
    light.jsonString = QStringLiteral("hsl(114, 45%, 30%)");
    light.jsonKey = QStringLiteral("hsl(185, 60%, 30%)");
    light.jsonNumber = QStringLiteral("hsl(28, 85%, 40%)");
    light.jsonLiteral = QStringLiteral("hsl(357, 70%, 45%)");
    light.jsonLiteralItalic = true;
    light.jsonPunctuation = QStringLiteral("hsl(221, 10%, 45%)");
    light.jsonBracket = QStringLiteral("hsl(210, 15%, 20%)");
    light.link = QStringLiteral("hsl(210, 70%, 40%)");
    light.codeKeyword = QStringLiteral("hsl(300, 40%, 40%)");
    light.codeCommand = QStringLiteral("hsl(210, 70%, 40%)");
    light.codeVariable = QStringLiteral("hsl(13, 80%, 45%)");
    light.codeComment = QStringLiteral("hsl(221, 10%, 50%)");
    return light;
}

Theme BuiltInThemes::highContrast()
{
    // The selection is dark enough for every text colour to stay above 7:1 on it. A match is
    // bright, for the black text the search panel writes on it; the editor frames it.
    Theme theme;
    theme.name = QStringLiteral("High Contrast");
    // jsonLiteralItalic is not set in this theme, so it keeps Theme's default.
    theme.background = QStringLiteral("#000000");
    theme.foreground = QStringLiteral("#FFFFFF");
    theme.caret = QStringLiteral("#FFC266");
    theme.selection = QStringLiteral("#0A2E8C");
    theme.selectionBorder = QStringLiteral("#8FE3FF");
    theme.findHighlight = QStringLiteral("#FFFF00");
    theme.jsonString = QStringLiteral("#B4FFB4");
    theme.jsonKey = QStringLiteral("#A0EEFF");
    theme.jsonNumber = QStringLiteral("#FFDCA0");
    theme.jsonLiteral = QStringLiteral("#FFC4C4");
    theme.jsonPunctuation = QStringLiteral("#EBEBEB");
    theme.jsonBracket = QStringLiteral("#FFFFFF");
    theme.link = QStringLiteral("#8FE3FF");
    theme.codeKeyword = QStringLiteral("#FFC8F5");
    theme.codeCommand = QStringLiteral("#A0EEFF");
    theme.codeVariable = QStringLiteral("#FFE680");
    theme.codeComment = QStringLiteral("#DADADA");
    // Besides Paper, only this theme sets tabBar and statusLine, and it is the only built-in theme
    // that sets lineNumber.
    theme.tabBar = QStringLiteral("#1A1A1A");
    theme.statusLine = QStringLiteral("#1A1A1A");
    theme.lineNumber = QStringLiteral("#DADADA");
    return theme;
}

QList<Theme> BuiltInThemes::all()
{
    // Paper is copied out of its shared object, while the other three are built for this call; the
    // order is Paper, Mariana, Light, High Contrast.
    return {paper(), mariana(), light(), highContrast()};
}
