/*
 * Takes one uploaded file per request, stores it under a name built from its MD5 hash and, where a
 * statement is named, records it in the database. The three public handlers fill an Endpoint from
 * the route or the headers and pass it to SingleUpload, which does the rest. Store checks type,
 * size and directory before it writes, and answers a refusal itself. The statement runs after
 * Store because the stored name is one of its values. Images also get a thumbnail, or a copy of
 * themselves in its place.
 */
#include "files/upload_handler.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "auth/token.hpp"
#include "boundary/param_rule.hpp"
#include "boundary/request_boundary.hpp"
#include "boundary/runners.hpp"
#include "core/console.hpp"
#include "core/error.hpp"
#include "core/failure.hpp"
#include "core/json_writer.hpp"
#include "core/logging.hpp"
#include "core/setting.hpp"
#include "db/db_error.hpp"
#include "files/file_names.hpp"
#include "files/store.hpp"
#include "files/thumbnail.hpp"
#include "http/context.hpp"
#include "http/multipart.hpp"
#include "restful/statement_lookup.hpp"

namespace files {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kTmrStatement = "insertcustompic";

void SendJson(boundary::Request& rq, int status, const Json& object) {
    rq.AnswerWith([&] { rq.context().Data(status, core::json::kContentType, core::json::Write(object)); });
}

void parseFormFail(boundary::Request& rq) { SendJson(rq, 400, Json{{"msg", "fail"}, {"message", "Can not parse form"}}); }

// The first file under `field`; nullptr when the form cannot be read or has none.
const http::UploadedFile* FileOf(http::Context& c, std::string_view field) {
    // A body that is no readable multipart form is answered like a form without the file.
    try {
        return c.FormFile(field);
    } catch (const http::HttpError&) {
        return nullptr;
    }
}

// What one single-file endpoint takes and how it answers.
struct Endpoint {
    bool image = false;
    bool tmr = false;  // the wagon terminals' endpoint: refusals carry "msg", the reply "msg": "ok"
    std::string subdir;
    std::string statement;  // empty: none
    // The reserved parameter names of the endpoint (trimmed, lower-cased) and their values.
    std::map<std::string, db::Value> reserved;
};

struct Stored {
    std::string origin;
    std::string hash;
    std::string name;
    std::uint64_t size = 0;
};

// Refusals of a single file go out as HTTP 400 with the text in "message"; "msg" is added for the
// tmr endpoint alone.
void Refuse(boundary::Request& rq, const Endpoint& ep, const std::string& message) {
    Json object{{"message", message}};
    if (ep.tmr) object["msg"] = "fail";
    SendJson(rq, 400, object);
}

// The first `count` values as the document upload's console lines show them: "[a b c]".
std::string ValuesShown(const db::Params& params, std::size_t count) {
    std::string out = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) out += ' ';
        // Values marked secret are masked, so they don't reach the console.
        out += params[i].secret ? "***" : params[i].value.ToText();
    }
    return out + "]";
}

// The statement's values: the endpoint's reserved names, every other name the form value.
db::Params RecordParams(http::Context& c, const std::string& list, const Endpoint& ep) {
    std::string user = boundary::UserName(c);
    db::Params params = boundary::ParamsByName(
        list, [&](const std::string& name) { return c.FormValue(name); }, user, boundary::Reserved{true, false});
    std::vector<std::string> names = boundary::ParamNames(list);
    for (std::size_t i = 0; i < names.size() && i < params.size(); ++i) {
        std::string lower = LowerAscii(names[i]);
        // Shows the i values already settled, without the current one, which may still be replaced
        // below.
        if (!ep.image) core::ConsoleLine("s_params value " + ValuesShown(params, i) + " " + names[i]);
        if (lower == "username" || lower == "jwt_username") {
            // The user comes from the request's context, and the continue keeps the reserved map
            // from replacing it.
            params[i].value = db::Value(user);
            continue;
        }
        auto it = ep.reserved.find(lower);
        if (it != ep.reserved.end()) params[i].value = it->second;
        if (!ep.image && lower == "dictid" && it != ep.reserved.end()) {
            core::ConsoleLine("s_params " + ValuesShown(params, i + 1) + " " + it->second.ToText());
        }
    }
    return params;
}

