/*
 * Streams the XML parts of a zipped workbook through expat into small handlers that find their
 * place by element depth, and turns sheets into rows of text. The Workbook constructor follows the
 * package relationships to the workbook part, then that part's own relationships, and pairs sheet
 * names with part names. Rows streams one sheet part on demand, and the first cell that names a
 * shared string loads the string table, which is kept for later calls. Handlers report trouble by
 * throwing, and XmlStream carries the exception around expat's C code.
 */
#include "xlsx/xlsx_reader.hpp"

#include <expat.h>

#include <charconv>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <string_view>

namespace xlsx {

namespace {

// The largest sheet the file format allows.
constexpr std::size_t kMaxColumns = 16384;
constexpr std::size_t kMaxRowNumber = 1048576;

// Generators differ in the prefixes they give the spreadsheet namespace, so
// elements are matched by their local name.
std::string_view LocalName(std::string_view name) {
    // "x:row" gives "row". The result is a view into expat's own name, so it must be copied to
    // outlive the callback.
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// An attribute's value by its exact name; nullptr when the element has none.
const char* Attribute(const char** attributes, std::string_view name) {
    // Expat passes names and values in turn, ended by a null name, hence the step of two.
    for (; attributes[0]; attributes += 2) {
        if (name == attributes[0]) return attributes[1];
    }
    return nullptr;
}

// Makes a missing attribute look like an empty one; a caller that must tell the two apart uses
// Attribute, as StartCell does.
std::string_view AttributeText(const char** attributes, std::string_view name) {
    const char* value = Attribute(attributes, name);
    return value ? value : "";
}

// Writes one to three bytes, which covers code points up to 0xFFFF, the most that four hex digits
// can give. For example 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Gives -1 for anything but a hex digit, which the caller must test before it adds the digit to an
// unsigned number.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Spreadsheet texts write characters that XML cannot hold as "_xHHHH_".
std::string DecodeEscapes(const std::string& text) {
    if (text.find("_x") == std::string::npos) return text;
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // An escape is seven characters long, so the length test keeps text[i + 6] inside the
        // string.
        if (text[i] == '_' && i + 7 <= text.size() && text[i + 1] == 'x' && text[i + 6] == '_') {
            unsigned cp = 0;
            bool hex = true;
            for (size_t k = i + 2; k < i + 6; ++k) {
                int d = HexDigit(text[k]);
                if (d < 0) {
                    hex = false;
                    break;
                }
                cp = cp * 16 + static_cast<unsigned>(d);
            }
            // Lone surrogates would make invalid UTF-8: keep those as written.
            if (hex && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                AppendUtf8(out, cp);
                // Steps over the closing underscore too, so that decoded output never starts
                // another escape: "_x005F_x000D_" gives the literal text "_x000D_", not a carriage
                // return.
                i += 7;
                continue;
            }
        }
        // A failed match moves on by one character, so an escape that begins inside it is still
        // found: "_x_x0041_" gives "_xA".
        out += text[i++];
    }
    return out;
}

// What a part's reader does with the elements as they stream past. Depth
// counts the open elements, the current one included (the root is 1).
class XmlEvents {
public:
    virtual ~XmlEvents() = default;
    // The name and the attributes belong to expat and last until the call returns; a handler
    // copies what it keeps.
    virtual void Start(std::string_view local, const char** attributes, size_t depth) = 0;
    // No name is passed, so a handler has to remember in its flags which element it saw open at
    // this depth.
    virtual void End(size_t depth) = 0;
    // Character data of the innermost open element (entities expanded).
    virtual void Text(std::string_view text, size_t depth) = 0;
};

// Feeds one part from the zip stream through expat: no part is inflated or
// held whole, so memory grows with what the reader keeps. False when the
// archive has no such part. Entity declarations are refused: no workbook
// needs them, and they are the way to make a small part expand.
class XmlStream {
public:
    XmlStream(XmlEvents& events, std::string name) : events_(events), name_(std::move(name)) {
        parser_ = XML_ParserCreate(nullptr);
        if (!parser_) throw Error("xlsx part " + name_ + ": out of memory");
        // Expat hands this pointer back to the static callbacks, so the object must stay at its
        // address while it parses.
        XML_SetUserData(parser_, this);
        XML_SetElementHandler(parser_, &XmlStream::OnStart, &XmlStream::OnEnd);
        XML_SetCharacterDataHandler(parser_, &XmlStream::OnText);
        XML_SetEntityDeclHandler(parser_, &XmlStream::OnEntityDecl);
    }
    ~XmlStream() { XML_ParserFree(parser_); }
    // A copy would free the same parser a second time.
    XmlStream(const XmlStream&) = delete;
    XmlStream& operator=(const XmlStream&) = delete;

