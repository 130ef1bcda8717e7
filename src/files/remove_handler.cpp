#include "files/remove_handler.hpp"

#include <optional>

#include "api/param_rule.hpp"
#include "api/request_boundary.hpp"
#include "api/runners.hpp"
#include "core/console.hpp"
#include "core/logging.hpp"
#include "core/setting.hpp"
#include "db/engine.hpp"
#include "db/setup.hpp"
#include "db/text_rows.hpp"
#include "files/store.hpp"
#include "http/context.hpp"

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
        try {
            RemoveRegular(*path, Shown(*path));
        } catch (const std::exception& err) {
            error = err.what();
        }
    }
    core::ConsoleLine(error ? "file remove Error! " + *error : "file remove OK!");
    return error;
}

}  // namespace

void RemovePicByName(http::Context& c) {
    api::Handle(c, [&](api::Request& rq) {
        logging::Info("RemovePicByName ", c.ValuesText());
        const api::JsonBody& body = rq.Body();
        std::string name = body.Text("name");
        std::string picname = body.Text("picname");
        restful::NamedSql named = rq.Step(200, e::ERROR, [&] { return restful::GetSqlByNameDB(name); });
        if (named.sql.empty()) return rq.Answer(200, e::SUCCESS, nullptr);

        nlohmann::ordered_json result;
        std::optional<std::string> failure;
        // The files go whatever the statement's outcome; its failure is answered after.
        try {
            result = api::execDataBySql(named.sql, api::ParamsByPosition(body.Get("params"), named.params));
        } catch (const std::exception& err) {
            failure = err.what();
        }
        if (!picname.empty()) {
            const setting::App& app = setting::AppSetting;
            RemoveUnder(SaveRoot(app.ImageSavePath), picname);
            RemoveUnder(SaveRoot(app.ThumbnailSavePath), picname);
        }
        if (failure) rq.Fail("", *failure, 200, e::ERROR);
        rq.Answer(200, e::SUCCESS, result);
    });
}

void RemoveFileByName(http::Context& c) {
    api::Handle(c, [&](api::Request& rq) {
        std::string id = c.Param("id");
        logging::Info("RemoveFileByName ", c.ValuesText(), id);
        db::Params params{db::Param(db::Value(id))};
        db::TextRows rows = rq.Step(200, e::ERROR,
                                    [&] { return db::TextRowsOf(api::SharedEngine().Query(kDocRow, params)); });
        if (rows.empty()) rq.Fail("", "document not found", 200, e::ERROR);
        const db::TextRow& row = rows.front();
        auto column = [&](const char* key) {
            auto it = row.find(key);
            return it == row.end() ? std::string() : it->second;
        };
        std::string relative = Relative(column("docpath"), column("newdocname"));
        if (auto error = RemoveUnder(SaveRoot(setting::AppSetting.FileSavePath), relative)) {
            rq.Fail("", *error, 200, e::ERROR);
        }
        // A row left behind after its file is gone is a failure, not "OK".
        rq.Step(200, e::ERROR, [&] { api::SharedEngine().Run(kDeleteDoc, params); });
        rq.Answer(200, e::SUCCESS, "OK");
    });
}

}  // namespace files
