#pragma once
// What the file-store tests share: a server over the shared test database with
// small limits, multipart bodies, test pictures made with Magick++, and reads
// of the database and the program directory.

#include <Magick++.h>
#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "auth/token.hpp"
#include "support/db_values.hpp"
#include "support/http_client.hpp"
#include "support/server_process.hpp"
#include "support/test_db.hpp"

namespace filestest {

using nlohmann::json;

inline const char kBoundary[] = "----tmr-files-5d1c";

struct Part {
    std::string field;
    std::string filename;  // empty: a text field
    std::string content;
};

inline std::string Multipart(const std::vector<Part>& parts) {
    std::string body;
    for (const Part& p : parts) {
        body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"" + p.field + "\"";
        if (!p.filename.empty()) {
            // A quoted-string: "\" and "\"" escaped.
            std::string quoted;
            for (char c : p.filename) {
                if (c == '\\' || c == '"') quoted += '\\';
                quoted += c;
            }
            body += "; filename=\"" + quoted + "\"\r\nContent-Type: application/octet-stream";
        }
        body += "\r\n\r\n" + p.content + "\r\n";
    }
    body += std::string("--") + kBoundary + "--\r\n";
    return body;
}

inline std::string Token() { return auth::GenerateToken("ann", "test-secret", std::time(nullptr)); }

// One picture of `frames` frames in a format ("PNG", "JPEG", "GIF").
inline std::string Picture(unsigned width, unsigned height, const std::string& format, int frames = 1) {
    std::list<Magick::Image> images;
    const char* colours[] = {"red", "blue", "green"};
    for (int i = 0; i < frames; ++i) {
        Magick::Image img(Magick::Geometry(width, height), Magick::Color(colours[i % 3]));
        img.magick(format);
        img.quality(95);  // not the thumbnails' 75, so that a re-encoding shows
        images.push_back(img);
    }
    Magick::Blob blob;
    Magick::writeImages(images.begin(), images.end(), &blob, true);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

struct Decoded {
    std::string format;
    unsigned width = 0;
    unsigned height = 0;
    std::size_t frames = 0;
};
inline Decoded Decode(const std::string& bytes) {
    std::list<Magick::Image> images;
    Magick::Blob blob(bytes.data(), bytes.size());
    Magick::readImages(&images, blob);
    if (images.empty()) return {};
    return {images.front().magick(), static_cast<unsigned>(images.front().columns()),
            static_cast<unsigned>(images.front().rows()), images.size()};
}

// The rows of one column as texts ("NULL" for NULL).
inline std::vector<std::string> Column(const std::string& sql) {
    return testsupport::Column(testsupport::SharedDatabase(), sql);
}

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The settings of the store under test: small limits, the shipped paths.
inline testsupport::ProgramDir::Settings StoreSettings() {
    return {{"app",
             {{"FileSavePath", "uploads/file/"},
              {"FileMaxSize", "100"},
              {"FileAllowType", ".pdf,.txt,.html"},
              {"ImageSavePath", "uploads/images/"},
              {"ImageMaxSize", "1"},
              {"ThumbnailSavePath", "uploads/thumbnail/"},
              {"ThumbnailMaxWidth", "200"},
              {"ThumbnailMaxHeight", "200"}}},
            {"server", {{"CrtPath", "conf/server.crt"}, {"KeyPath", "conf/server.key"}}},
            {"database", {{"CacheApiSql", "false"}}}};
}

}  // namespace filestest