    bool Read(ZipArchive& zip) {
        if (!zip.Stream(name_, [this](std::string_view chunk) { Feed(chunk.data(), chunk.size(), false); })) return false;
        // The empty last piece tells expat that the document is complete, which makes a part that
        // breaks off midway an error. It also ends the parser's work, so an XmlStream reads one
        // part once.
        Feed("", 0, true);
        return true;
    }

private:
    void Feed(const char* data, size_t size, bool last) {
        if (XML_Parse(parser_, data, static_cast<int>(size), last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK) return;
        // A failure of our own reader stopped the parser: it is the error.
        if (failure_) std::rethrow_exception(failure_);
        throw Error("xlsx part " + name_ + " is not valid XML: " + XML_ErrorString(XML_GetErrorCode(parser_)) +
                    " at line " + std::to_string(XML_GetCurrentLineNumber(parser_)));
    }

    // Exceptions never cross expat's C frames: the first one stops the parse
    // and is thrown again once XML_Parse has returned.
    template <typename F>
    static void Guard(void* self, F&& f) {
        auto* s = static_cast<XmlStream*>(self);
        // Expat may still deliver a few callbacks after it was told to stop, such as the end of an
        // empty element. They are ignored, so that the first failure stays the one reported.
        if (s->failure_) return;
        try {
            f(*s);
        } catch (...) {
            s->failure_ = std::current_exception();
            // XML_FALSE makes the stop final: XML_Parse returns an error, and Feed then finds
            // failure_ set and throws it.
            XML_StopParser(s->parser_, XML_FALSE);
        }
    }

    static void OnStart(void* self, const XML_Char* name, const XML_Char** attributes) {
        // Counts up before the call and, in OnEnd, down after it, so that an element's Start and
        // End get the same depth.
        Guard(self, [&](XmlStream& s) { s.events_.Start(LocalName(name), attributes, ++s.depth_); });
    }
    static void OnEnd(void* self, const XML_Char*) {
        Guard(self, [&](XmlStream& s) { s.events_.End(s.depth_--); });
    }
    // Expat may cut one run of text into several calls, so handlers append and wait for the
    // element's end before using it. The text has no terminating null, hence the size.
    static void OnText(void* self, const XML_Char* text, int size) {
        Guard(self, [&](XmlStream& s) { s.events_.Text(std::string_view(text, static_cast<size_t>(size)), s.depth_); });
    }
    // Runs for declarations in the document type; built-in entities such as &amp; need none and
    // still work.
    static void OnEntityDecl(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*, const XML_Char*,
                             const XML_Char*, const XML_Char*) {
        Guard(self, [](XmlStream& s) -> void { throw Error("xlsx part " + s.name_ + " declares entities"); });
    }

    XmlEvents& events_;
    std::string name_;
    XML_Parser parser_ = nullptr;
    size_t depth_ = 0;
    std::exception_ptr failure_;
};

// A shared or inline string below its element (at depth `base`): the text of
// its t children, and of the first t of each rich-text run (r), joined;
// phonetic runs (rPh) are reading aids, not content. Only an element's own
// character data counts, not that of elements inside it.
class RichText {
public:
    // Must run before each string, with the depth of its si or is element. runHasText_ needs no
    // reset here, since Start clears it at each direct child.
    void Begin(size_t base) {
        base_ = base;
        textAt_ = 0;
        inRun_ = false;
        out_.clear();
    }
    void Start(std::string_view local, size_t depth) {
        // With base 2 for an si, a plain t or an r is at depth 3 and the t of a run at depth 4. A
        // t inside rPh is also at depth 4 but is passed over, because inRun_ is false there.
        if (depth == base_ + 1) {
            if (local == "t") textAt_ = depth;
            inRun_ = local == "r";
            runHasText_ = false;
        } else if (depth == base_ + 2 && inRun_ && !runHasText_ && local == "t") {
            runHasText_ = true;
            textAt_ = depth;
        }
    }
    void End(size_t depth) {
        if (depth == textAt_) textAt_ = 0;
        if (depth == base_ + 1) inRun_ = false;
    }
    void Text(std::string_view text, size_t depth) {
        if (textAt_ != 0 && depth == textAt_) out_ += text;
    }
    // Decodes the joined text, since an escape may arrive split over two Text calls. The buffer
    // stays filled until the next Begin.
    std::string Take() { return DecodeEscapes(out_); }

private:
    size_t base_ = 0;
    size_t textAt_ = 0;  // depth of the t element being read, 0 when none
    bool inRun_ = false;
    bool runHasText_ = false;
    std::string out_;
};

// Part names resolved against the folder of the part that names them;
// leading "/" means the package root. Names never climb above the root.
std::string ResolvePart(std::string_view folder, std::string_view target) {
    // The folder must be empty or end in "/", as FolderOf returns it. "xl/worksheets/" with
    // "../sharedStrings.xml" resolves to "xl/sharedStrings.xml", the ".." having removed
    // "worksheets".
    std::string joined = target.starts_with('/') ? std::string(target.substr(1)) : std::string(folder) + std::string(target);
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= joined.size()) {
        size_t slash = joined.find('/', start);
        if (slash == std::string::npos) slash = joined.size();
        std::string seg = joined.substr(start, slash - start);
        if (seg == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '/';
        out += p;
    }
    return out;
}

// Keeps the trailing slash, so that a target can be appended directly: "xl/workbook.xml" gives
// "xl/", and a part at the root gives an empty text.
std::string FolderOf(const std::string& part) {
    size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// The relationships of a part lie in a "_rels" folder beside it: "xl/workbook.xml" has
// "xl/_rels/workbook.xml.rels".
std::string RelsOf(const std::string& part) {
    size_t slash = part.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
    return folder + "_rels/" + file + ".rels";
}

struct Relationship {
    std::string type;
    std::string target;  // resolved part name
};

// Collects the Relationship elements directly under the root by their Id; a repeated Id keeps the
// last one. The map and the folder are held by reference and must outlive the parse.
class RelationshipEvents : public XmlEvents {
public:
    RelationshipEvents(std::map<std::string, Relationship>& out, const std::string& folder) : out_(out), folder_(folder) {}
    void Start(std::string_view local, const char** a, size_t depth) override {
        if (depth != 2 || local != "Relationship") return;
        // An external target lies outside the package and is no part name. A sheet that refers to
        // one ends up without a part.
        if (AttributeText(a, "TargetMode") == "External") return;
        out_[std::string(AttributeText(a, "Id"))] = {std::string(AttributeText(a, "Type")),
                                                     ResolvePart(folder_, AttributeText(a, "Target"))};
    }
    void End(size_t) override {}
    void Text(std::string_view, size_t) override {}

private:
    std::map<std::string, Relationship>& out_;
    const std::string& folder_;
};

std::map<std::string, Relationship> ReadRelationships(ZipArchive& zip, const std::string& relsName,
                                                      const std::string& sourceFolder) {
    std::map<std::string, Relationship> out;
    RelationshipEvents events(out, sourceFolder);
    // A missing relationships part is no error: the result of Read is dropped and the map stays
    // empty.
    XmlStream(events, relsName).Read(zip);
    return out;
}

// Compares what follows the last "/" of the type, because the strict and transitional forms of the
// standard use different URIs with the same ending.
bool TypeIs(const std::string& type, std::string_view last) {
    size_t slash = type.rfind('/');
    return std::string_view(type).substr(slash == std::string::npos ? 0 : slash + 1) == last;
}

// The relationship id of a sheet: the "id" attribute of the relationships
// namespace, whatever its prefix.
std::string SheetRelId(const char** attributes) {
    for (; attributes[0]; attributes += 2) {
        std::string_view name = attributes[0];
        // Asks for a prefix before ":id", so "r:id" matches while a plain "id" or "sheetId" does
        // not.
        if (name.size() > 3 && name.ends_with(":id")) return attributes[1];
    }
    return {};
}

// The root's name and the sheets of its first "sheets" element.
class WorkbookEvents : public XmlEvents {
public:
    std::string root;
    std::vector<std::pair<std::string, std::string>> sheets;  // name, relationship id
    bool date1904 = false;

    void Start(std::string_view local, const char** a, size_t depth) override {
        if (depth == 1) {
            root = local;
        } else if (depth == 2 && local == "workbookPr") {
            // An XML boolean may be written as a digit or as a word; a missing attribute leaves
            // the 1900 system.
            std::string flag(AttributeText(a, "date1904"));
            date1904 = flag == "1" || flag == "true";
        } else if (depth == 2 && local == "sheets" && !sheetsSeen_) {
            // sheetsSeen_ stays set after the element closes, which keeps a second "sheets"
            // element from adding to the list.
            sheetsSeen_ = inSheets_ = true;
        } else if (depth == 3 && inSheets_ && local == "sheet") {
            sheets.emplace_back(AttributeText(a, "name"), SheetRelId(a));
        }
    }
    void End(size_t depth) override {
        if (depth == 2) inSheets_ = false;
    }
    void Text(std::string_view, size_t) override {}

private:
    bool sheetsSeen_ = false;
    bool inSheets_ = false;
};

// "BC12" -> column 54 (1-based); 0 when the text is no cell reference.
size_t ColumnOfRef(std::string_view ref) {
    size_t col = 0;
    size_t i = 0;
    for (; i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z')); ++i) {
        // Clearing this bit turns a lowercase letter into its capital.
        char c = static_cast<char>(ref[i] & ~0x20);
        // Letters are base-26 digits that run from 1 to 26: "AB7" gives 1 * 26 + 2 = 28. What
        // follows the letters is not examined.
        col = col * 26 + static_cast<size_t>(c - 'A' + 1);
        // Tested at every letter, so a long run of letters cannot overflow. The last column that
        // passes is "XFD", 24 * 676 + 6 * 26 + 4 = 16384.
        if (col > kMaxColumns) return 0;
    }
    if (i == 0) return 0;
    return col;
}

// Gives 0 for an empty text, for anything but digits and for a number too large, so a caller that
// accepts 0 as a value must check the text itself.
size_t ParseCount(std::string_view text) {
    size_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size()) return 0;
    return v;
}

// The shared strings, kept as one text and the end of each string in it.
struct SharedStrings {
    std::string text;
    std::vector<uint32_t> ends;

