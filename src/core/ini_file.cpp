/*
 * Reads INI text line by line into a map of sections, and beside it records the line number each
 * header and key came from. Load checks and reads a file, then hands its text to Parse; Find, Get
 * and Line only look up what Parse stored. Values stay strings until ParseIniInt or ParseIniBool
 * converts them.
 */
#include "core/ini_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cctype>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/error.hpp"

namespace core {

namespace {

std::string_view Trim(std::string_view s) {
    const char* blanks = " \t\r\n\f\v";
    auto b = s.find_first_not_of(blanks);
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// A value wrapped in matching double quotes or backquotes is taken without them.
std::string Unquote(std::string_view v) {
    // The length check keeps a lone quote character from counting as both its own opening and
    // closing quote.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '`') && v.back() == v.front()) {
        return std::string(v.substr(1, v.size() - 2));
    }
    return std::string(v);
}

}  // namespace

IniFile IniFile::Parse(std::string_view text) {
    IniFile ini;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Map nodes don't move when others are inserted, so this pointer stays valid as sections are
    // added. It also means the section "" exists even for empty text.
    Section* current = &ini.sections_[""];
    std::string currentName;
    size_t lineNo = 0;
    while (!text.empty()) {
        auto nl = text.find('\n');
        std::string_view raw = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        ++lineNo;
        std::string_view line = Trim(raw);
        // Comments are recognised only at the start of a line: "a = b ; c" gives a the value "b ;
        // c".
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            auto close = line.find(']');
            if (close == std::string_view::npos) {
                throw Error("unclosed section at line " + std::to_string(lineNo) + ": " +
                            std::string(line));
            }
            currentName = std::string(Trim(line.substr(1, close - 1)));
            current = &ini.sections_[currentName];
            // try_emplace keeps the line of the first header when a section is opened again; the
            // later keys join the same map.
            ini.lines_.try_emplace(currentName + '\n', lineNo);  // keys are never empty: no clash
            continue;
        }
        // Whichever delimiter comes first splits the line, so "a:b=c" gives key "a" and value
        // "b=c".
        auto eq = line.find_first_of("=:");
        if (eq == std::string_view::npos) {
            throw Error("key-value delimiter not found at line " + std::to_string(lineNo) + ": " +
                        std::string(line));
        }
        std::string key(Trim(line.substr(0, eq)));
        if (key.empty()) {
            throw Error("empty key at line " + std::to_string(lineNo) + ": " + std::string(line));
        }
        // Plain assignment, unlike the header's try_emplace: for a duplicate key both the line and
        // the value come from the last one.
        ini.lines_[currentName + '\n' + key] = lineNo;
        (*current)[key] = Unquote(Trim(line.substr(eq + 1)));
    }
    return ini;
}

IniFile IniFile::Load(const std::string& path) {
    // A directory opens as a stream and reads as nothing: say what it is.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) throw Error("read " + path + ": is a directory");
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw Error("open " + path + ": " + std::strerror(errno));
    }
    std::ostringstream content;
    content << in.rdbuf();
    // An empty file sets the fail state on content, not on in, so it goes on and parses as empty
    // text.
    if (in.bad()) throw Error("read " + path + ": " + std::strerror(errno));
    IniFile ini = Parse(content.str());
    ini.path_ = path;
    return ini;
}

std::size_t IniFile::Line(std::string_view section, std::string_view key) const {
    // Must build the id just as Parse does; an empty key gives the header's entry.
    std::string id(section);
    id += '\n';
    id += key;
    auto it = lines_.find(id);
    return it == lines_.end() ? 0 : it->second;
}

const IniFile::Section* IniFile::Find(std::string_view section) const {
    auto it = sections_.find(section);
    return it == sections_.end() ? nullptr : &it->second;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
    const Section* s = Find(section);
    if (!s) return std::nullopt;
    auto it = s->find(key);
    if (it == s->end()) return std::nullopt;
    return it->second;
}

std::optional<long long> ParseIniInt(std::string_view value) {
    value = Trim(value);
    // std::from_chars does not accept a leading plus sign.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    long long out = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
    // The whole text must be consumed, so "10s" gives nullopt rather than 10; a number too large
    // for long long fails through ec.
    if (ec != std::errc{} || end != value.data() + value.size() || value.empty()) return std::nullopt;
    return out;
}

std::optional<bool> ParseIniBool(std::string_view value) {
    std::string v(Trim(value));
    // std::tolower is undefined for negative values, which a plain char past ASCII can have, hence
    // the cast through unsigned char.
    for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v == "1" || v == "t" || v == "true" || v == "yes" || v == "y" || v == "on") return true;
    if (v == "0" || v == "f" || v == "false" || v == "no" || v == "n" || v == "off") return false;
    return std::nullopt;
}

}  // namespace core
