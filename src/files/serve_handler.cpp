#include "files/serve_handler.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "boundary/request_boundary.hpp"
#include "core/logging.hpp"
#include "core/setting.hpp"
#include "db/engine.hpp"
#include "db/text_rows.hpp"
#include "files/file_names.hpp"
#include "files/store.hpp"
#include "files/stored_reply.hpp"
#include "http/context.hpp"
#include "http/file_conditions.hpp"

namespace files {

namespace {

constexpr char kDocRow[] = "SELECT * FROM eq_doc where id = ? ";
constexpr char kPicRow[] = "SELECT * FROM eq_pic where id = ? ";

void NoSniff(http::Context& c) { c.SetHeader("X-Content-Type-Options", "nosniff"); }

void NotFound(http::Context& c) {
    c.Data(404, http::kPlainText, std::string(http::kNotFoundText) + "\n");
    NoSniff(c);
}

// Sends the file at `path`: true when it was there to send.
bool Send(http::Context& c, const std::optional<std::string>& path) {
    if (!path) return false;
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    c.OpenedFile(fd, *path);
    if (!c.reply().file) return false;  // not a regular file
    ServeAsStored(c, *path);
    http::ApplyFileConditions(c);
    return true;
}

// The first row of `sql` for the route value, as texts; a failed query or no
// row is answered as not found by the caller's failure reply.
db::TextRow RowOf(boundary::Request& rq, const char* sql, const std::string& id) {
    db::Params params{db::Param(db::Value(id))};
    db::TextRows rows = db::TextRowsOf(boundary::SharedEngine().Query(sql, params));
    if (rows.empty()) rq.Fail("", "no row");
    return rows.front();
}

std::string Column(const db::TextRow& row, const std::string& name) {
    auto it = row.find(name);
    return it == row.end() ? std::string() : it->second;
}

// A row or a file that is not there: not found.
void AnswerNotFound(boundary::Request& rq, const boundary::StepFailed&) { NotFound(rq.context()); }

// Serves the file of an eq_doc or eq_pic row under one save path.
void ServeRow(http::Context& c, const char* label, const char* sql, const std::string& savePath,
              const char* dirColumn, const char* nameColumn) {
    boundary::Handle(
        c,
        [&](boundary::Request& rq) {
            std::string id = c.Param("filename");
            logging::Info(label, c.ValuesText(), id);
            db::TextRow row = RowOf(rq, sql, id);
            auto path = Contained(SaveRoot(savePath), Relative(Column(row, dirColumn), Column(row, nameColumn)));
            if (!Send(c, path)) NotFound(c);
        },
        AnswerNotFound);
}

}  // namespace

void GetFileRaw(http::Context& c) {
    std::string name = c.Param("filename");
    logging::Info("GetFileRaw ", c.ValuesText(), name);
    std::string root = SaveRoot(setting::AppSetting.FileSavePath);
    if (HasDotDotElement(name)) {
        // Refused as the file server refuses such paths, but only for what lies inside the root.
        std::filesystem::path cleaned = (std::filesystem::path(root) / name).lexically_normal();
        auto rel = cleaned.lexically_relative(std::filesystem::path(root).lexically_normal());
        bool inside = !rel.empty() && *rel.begin() != "..";
        if (inside && PathExists(cleaned.string()).exists) {
            c.String(400, "invalid URL path");
            NoSniff(c);
        } else {
            NotFound(c);
        }
        return;
    }
    if (!Send(c, Contained(root, name))) NotFound(c);
}

void DownloadFile(http::Context& c) {
    ServeRow(c, "DownloadFile ", kDocRow, setting::AppSetting.FileSavePath, "docpath", "newdocname");
}

void GetOriginImage(http::Context& c) {
    ServeRow(c, "GetOriginImage ", kPicRow, setting::AppSetting.ImageSavePath, "picpath", "newpicname");
}

void GetThumbnailImage(http::Context& c) {
    boundary::Handle(
        c,
        [&](boundary::Request& rq) {
            std::string id = c.Param("filename");
            logging::Info("GetThumbnailImage ", c.ValuesText(), id);
            db::TextRow row = RowOf(rq, kPicRow, id);
            const setting::App& app = setting::AppSetting;
            if (Send(c, Contained(SaveRoot(app.ThumbnailSavePath),
                                  Relative(Column(row, "picpath"), Column(row, "newpicname"))))) {
                return;
            }
            if (!Send(c, Contained(SaveRoot(app.ImageSavePath), id))) NotFound(c);
        },
        AnswerNotFound);
}

}  // namespace files