    size_t size() const { return ends.size(); }
    std::string_view operator[](size_t i) const {
        // The strings "ab", "" and "cde" are kept as "abcde" with ends 2, 2 and 5, so index 2
        // starts at 2 and is 3 long. The index must be below size().
        size_t begin = i == 0 ? 0 : ends[i - 1];
        return std::string_view(text).substr(begin, ends[i] - begin);
    }
};

// The si elements directly under the root.
class SharedStringEvents : public XmlEvents {
public:
    SharedStringEvents(SharedStrings& out, const Limits& limits, const std::string& part)
        : out_(out), limits_(limits), part_(part) {}
    void Start(std::string_view local, const char**, size_t depth) override {
        if (depth == 2 && local == "si") {
            inString_ = true;
            text_.Begin(2);
        } else if (inString_) {
            text_.Start(local, depth);
        }
    }
    void End(size_t depth) override {
        if (!inString_) return;
        if (depth != 2) return text_.End(depth);
        // Each si adds an entry, even an empty one, because cells name strings by position and a
        // skipped entry would shift all later ones.
        inString_ = false;
        if (out_.size() >= limits_.maxCells) throw Error("xlsx part " + part_ + " holds too many strings");
        out_.text += text_.Take();
        // The entry cap keeps the text far below 4 GiB.
        out_.ends.push_back(static_cast<uint32_t>(out_.text.size()));
    }
    void Text(std::string_view text, size_t depth) override {
        if (inString_) text_.Text(text, depth);
    }

private:
    SharedStrings& out_;
    const Limits& limits_;
    const std::string& part_;
    bool inString_ = false;
    RichText text_;
};

}  // namespace

struct Workbook::Impl {
    ZipArchive zip;
    // The part is empty when the sheet's relationship was not found.
    std::vector<std::pair<std::string, std::string>> sheets;  // name, part
    std::string sharedStringsPart;
    // Unset until a cell first needs it; once set, it is complete or still being filled by Shared.
    std::optional<SharedStrings> shared;
    bool date1904 = false;

