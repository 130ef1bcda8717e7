#include "xlsx/xlsx_reader.hpp"

#include <charconv>
#include <map>
#include <string_view>

#include <pugixml.hpp>

namespace xlsx {

namespace {

// The largest sheet the file format allows.
constexpr std::size_t kMaxColumns = 16384;
constexpr std::size_t kMaxRowNumber = 1048576;

// Generators differ in the prefixes they give the spreadsheet namespace, so
// elements are matched by their local name.
std::string_view LocalName(const pugi::xml_node& node) {
    std::string_view name = node.name();
    size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node Child(const pugi::xml_node& node, std::string_view local) {
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_element && LocalName(c) == local) return c;
    }
    return {};
}

// The text of an element: its character data, entities already expanded.
std::string TextOf(const pugi::xml_node& node) {
    std::string out;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
    }
    return out;
}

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
                i += 7;
                continue;
            }
        }
        out += text[i++];
    }
    return out;
}

// A shared or inline string: its plain text, or its rich-text runs joined;
// phonetic runs (rPh) are reading aids, not content.
std::string RichText(const pugi::xml_node& node) {
    std::string out;
    for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) continue;
        std::string_view name = LocalName(c);
        if (name == "t") {
            out += TextOf(c);
        } else if (name == "r") {
            if (pugi::xml_node t = Child(c, "t")) out += TextOf(t);
        }
    }
    return DecodeEscapes(out);
}

class XmlPart {
public:
    XmlPart(std::string text, const std::string& name) : text_(std::move(text)) {
        pugi::xml_parse_result ok = doc_.load_buffer_inplace(text_.data(), text_.size(),
                                                             pugi::parse_default | pugi::parse_ws_pcdata);
        if (!ok) throw Error("xlsx part " + name + " is not valid XML: " + ok.description());
    }
    pugi::xml_node Root() const { return doc_.document_element(); }

private:
    std::string text_;  // parsed in place: lives as long as the document
    pugi::xml_document doc_;
};

// Part names resolved against the folder of the part that names them;
// leading "/" means the package root. Names never climb above the root.
std::string ResolvePart(std::string_view folder, std::string_view target) {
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

std::string FolderOf(const std::string& part) {
    size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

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

std::map<std::string, Relationship> ReadRelationships(ZipArchive& zip, const std::string& relsName,
                                                      const std::string& sourceFolder) {
    std::map<std::string, Relationship> out;
    std::optional<std::string> text = zip.Read(relsName);
    if (!text) return out;
    XmlPart part(std::move(*text), relsName);
    for (pugi::xml_node r = part.Root().first_child(); r; r = r.next_sibling()) {
        if (r.type() != pugi::node_element || LocalName(r) != "Relationship") continue;
        if (std::string_view(r.attribute("TargetMode").value()) == "External") continue;
        out[r.attribute("Id").value()] = {r.attribute("Type").value(),
                                          ResolvePart(sourceFolder, r.attribute("Target").value())};
    }
    return out;
}

bool TypeIs(const std::string& type, std::string_view last) {
    size_t slash = type.rfind('/');
    return std::string_view(type).substr(slash == std::string::npos ? 0 : slash + 1) == last;
}

// The relationship id of a sheet: the "id" attribute of the relationships
// namespace, whatever its prefix.
std::string SheetRelId(const pugi::xml_node& sheet) {
    for (pugi::xml_attribute a = sheet.first_attribute(); a; a = a.next_attribute()) {
        std::string_view name = a.name();
        if (name.size() > 3 && name.ends_with(":id")) return a.value();
    }
    return {};
}

// "BC12" -> column 54 (1-based); 0 when the text is no cell reference.
size_t ColumnOfRef(std::string_view ref) {
    size_t col = 0;
    size_t i = 0;
    for (; i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z')); ++i) {
        char c = static_cast<char>(ref[i] & ~0x20);
        col = col * 26 + static_cast<size_t>(c - 'A' + 1);
        if (col > kMaxColumns) return 0;
    }
    if (i == 0) return 0;
    return col;
}

size_t ParseCount(std::string_view text) {
    size_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc{} || end != text.data() + text.size()) return 0;
    return v;
}

}  // namespace

struct Workbook::Impl {
    ZipArchive zip;
    std::vector<std::pair<std::string, std::string>> sheets;  // name, part
    std::string sharedStringsPart;
    std::optional<std::vector<std::string>> shared;

    Limits limits;

    Impl(std::string bytes, Limits l) : zip(std::move(bytes), l), limits(l) {}

    const std::vector<std::string>& SharedStrings() {
        if (shared) return *shared;
        shared.emplace();
        if (sharedStringsPart.empty()) return *shared;
        std::optional<std::string> text = zip.Read(sharedStringsPart);
        if (!text) return *shared;
        XmlPart part(std::move(*text), sharedStringsPart);
        for (pugi::xml_node si = part.Root().first_child(); si; si = si.next_sibling()) {
            if (si.type() == pugi::node_element && LocalName(si) == "si") shared->push_back(RichText(si));
        }
        return *shared;
    }

