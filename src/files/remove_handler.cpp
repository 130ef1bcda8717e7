#include "files/remove_handler.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "boundary/runners.hpp"
#include "core/console.hpp"
#include "core/failure.hpp"
#include "core/logging.hpp"
#include "core/setting.hpp"
#include "db/engine.hpp"
#include "db/text_rows.hpp"
#include "files/file_owners.hpp"
#include "files/store.hpp"
#include "http/context.hpp"
#include "restful/statement_lookup.hpp"

namespace files {

namespace {

constexpr char kDocRow[] = "SELECT * FROM eq_doc where id = ? ";
constexpr char kDeleteDoc[] = "delete FROM eq_doc where id = ? ";

// The path as the console and the client see it: below the program directory.
std::string Shown(const std::string& path) {
    const std::string& base = setting::CurrentPath;
    return path.rfind(base, 0) == 0 ? path.substr(base.size()) : path;
}

// Removes `relative` under `root`; the error text, or none.
std::optional<std::string> RemoveUnder(const std::string& root, const std::string& relative) {
    auto path = Contained(root, relative);
    std::optional<std::string> error;
    if (!path) {
        error = "remove " + relative + ": outside its directory";
    } else {
        error = core::FailureText([&] { RemoveRegular(*path, Shown(*path)); });
    }
    if (error) {
        core::ConsoleLine("file remove Error! " + *error);
    } else {
        core::ConsoleText("file remove OK!");
    }
    return error;
}

// The eq_pic rows that name the image of `picname`; nothing when it leads
// nowhere inside `root` or the count failed.
std::optional<std::size_t> PicRowsOf(const std::string& root, const std::string& picname) {
    auto path = Contained(root, picname);
    if (!path) return 0;
    std::size_t rows = 0;
    if (auto failure = core::FailureText([&] { rows = PicRows(root, *path); })) {
        core::ConsoleLine("file remove Error! " + *failure);
        return std::nullopt;
    }
    return rows;
}

}  // namespace

void RemovePicByName(http::Context& c) {
    boundary::Handle(c, [&](boundary::Request& rq) {
        logging::Info("RemovePicByName ", c.ValuesText());
        const boundary::JsonBody& body = rq.Body();
        std::string name = body.Text("name");
        std::string picname = body.Text("picname");
        restful::NamedSql named = rq.Step(200, core::ERROR, [&] { return restful::GetSqlByNameDB(name); });
        if (named.sql.empty()) return rq.Answer(200, core::SUCCESS, nullptr);

        const setting::App& app = setting::AppSetting;
        const std::string images = SaveRoot(app.ImageSavePath);
        // Counted before the statement, whose work may be to delete the row or
        // only to mark it: one of the rows is the one being removed.
        std::optional<std::size_t> before;
        if (!picname.empty()) before = PicRowsOf(images, picname);
        nlohmann::ordered_json result;
        // The files go whatever the statement's outcome; its failure is answered after.
        std::optional<std::string> failure = core::FailureText([&] {
            result = boundary::execDataBySql(named.sql, boundary::ParamsByPosition(body.Get("params"), named.params));
        });
        // Kept while another row names the files: one besides the removed row
        // before the statement, and still one after it. A count that failed
        // keeps them, since nothing says they are free.
        bool kept = true;
        if (before && *before <= 1) {
            kept = false;
        } else if (before) {
            const std::optional<std::size_t> after = PicRowsOf(images, picname);
            kept = !after || *after > 0;
        }
        if (!kept) {
            RemoveUnder(images, picname);
            RemoveUnder(SaveRoot(app.ThumbnailSavePath), picname);
        }
        if (failure) rq.Fail("", *failure, 200, core::ERROR);
        rq.Answer(200, core::SUCCESS, result);
    });
}

void RemoveFileByName(http::Context& c) {
    boundary::Handle(c, [&](boundary::Request& rq) {
        std::string id = c.Param("id");
        logging::Info("RemoveFileByName ", c.ValuesText(), id);
        db::Params params{db::Param(db::Value(id))};
        db::TextRows rows = rq.Step(200, core::ERROR,
                                    [&] { return db::TextRowsOf(boundary::SharedEngine().Query(kDocRow, params)); });
        if (rows.empty()) rq.Fail("", "document not found", 200, core::ERROR);
        const db::TextRow& row = rows.front();
        auto column = [&](const char* key) {
            auto it = row.find(key);
            return it == row.end() ? std::string() : it->second;
        };
        std::string relative = Relative(column("docpath"), column("newdocname"));
        std::string root = SaveRoot(setting::AppSetting.FileSavePath);
        auto path = Contained(root, relative);
        // Another row of equal content keeps the file; this row goes alone.
        // Told apart by the row's own id: the route may spell it otherwise ("0101").
        bool shared =
            path && rq.Step(200, core::ERROR, [&] { return OtherDocRows(root, *path, column("id")); }) > 0;
        if (!shared) {
            if (auto error = RemoveUnder(root, relative)) rq.Fail("", *error, 200, core::ERROR);
        }
        // A row left behind after its file is gone is a failure, not "OK".
        rq.Step(200, core::ERROR, [&] { boundary::SharedEngine().Run(kDeleteDoc, params); });
        rq.Answer(200, core::SUCCESS, "OK");
    });
}

}  // namespace files