    Limits limits;

    Impl(std::string bytes, Limits l) : zip(std::move(bytes), l), limits(l) {}

    const SharedStrings& Shared() {
        if (shared) return *shared;
        shared.emplace();
        // Without such a part the empty table is kept, and a cell that names a string then fails
        // the range check in CellValue.
        if (sharedStringsPart.empty()) return *shared;
        SharedStringEvents events(*shared, limits, sharedStringsPart);
        try {
            XmlStream(events, sharedStringsPart).Read(zip);
        } catch (...) {
            // Drops the half-filled table, which the next call would otherwise take for the
            // complete one.
            shared.reset();
            throw;
        }
        return *shared;
    }
};

namespace {

// The rows of a sheet part as they stream past: the first sheetData under the
// root, its row elements, their c elements, and of each cell its first v or
// is element.
class SheetEvents : public XmlEvents {
public:
    // `shared` reads the shared strings when a cell first names one.
    SheetEvents(const Limits& limits, std::function<const SharedStrings&()> shared, const std::string& sheet,
                size_t maxRows)
        : limits_(limits), shared_(std::move(shared)), sheet_(sheet), maxRows_(maxRows) {}

    std::vector<Row> rows;

    // The depths are those of a sheet part: sheetData 2, row 3, c 4, v or is 5, and the content of
    // an inline string below that. Each level acts only when the flag of the level above is set,
    // so same-named elements elsewhere are ignored.
    void Start(std::string_view local, const char** a, size_t depth) override {
        switch (depth) {
            case 2:
                if (local == "sheetData" && !dataSeen_) dataSeen_ = inData_ = true;
                break;
            case 3:
                if (inData_ && local == "row") StartRow(a);
                break;
            case 4:
                if (inRow_ && local == "c") StartCell(a);
                break;
            case 5:
                if (!inCell_) break;
                if (local == "v" && !valueSeen_) {
                    valueSeen_ = inValue_ = true;
                } else if (local == "is" && !inlineSeen_) {
                    inlineSeen_ = inInline_ = true;
                    inline_.Begin(5);
                }
                break;
            default:
                if (inInline_) inline_.Start(local, depth);
                break;
        }
    }

