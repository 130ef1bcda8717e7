#include "files/remove_handler.hpp"

#include <optional>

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
#include "restful/setup.hpp"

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

// True when an eq_pic row besides the `own` rows still names the image of
// `picname`; a check that fails keeps the files, since nothing says they are free.
bool PicNamedElsewhere(const std::string& root, const std::string& picname, std::size_t own) {
    auto path = Contained(root, picname);
    if (!path) return false;
    std::size_t rows = 0;
    if (auto failure = core::FailureText([&] { rows = PicRows(root, *path); })) {
        core::ConsoleLine("file remove Error! " + *failure);
        return true;
    }
    return rows > own;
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

        nlohmann::ordered_json result;
        // The files go whatever the statement's outcome; its failure is answered after.
        std::optional<std::string> failure = core::FailureText([&] {
            result = boundary::execDataBySql(named.sql, boundary::ParamsByPosition(body.Get("params"), named.params));
        });
        const setting::App& app = setting::AppSetting;
        // After a failed statement the row it meant to remove still names the files.
        if (!picname.empty() && !PicNamedElsewhere(SaveRoot(app.ImageSavePath), picname, failure ? 1 : 0)) {
            RemoveUnder(SaveRoot(app.ImageSavePath), picname);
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
        bool shared = path && rq.Step(200, core::ERROR, [&] { return OtherDocRows(root, *path, id); }) > 0;
        if (!shared) {
            if (auto error = RemoveUnder(root, relative)) rq.Fail("", *error, 200, core::ERROR);
        }
        // A row left behind after its file is gone is a failure, not "OK".
        rq.Step(200, core::ERROR, [&] { boundary::SharedEngine().Run(kDeleteDoc, params); });
        rq.Answer(200, core::SUCCESS, "OK");
    });
}

}  // namespace files
