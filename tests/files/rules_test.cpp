// The pure rules of the file store: names, extensions, containment, the
// served types and the thumbnail size.
#include <gtest/gtest.h>

#include "files/file_names.hpp"
#include "files/thumbnail_size.hpp"

namespace {

using files::PixelSize;

struct ExtCase {
    const char* name;
    const char* ext;
};
// The result runs from the last dot to the end, dot included and case kept. A slash ends the
// search but a backslash does not: "dir.d/file" gives nothing, while "C:\dir.d\file" gives
// ".d\file".
class ExtensionRule : public ::testing::TestWithParam<ExtCase> {};
TEST_P(ExtensionRule, FromTheLastDot) { EXPECT_EQ(files::Extension(GetParam().name), GetParam().ext); }
INSTANTIATE_TEST_SUITE_P(Cases, ExtensionRule,
                         ::testing::Values(ExtCase{"a.pdf", ".pdf"}, ExtCase{"a.tar.GZ", ".GZ"}, ExtCase{"noext", ""},
                                           ExtCase{"dir.d/file", ""}, ExtCase{"C:\\dir.d\\file", ".d\\file"},
                                           ExtCase{"trailing.", "."}, ExtCase{".hidden", ".hidden"},
                                           ExtCase{"", ""}));

// Entries match whole, with their dot and in lower case, so ".JPG" and "jpg" are both refused.
TEST(ImageRule, ExactLowerCaseEntries) {
    for (const char* ext : {".jpg", ".jpeg", ".png", ".ico", ".svg", ".bmp", ".gif"}) EXPECT_TRUE(files::isImage(ext));
    for (const char* ext : {".JPG", ".webp", "", "jpg", ".tiff"}) EXPECT_FALSE(files::isImage(ext)) << ext;
}

struct InsideCase {
    const char* relative;
    bool inside;
};
// The rule reads the text of the path and does not resolve it: "a/../b" would end up inside but is
// refused for its ".." component. Dots within a longer name pass, as in "a..b" and "...".
// Backslashes separate components as slashes do, and a leading separator or a drive letter is
// refused.
class Containment : public ::testing::TestWithParam<InsideCase> {};
TEST_P(Containment, RefusesWhatLeaves) { EXPECT_EQ(files::StaysInside(GetParam().relative), GetParam().inside); }
INSTANTIATE_TEST_SUITE_P(Cases, Containment,
                         ::testing::Values(InsideCase{"", true}, InsideCase{"docs", true}, InsideCase{"a/b", true},
                                           InsideCase{"a..b", true}, InsideCase{"...", true},
                                           InsideCase{"..", false}, InsideCase{"../x", false},
                                           InsideCase{"a/../b", false}, InsideCase{"a\\..\\b", false},
                                           InsideCase{"/etc", false}, InsideCase{"\\\\host\\share", false},
                                           InsideCase{"C:\\x", false}, InsideCase{"c:x", false}));

// The explicit length 3 keeps the NUL and the b after it. A plain C string would end at the NUL,
// which is why this case cannot sit in the InsideCase table.
TEST(Containment, NulRefused) { EXPECT_FALSE(files::StaysInside(std::string("a\0b", 3))); }

struct NameCase {
    const char* clientName;
    // What LastComponent returns, given also for names that are then refused.
    const char* stored;
    bool writable;
};
// Two steps in the order they depend on: the directory is cut off at either kind of separator,
// then the bare name is judged. Empty names, "." and "..", and names with a leading dot are
// refused.
class InPlaceName : public ::testing::TestWithParam<NameCase> {};
TEST_P(InPlaceName, LastComponentAndRefusals) {
    std::string name = files::LastComponent(GetParam().clientName);
    EXPECT_EQ(name, GetParam().stored);
    // The listed names are compared whole and without a directory. So "conf\server.key" is refused
    // once cut to "server.key", while "server.crt.txt" only begins like an entry and passes.
    EXPECT_EQ(files::WritableInPlace(name, {"tmr-server", "server.crt", "server.key"}), GetParam().writable);
}
INSTANTIATE_TEST_SUITE_P(Cases, InPlaceName,
                         ::testing::Values(NameCase{"a.txt", "a.txt", true}, NameCase{"d/e/a.txt", "a.txt", true},
                                           NameCase{"C:\\up\\b.txt", "b.txt", true}, NameCase{"dir/", "", false},
                                           NameCase{".", ".", false}, NameCase{"x/..", "..", false},
                                           NameCase{".bashrc", ".bashrc", false},
                                           NameCase{"tmr-server", "tmr-server", false},
                                           NameCase{"conf\\server.key", "server.key", false},
                                           NameCase{"server.crt.txt", "server.crt.txt", true}));

struct TypeCase {
    const char* name;
    const char* type;
    bool attachment;
};
// Type and attachment are separate answers: "a.xhtml" has only the generic type yet must be a
// download, while "a.unknown" has the same type and is not. SVG is a download although it is an
// image, because it can carry script. Case is ignored, and only the last component counts, so
// "x.html/a.txt" is plain text.
class ServedTypes : public ::testing::TestWithParam<TypeCase> {};
TEST_P(ServedTypes, ScriptTypesGoAsDownloads) {
    files::ServedType t = files::ServedTypeOf(GetParam().name);
    EXPECT_EQ(t.contentType, GetParam().type);
    EXPECT_EQ(t.attachment, GetParam().attachment);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, ServedTypes,
    ::testing::Values(TypeCase{"a.png", "image/png", false}, TypeCase{"a.PDF", "application/pdf", false},
                      TypeCase{"a.unknown", "application/octet-stream", false},
                      TypeCase{"noext", "application/octet-stream", false},
                      TypeCase{"a.html", "text/html; charset=utf-8", true},
                      TypeCase{"a.htm", "text/html; charset=utf-8", true}, TypeCase{"a.svg", "image/svg+xml", true},
                      TypeCase{"a.xml", "text/xml; charset=utf-8", true},
                      TypeCase{"a.js", "text/javascript; charset=utf-8", true},
                      TypeCase{"a.xhtml", "application/octet-stream", true},
                      TypeCase{"x.html/a.txt", "text/plain; charset=utf-8", false}));

struct FitCase {
    PixelSize picture;
    PixelSize box;
    PixelSize thumb;
};
// Sizes are width then height. A picture within the box keeps its size and is never enlarged; a
// larger one shrinks in proportion, with integer results of at least 1.
class ThumbnailFit : public ::testing::TestWithParam<FitCase> {};
TEST_P(ThumbnailFit, IntegerRule) {
    EXPECT_EQ(files::FitThumbnail(GetParam().picture, GetParam().box), GetParam().thumb);
}
// For 201x200 the width becomes 200 and the height 200*200/201, which is 199. For 10000x1 the
// height would be 200/10000, so 0, and is raised to 1. In the last case the box counts as 100x1:
// the width fits, the height drops to 1 and the width to 50/40, again 1.
INSTANTIATE_TEST_SUITE_P(Cases, ThumbnailFit,
                         ::testing::Values(FitCase{{1000, 600}, {200, 200}, {200, 120}},    // wide
                                           FitCase{{600, 1000}, {200, 200}, {120, 200}},    // tall: 200x333, then 120x200
                                           FitCase{{150, 100}, {200, 200}, {150, 100}},     // fits
                                           FitCase{{200, 200}, {200, 200}, {200, 200}},     // exactly the box
                                           FitCase{{201, 200}, {200, 200}, {200, 199}},
                                           FitCase{{10000, 1}, {200, 200}, {200, 1}},       // at least 1
                                           FitCase{{1, 10000}, {200, 200}, {1, 200}},
                                           FitCase{{50, 40}, {0, 0}, {1, 1}},               // a box of 0 counts as 1
                                           FitCase{{50, 40}, {100, 0}, {1, 1}}));

}  // namespace