    void End(size_t depth) override {
        switch (depth) {
            case 2:
                inData_ = false;
                break;
            case 3:
                if (inRow_) EndRow();
                break;
            case 4:
                if (inCell_) EndCell();
                break;
            case 5:
                // Ends both kinds of value, while valueSeen_ and inlineSeen_ stay set so that a
                // second v or is in the cell is ignored.
                inValue_ = inInline_ = false;
                break;
            default:
                if (inInline_) inline_.End(depth);
                break;
        }
    }

    void Text(std::string_view text, size_t depth) override {
        if (inValue_ && depth == 5) value_ += text;
        if (inInline_) inline_.Text(text, depth);
    }

private:
    void StartRow(const char** a) {
        // Past the limit inRow_ stays false and the cells are skipped, but the part is still
        // parsed to its end, so broken XML further down still throws.
        if (rows.size() >= maxRows_) return;
        size_t number = ParseCount(AttributeText(a, "r"));
        // Checked before the padding below, which adds an empty row for every number skipped.
        if (number > kMaxRowNumber) throw Error("xlsx sheet " + sheet_ + " has a row beyond the last row");
        // A row number that is missing, unreadable, repeated or going backwards becomes the one
        // after the last row: a 3 after row 5 counts as 6.
        if (number <= rowNumber_) number = rowNumber_ + 1;
        while (rows.size() + 1 < number && rows.size() < maxRows_) rows.emplace_back();
        // After row 2, a row numbered 5 has now gained empty rows for 3 and 4, and EndRow adds it
        // as the fifth. With maxRows 4 the padding has used up the limit and the row is left out.
        if (rows.size() >= maxRows_) return;
        rowNumber_ = number;
        inRow_ = true;
        row_.clear();
        col_ = 0;
    }