    std::string CellValue(const pugi::xml_node& c) {
        std::string_view type = c.attribute("t").value();
        if (type == "inlineStr") {
            pugi::xml_node is = Child(c, "is");
            return is ? RichText(is) : std::string();
        }
        pugi::xml_node v = Child(c, "v");
        std::string raw = v ? TextOf(v) : std::string();
        if (type == "s") {
            const auto& strings = SharedStrings();
            size_t index = ParseCount(raw);
            if (raw.empty() || (index == 0 && raw != "0") || index >= strings.size()) {
                throw Error("xlsx cell " + std::string(c.attribute("r").value()) + " names a shared string that does not exist");
            }
            return strings[index];
        }
        if (type == "str") return DecodeEscapes(raw);
        return raw;
    }
};

Workbook::Workbook(std::string bytes, Limits limits) : impl_(std::make_unique<Impl>(std::move(bytes), limits)) {
    auto& zip = impl_->zip;
    std::string workbookPart;
    for (const auto& [id, rel] : ReadRelationships(zip, "_rels/.rels", "")) {
        if (TypeIs(rel.type, "officeDocument")) {
            workbookPart = rel.target;
            break;
        }
    }
    if (workbookPart.empty()) workbookPart = "xl/workbook.xml";
    std::optional<std::string> text = zip.Read(workbookPart);
    if (!text) throw Error("not an xlsx workbook: it has no workbook part");
    XmlPart workbook(std::move(*text), workbookPart);
    if (LocalName(workbook.Root()) != "workbook") throw Error("not an xlsx workbook: " + workbookPart + " holds no workbook");

    auto rels = ReadRelationships(zip, RelsOf(workbookPart), FolderOf(workbookPart));
    for (const auto& [id, rel] : rels) {
        if (TypeIs(rel.type, "sharedStrings")) impl_->sharedStringsPart = rel.target;
    }
    pugi::xml_node sheets = Child(workbook.Root(), "sheets");
    for (pugi::xml_node s = sheets.first_child(); s; s = s.next_sibling()) {
        if (s.type() != pugi::node_element || LocalName(s) != "sheet") continue;
        auto rel = rels.find(SheetRelId(s));
        impl_->sheets.emplace_back(s.attribute("name").value(), rel == rels.end() ? std::string() : rel->second.target);
    }
}

Workbook::~Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

std::vector<std::string> Workbook::SheetNames() const {
    std::vector<std::string> out;
    for (const auto& s : impl_->sheets) out.push_back(s.first);
    return out;
}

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
    std::optional<std::string> text = impl_->zip.Read(*partName);
    if (!text) throw Error("xlsx sheet " + sheet + " is missing its part " + *partName);
    XmlPart part(std::move(*text), *partName);

    std::vector<Row> rows;
    const Limits& limits = impl_->limits;
    size_t cells = 0;
    size_t textBytes = 0;
    pugi::xml_node data = Child(part.Root(), "sheetData");
    size_t rowNumber = 0;  // of the last row read, 1-based
    for (pugi::xml_node r = data.first_child(); r && rows.size() < maxRows; r = r.next_sibling()) {
        if (r.type() != pugi::node_element || LocalName(r) != "row") continue;
        size_t number = ParseCount(r.attribute("r").value());
        if (number > kMaxRowNumber) throw Error("xlsx sheet " + sheet + " has a row beyond the last row");
        if (number <= rowNumber) number = rowNumber + 1;
        while (rows.size() + 1 < number && rows.size() < maxRows) rows.emplace_back();
        if (rows.size() >= maxRows) break;
        rowNumber = number;

        Row row;
        size_t col = 0;  // of the last cell read, 1-based
        for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
            if (c.type() != pugi::node_element || LocalName(c) != "c") continue;
            pugi::xml_attribute ref = c.attribute("r");
            size_t at = ref ? ColumnOfRef(ref.value()) : col + 1;
            if (at == 0 || at > kMaxColumns) {
                throw Error("xlsx sheet " + sheet + " has a bad cell reference " + std::string(ref.value()));
            }
            col = at;
            std::string value = impl_->CellValue(c);
            if (value.empty()) continue;
            if (row.size() < at) {
                cells += at - row.size();
                if (cells > limits.maxCells) throw Error("xlsx sheet " + sheet + " has too many cells");
                row.resize(at);
            }
            textBytes += value.size();
            if (textBytes > limits.maxTextBytes) throw Error("xlsx sheet " + sheet + " holds too much text");
            row[at - 1] = std::move(value);
        }
        rows.push_back(std::move(row));
    }
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
    return rows;
}

}  // namespace xlsx
