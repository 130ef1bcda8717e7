#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// A parsed INI text: sections of exact-case keys. A later duplicate key wins,
// a UTF-8 BOM is skipped, lines have no length limit, ";" and "#" start
// comment lines. Keys before any section belong to the section "".
class IniFile {
public:
    using Section = std::map<std::string, std::string, std::less<>>;

    // Throws core::Error with the reader's message on text that is not INI.
    static IniFile Parse(std::string_view text);
    // Throws core::Error when the file cannot be read or parsed.
    static IniFile Load(const std::string& path);

    const Section* Find(std::string_view section) const;
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // The line (from 1) that gave the key its value, 0 when unknown.
    std::size_t Line(std::string_view section, std::string_view key) const;
    // The line of the section's first header, 0 for the keys before any section.
    std::size_t SectionLine(std::string_view section) const { return Line(section, ""); }
    // Every section read, by name ("" holds the keys before the first header).
    const std::map<std::string, Section, std::less<>>& Sections() const { return sections_; }
    // The file it was loaded from; empty for parsed text.
    const std::string& Path() const { return path_; }

private:
    std::map<std::string, Section, std::less<>> sections_;
    std::map<std::string, std::size_t, std::less<>> lines_;  // by section + '\n' + key
    std::string path_;
};

// Value forms of the settings: a value that does not read as its type gives nullopt.
std::optional<long long> ParseIniInt(std::string_view value);
std::optional<bool> ParseIniBool(std::string_view value);

}  // namespace core
