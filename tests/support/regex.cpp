/*
 * Keeps std::regex inside a struct that only this unit defines. Copies of a Regex share one const
 * compiled pattern.
 */
#include "support/regex.hpp"

#include <regex>

namespace testsupport {

struct Regex::Compiled {
    std::regex re;
};

namespace {

// Entry 0 is the whole match and entry n is group n; a group that took no part becomes "", so the
// numbering holds. The callers come here only on success, so a failed match leaves the vector as
// it was.
void Keep(const std::smatch& m, std::vector<std::string>* groups) {
    if (!groups) return;
    groups->clear();
    for (const auto& g : m) groups->push_back(g.str());
}

}  // namespace

Regex::Regex(const std::string& pattern) : compiled_(std::make_shared<const Compiled>(Compiled{std::regex(pattern)})) {}

bool Regex::Match(const std::string& text, std::vector<std::string>* groups) const {
    std::smatch m;
    bool found = std::regex_match(text, m, compiled_->re);
    if (found) Keep(m, groups);
    return found;
}

bool Regex::Search(const std::string& text, std::vector<std::string>* groups) const {
    std::smatch m;
    bool found = std::regex_search(text, m, compiled_->re);
    if (found) Keep(m, groups);
    return found;
}

std::string Regex::Replace(const std::string& text, const std::string& with) const {
    return std::regex_replace(text, compiled_->re, with);
}

}  // namespace testsupport
