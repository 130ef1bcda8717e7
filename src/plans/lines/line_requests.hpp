#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The request records of the line removal and undo: every field is text, and
// a value of another JSON type refuses the whole body.
namespace plans {

// One line to delete.
struct ReqDelLpplandtl {
    std::string PastureId;
    std::string LpplandtlId;
    std::string FtType;
    std::string Lweight;
    std::string FpdId;
};

// A line with every value as text; Date is read by the day plan only.
struct lpplandtl {
    std::string Id;
    std::string Pastureid;
    std::string Lppid;
    std::string Barid;
    std::string Barname;
    std::string Fpdid;
    std::string Fttype;
    std::string Lweight;
    std::string Sort;
    std::string Tmrid;
    std::string Tmrname;
    std::string Background;
    std::string Ccountradio;
    std::string Date;
};

// The undo: the lines before an edit ("old") and those it produced ("new").
struct ReqRestoreLpplandtl {
    std::vector<lpplandtl> Old;
    std::vector<lpplandtl> New;
};

// A JSON list of removals; nothing when the body is no list or an item does not fit.
std::optional<std::vector<ReqDelLpplandtl>> ParseDelLpplandtl(std::string_view body);
// An undo object; nothing when the body is no object or does not fit.
std::optional<ReqRestoreLpplandtl> ParseRestoreLpplandtl(std::string_view body);

}  // namespace plans