    void EndRow() {
        inRow_ = false;
        rows.push_back(std::move(row_));
        row_ = Row();
    }

    void StartCell(const char** a) {
        // A missing reference means the next column, while one that is present but unreadable is
        // an error, so the two must stay distinct.
        const char* ref = Attribute(a, "r");
        size_t at = ref ? ColumnOfRef(ref) : col_ + 1;
        if (!ref && at > kMaxColumns) throw Error("xlsx sheet " + sheet_ + " has a cell beyond the last column");
        if (at == 0 || at > kMaxColumns) {
            throw Error("xlsx sheet " + sheet_ + " has a bad cell reference " + std::string(ref ? ref : ""));
        }
        col_ = at;
        inCell_ = true;
        ref_ = ref ? ref : "";
        type_ = AttributeText(a, "t");
        // inline_ is not cleared here: Begin does that when an is element opens, and CellValue
        // reads it only if inlineSeen_ is set.
        valueSeen_ = inlineSeen_ = inValue_ = inInline_ = false;
        value_.clear();
    }

    std::string CellValue() {
        if (type_ == "inlineStr") return inlineSeen_ ? inline_.Take() : std::string();
        if (type_ == "s") {
            // The first call reads the string table from within this sheet's callback, so the
            // archive streams a second part while the first is still open.
            const SharedStrings& strings = shared_();
            size_t index = ParseCount(value_);
            // ParseCount gives 0 for bad text as well, so index 0 counts only when written exactly
            // "0". A cell of this type without a value therefore throws.
            if (value_.empty() || (index == 0 && value_ != "0") || index >= strings.size()) {
                throw Error("xlsx cell " + ref_ + " names a shared string that does not exist");
            }
            return std::string(strings[index]);
        }
        if (type_ == "str") return DecodeEscapes(value_);
        return value_;
    }

    void EndCell() {
        inCell_ = false;
        std::string value = CellValue();
        // An empty value neither lengthens the row nor counts towards the limits, so a row ends at
        // its last cell with a value.
        if (value.empty()) return;
        size_t at = col_;
        if (row_.size() < at) {
            // Gaps count as cells: a value in column D of a row that holds one cell adds 3. The
            // total runs over the whole sheet and is tested before the row grows.
            cells_ += at - row_.size();
            if (cells_ > limits_.maxCells) throw Error("xlsx sheet " + sheet_ + " has too many cells");
            row_.resize(at);
        }
        // Counts the text after shared strings are looked up, so a long string that many cells
        // name counts once for each of them.
        textBytes_ += value.size();
        if (textBytes_ > limits_.maxTextBytes) throw Error("xlsx sheet " + sheet_ + " holds too much text");
        // When two cells name the same column, the later non-empty value replaces the earlier one.
        row_[at - 1] = std::move(value);
    }

