#pragma once

// The form tests' router of their own, served in this process, with its
// temporary directory, and the multipart bodies they send.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "http/global_middlewares.hpp"
#include "http/multipart.hpp"
#include "http/router.hpp"
#include "support/http_client.hpp"
#include "support/inprocess_server.hpp"
#include "support/json_values.hpp"
#include "support/temp_dir.hpp"

namespace multiparttest {

namespace fs = std::filesystem;
using testsupport::HttpClient;

inline const std::string kBoundary = "----tmrBoundary7MA4YWxkTrZu0gW";

struct Part {
    Part(std::string n, std::string c, std::string f = "") : name(std::move(n)), content(std::move(c)), filename(std::move(f)) {}
    std::string name;
    std::string content;
    std::string filename;  // empty: a plain field
};

inline std::string MultipartBody(const std::vector<Part>& parts, const std::string& boundary = kBoundary) {
    std::string out = "preamble to ignore\r\n";
    for (const auto& p : parts) {
        out += "--" + boundary + "\r\n";
        out += "Content-Disposition: form-data; name=\"" + p.name + "\"";
        if (!p.filename.empty()) out += "; filename=\"" + p.filename + "\"\r\nContent-Type: application/octet-stream";
        out += "\r\n\r\n" + p.content + "\r\n";
    }
    out += "--" + boundary + "--\r\n";
    return out;
}

inline std::unique_ptr<http::Router> FormRouter() {
    auto r = std::make_unique<http::Router>();
    http::UseGlobalMiddlewares(*r);
    r->SetMode("release");
    // Behind a guard, as routes that take forms over 1 MiB are.
    auto checked = r->Group("");
    checked.UseGuard([](http::Context& c) { c.Next(); });
    checked.POST("/upload", [](http::Context& c) {
        nlohmann::ordered_json out;
        for (const auto& f : c.FormFiles("file")) {
            out["files"].push_back({{"filename", f.Filename},
                                    {"size", f.Size},
                                    {"temp", f.TempPath()},
                                    {"tempExists", !f.TempPath().empty() && fs::exists(f.TempPath())},
                                    {"head", f.Bytes().substr(0, 6)}});
        }
        out["title"] = c.PostForm("title");
        out["missing"] = c.FormFile("nothing") == nullptr;
        c.Data(200, "application/json", out.dump());
    });
    r->POST("/fields", [](http::Context& c) {
        nlohmann::ordered_json out;
        out["query"] = c.Query("a");
        out["body"] = c.PostForm("a");
        out["value"] = c.FormValue("a");
        out["onlyBody"] = c.FormValue("b");
        c.SetFormValue("a", "set");
        out["afterSet"] = c.FormValue("a");
        c.Data(200, "application/json", out.dump());
    });
    return r;
}

class FormTest : public ::testing::Test {
protected:
    // One temporary directory and one server for every suite of this file,
    // made before the first test and gone with the process.
    static void SetUpTestSuite() {
        if (server_) return;
        static testsupport::TempDir tmp;
        // Temporary files of this process go where the test can watch them.
        setenv("TMPDIR", tmp.path().c_str(), 1);
        tmp_ = &tmp;
        static testsupport::InProcessServer server(FormRouter());
        server_ = &server;
    }
    static int TempFiles() {
        int n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(tmp_->path())) ++n;
        return n;
    }
    static inline testsupport::InProcessServer* server_ = nullptr;
    static inline testsupport::TempDir* tmp_ = nullptr;
};

// `parts` plain fields, each with `extra` bytes more in its part header.
inline std::string ManyParts(std::size_t parts, std::size_t extra) {
    std::string out;
    for (std::size_t i = 0; i < parts; ++i) {
        out += "--" + kBoundary + "\r\nContent-Disposition: form-data; name=\"f\"\r\n";
        if (extra > 0) out += "X-Pad: " + std::string(extra, 'p') + "\r\n";
        out += "\r\n\r\n";
    }
    return out + "--" + kBoundary + "--\r\n";
}

}  // namespace multiparttest
