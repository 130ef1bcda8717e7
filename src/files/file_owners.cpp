/*
 * Counts the database rows that name a stored file, so that a caller can tell whether other rows
 * still need it. The query narrows by file name, then each row's path is rebuilt and compared with
 * the one asked for.
 */
#include "files/file_owners.hpp"

#include <filesystem>

#include "boundary/request_boundary.hpp"
#include "db/engine.hpp"
#include "db/text_rows.hpp"
#include "files/store.hpp"

namespace files {

namespace {

constexpr char kDocsOfName[] = "SELECT id, docpath, newdocname FROM eq_doc WHERE newdocname = ?";
constexpr char kPicsOfName[] = "SELECT id, picpath, newpicname FROM eq_pic WHERE newpicname = ?";

std::string Column(const db::TextRow& row, const char* name) {
    auto it = row.find(name);
    return it == row.end() ? std::string() : it->second;
}

// The rows of the file's own name whose subdirectory and name lead to `path`.
std::size_t RowsNaming(const char* sql, const char* dirColumn, const char* nameColumn, const std::string& root,
                       const std::string& path, std::string_view exceptId) {
    std::string name = std::filesystem::path(path).filename().string();
    db::Params params{db::Param(db::Value(name))};
    std::size_t count = 0;
    // The name column compares without case; the file system does not.
    for (const db::TextRow& row : db::TextRowsOf(boundary::SharedEngine().Query(sql, params))) {
        // Ids are compared as text, so the caller passes the id as the row spells it.
        if (Column(row, "id") == exceptId || Column(row, nameColumn) != name) continue;
        // A row leading outside root gives nullopt, which equals no path and is not counted. To
        // match, path has to be spelled as Contained gives it for the same root.
        if (Contained(root, Relative(Column(row, dirColumn), name)) == path) ++count;
    }
    return count;
}

}  // namespace

std::size_t OtherDocRows(const std::string& root, const std::string& path, std::string_view id) {
    return RowsNaming(kDocsOfName, "docpath", "newdocname", root, path, id);
}

std::size_t PicRows(const std::string& root, const std::string& path) {
    return RowsNaming(kPicsOfName, "picpath", "newpicname", root, path, {});
}

}  // namespace files