// Stores the upload and its thumbnail; the stored file's facts, or nothing
// when the reply (a refusal) is already written.
std::optional<Stored> Store(boundary::Request& rq, const Endpoint& ep, const http::UploadedFile& file) {
    const setting::App& app = setting::AppSetting;
    std::string ext = Extension(file.ClientName);
    // Images are matched and stored in lower case, so "A.JPG" ends as its hash plus ".jpg"; a
    // document keeps its extension's case and must match the allowed list exactly.
    if (ep.image) ext = LowerAscii(ext);

    if (ep.image) {
        if (!isImage(ext)) return Refuse(rq, ep, "不支持的上传文件类型: " + ext), std::nullopt;
    } else if (!app.FileAllowType.empty() &&
               std::find(app.FileAllowType.begin(), app.FileAllowType.end(), ext) == app.FileAllowType.end()) {
        return Refuse(rq, ep, "不支持的文件类型： " + ext), std::nullopt;
    }
    long long limit = ep.image ? app.ImageMaxSize : app.FileMaxSize;
    // The sign test comes first because a negative limit cast to unsigned would turn into a huge
    // one; with a negative setting each upload is refused, while a file of exactly the limit
    // passes.
    if (limit < 0 || file.Size > static_cast<std::uint64_t>(limit)) {
        return Refuse(rq, ep,
                      ep.image ? "上传文件太大, 最大文件大小限制为（byte）: " + std::to_string(limit)
                               : "上传文件太大, 最大限制为(byte): " + std::to_string(app.FileMaxSize)),
               std::nullopt;
    }
    std::string root = SaveRoot(ep.image ? app.ImageSavePath : app.FileSavePath);
    auto dir = Contained(root, ep.subdir);
    if (!dir) return Refuse(rq, ep, "上传目录不合法: " + ep.subdir), std::nullopt;
    std::string thumbRoot = SaveRoot(app.ThumbnailSavePath);
    // Checked before the original is written, so that a bad thumbnail directory refuses the
    // request early. The fallback below also relies on it when it dereferences the same result.
    if (ep.image && !Contained(thumbRoot, ep.subdir)) return Refuse(rq, ep, "上传目录不合法: " + ep.subdir), std::nullopt;

    Stored s;
    s.origin = file.ClientName;
    s.size = file.Size;
    // The whole file is held in memory from here on, as the hash, the stored file and the
    // thumbnail are made from the same bytes; the size check above bounds it.
    std::string bytes = file.Bytes();
    s.hash = auth::EncodeMD5(bytes);
    // The name depends on content and extension alone, so uploading the same picture twice leads
    // to the same name in that directory.
    s.name = s.hash + ext;

    std::string dirSlash = *dir;
    if (dirSlash.back() != '/') dirSlash += '/';
    // A failed directory check is printed and the work goes on; the write below decides whether
    // the upload fails.
    for (const std::string& d : {root, dirSlash}) {
        if (auto err = PathCheck(d)) core::ConsoleLine("PathCheck err " + *err);
    }
    // Without the stored file there is nothing to record.
    rq.Step("Create err", [&] { WriteReplacing(dirSlash, s.name, bytes); });

    if (ep.image) {
        // A picture that cannot be made a thumbnail gets a copy of itself.
        if (auto failure = core::FailureText([&] { thumbnailify(bytes, s.name, ep.subdir); })) {
            logging::Error("thumbnailify_err", *failure);
            std::string thumbDir = Relative(*Contained(thumbRoot, ep.subdir), "");
            for (const std::string& d : {thumbRoot, thumbDir}) {
                if (auto e = PathCheck(d)) core::ConsoleLine("PathCheck err " + *e);
            }
            core::ConsoleLine(thumbDir + " " + thumbDir + s.name);
            if (auto copy = core::FailureText([&] { WriteReplacing(thumbDir, s.name, bytes); })) {
                core::ConsoleLine("CreateThumbnail err " + *copy);
            }
        }
    }
    return s;
}