    const Limits& limits_;
    std::function<const SharedStrings&()> shared_;
    const std::string& sheet_;
    size_t maxRows_;

    bool dataSeen_ = false, inData_ = false, inRow_ = false, inCell_ = false;
    bool valueSeen_ = false, inlineSeen_ = false, inValue_ = false, inInline_ = false;
    size_t rowNumber_ = 0;  // of the last row read, 1-based
    size_t col_ = 0;        // of the last cell read, 1-based
    size_t cells_ = 0;
    size_t textBytes_ = 0;
    Row row_;
    std::string ref_, type_, value_;
    RichText inline_;
};

}  // namespace

Workbook::Workbook(std::string bytes, Limits limits) : impl_(std::make_unique<Impl>(std::move(bytes), limits)) {
    auto& zip = impl_->zip;
    std::string workbookPart;
    // The map is sorted by id, so with several matches the lowest id wins, not the first in the
    // file.
    for (const auto& [id, rel] : ReadRelationships(zip, "_rels/.rels", "")) {
        if (TypeIs(rel.type, "officeDocument")) {
            workbookPart = rel.target;
            break;
        }
    }
    // Falls back to the customary place when the package relationships name no workbook.
    if (workbookPart.empty()) workbookPart = "xl/workbook.xml";
    WorkbookEvents workbook;
    if (!XmlStream(workbook, workbookPart).Read(zip)) throw Error("not an xlsx workbook: it has no workbook part");
    if (workbook.root != "workbook") throw Error("not an xlsx workbook: " + workbookPart + " holds no workbook");

    impl_->date1904 = workbook.date1904;
    auto rels = ReadRelationships(zip, RelsOf(workbookPart), FolderOf(workbookPart));
    for (const auto& [id, rel] : rels) {
        if (TypeIs(rel.type, "sharedStrings")) impl_->sharedStringsPart = rel.target;
    }
    for (auto& [name, relId] : workbook.sheets) {
        auto rel = rels.find(relId);
        // A sheet with an unknown relationship is still listed by SheetNames; it fails when Rows
        // is asked for it.
        impl_->sheets.emplace_back(std::move(name), rel == rels.end() ? std::string() : rel->second.target);
    }
}

// Defined here because destroying or moving the unique_ptr needs the complete Impl. A workbook
// that was moved from holds none and may only be destroyed or assigned to.
Workbook::~Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

bool Workbook::Date1904() const { return impl_->date1904; }

std::vector<std::string> Workbook::SheetNames() const {
    std::vector<std::string> out;
    for (const auto& s : impl_->sheets) out.push_back(s.first);
    return out;
}

// Streams the part anew on each call; nothing but the string table is kept between calls. If two
// sheets share a name, the first is read.
std::optional<std::vector<Row>> Workbook::Rows(const std::string& sheet, std::size_t maxRows) {
    const std::string* partName = nullptr;
    for (const auto& s : impl_->sheets) {
        if (s.first == sheet) {
            partName = &s.second;
            break;
        }
    }
    if (!partName) return std::nullopt;
    if (partName->empty()) throw Error("xlsx sheet " + sheet + " has no part");
    SheetEvents events(impl_->limits, [this]() -> const SharedStrings& { return impl_->Shared(); }, sheet, maxRows);
    if (!XmlStream(events, *partName).Read(impl_->zip)) throw Error("xlsx sheet " + sheet + " is missing its part " + *partName);
    // Trailing empty rows go after maxRows was applied, so the result can be shorter than the
    // limit although later rows hold values.
    std::vector<Row> rows = std::move(events.rows);
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

}  // namespace xlsx
