#pragma once

#include <memory>
#include <string>
#include <vector>

namespace testsupport {

// A regular expression as std::regex reads it (ECMAScript), compiled in the
// support library: std::regex's templates cost every unit that uses them
// about ten seconds of compiling.
class Regex {
public:
    explicit Regex(const std::string& pattern);

    // std::regex_match: the whole text; `groups`, when given, gets the match and its groups.
    bool Match(const std::string& text, std::vector<std::string>* groups = nullptr) const;
    // std::regex_search: somewhere in the text.
    bool Search(const std::string& text, std::vector<std::string>* groups = nullptr) const;
    // std::regex_replace: every match replaced by `with` ("$&", "$1" as there).
    std::string Replace(const std::string& text, const std::string& with) const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> compiled_;
};

}  // namespace testsupport