// Ties the steps together: find the file, add the values known from it, store it, run the
// statement, reply. The Endpoint is taken by value because its reserved map grows on the way.
void SingleUpload(boundary::Request& rq, Endpoint ep) {
    http::Context& c = rq.context();
    const http::UploadedFile* file = FileOf(c, "file");
    if (!file) return parseFormFail(rq);
    if (ep.image) {
        ep.reserved["picname"] = db::Value(file->ClientName);
    } else {
        ep.reserved["docname"] = db::Value(file->ClientName);
        ep.reserved["filesize"] = db::Value(static_cast<std::int64_t>(file->Size));
    }
    std::optional<Stored> stored = Store(rq, ep, *file);
    if (!stored) return;
    // Known once the content has been hashed, so it can't be set with the other reserved values
    // above.
    ep.reserved[ep.image ? "newpicname" : "newdocname"] = db::Value(stored->name);

    // Stays null in the reply when the endpoint names no statement or the lookup yields empty SQL.
    Json execresult = nullptr;
    if (!ep.statement.empty()) {
        auto run = [&] {
            restful::NamedSql named = restful::GetSqlByNameDB(ep.statement);
            if (named.sql.empty()) return Json(nullptr);
            return Json(boundary::execDataBySql(named.sql, RecordParams(c, named.params, ep)));
        };
        if (!ep.image) {
            // A document's failed statement is reported through Step with core::ERROR, unlike an
            // image's, which still gets the normal reply.
            execresult = rq.Step(200, core::ERROR, run);
        } else {
            // The image endpoints answer the upload all the same, with the failure's value.
            try {
                // If this throws a DbError the assignment never happens and execresult remains
                // null; a core::Error sets it to 0 instead.
                execresult = run();
            } catch (const db::DbError& err) {
                core::ConsoleLine(std::string("execDataBySql err ") + err.what());
            } catch (const core::Error& err) {
                core::ConsoleLine(std::string("execDataBySql err ") + err.what());
                execresult = 0;  // the text was refused for holding ";"
            }
        }
    }
    Json reply{{"hash", stored->hash},
               {"filename", stored->name},
               {"origin", stored->origin},
               {"size", stored->size},
               {"execresult", execresult}};
    if (ep.tmr) reply["msg"] = "ok";
    SendJson(rq, 200, reply);
}

}  // namespace

std::uint64_t UploadBodyLimit(bool image) {
    constexpr std::uint64_t kFormRoom = 1ull << 20;
    long long limit = image ? setting::AppSetting.ImageMaxSize : setting::AppSetting.FileMaxSize;
    // A negative setting counts as 0, which leaves the 1 MiB for the form; a setting of 5000000
    // gives 6048576.
    return static_cast<std::uint64_t>(std::max(limit, 0LL)) + kFormRoom;
}

void UploadFile(http::Context& c) {
    boundary::Handle(c, [&](boundary::Request& rq) {
        std::string id = c.Param("id");
        std::string name = c.Param("name");
        logging::Info("UploadFile ", c.ValuesText(), id, name);
        Endpoint ep;
        ep.subdir = name;
        ep.statement = c.Header("optname");
        // Keys must be lower case, since RecordParams looks them up by the lower-cased parameter
        // name.
        ep.reserved = {{"docpath", db::Value(name)}, {"dictid", db::Value(id)}};
        SingleUpload(rq, std::move(ep));
    });
}

void UploaderImage(http::Context& c) {
    boundary::Handle(c, [&](boundary::Request& rq) {
        logging::Info("UploaderImage ", c.ValuesText());
        Endpoint ep;
        ep.image = true;
        ep.subdir = c.Header("optname");
        // One header serves three purposes: directory, statement name and the "picpath" value.
        // When it is empty, no statement runs.
        ep.statement = ep.subdir;
        ep.reserved = {{"picpath", db::Value(ep.subdir)}};
        SingleUpload(rq, std::move(ep));
    });
}

void UploaderTmrImage(http::Context& c) {
    boundary::Handle(c, [&](boundary::Request& rq) {
        logging::Info("UploaderTmrImage ", c.ValuesText());
        Endpoint ep;
        ep.image = true;
        ep.tmr = true;
        ep.subdir = c.Header("projuctid");
        ep.statement = std::string(kTmrStatement);
        ep.reserved = {{"picpath", db::Value(ep.subdir)}};
        // These headers become reserved values, so they win over form fields of the same names;
        // "projuctid" is the directory as well.
        for (const char* h : {"pfid", "optid", "catchtime", "picclass", "pastureid", "projuctid"}) {
            ep.reserved[h] = db::Value(c.Header(h));
        }
        SingleUpload(rq, std::move(ep));
    });
}

}  // namespace files
