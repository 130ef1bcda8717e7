#pragma once

// The real server of the frame tests, with its mounts' files and their age,
// and the CORS fields every answer to a request with an Origin carries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>

#include "support/server_suite.hpp"

namespace frametest {

class FrameTest : public testsupport::ServerSuite<FrameTest> {
public:
    static void Started() {
        // A link inside a mount that points out of it.
        const auto& dir = TheServer().program.dir();
        std::filesystem::create_directory_symlink(dir.path() / "conf", dir.path() / "dist/static/out");
        // Uploads a browser would run: a picture with a script, its thumbnail copy, a page.
        TheServer().program.dir().Write("uploads/images/p/a.svg", "<svg xmlns='http://www.w3.org/2000/svg' onload='alert(1)'/>");
        TheServer().program.dir().Write("uploads/thumbnail/p/a.svg", "<svg xmlns='http://www.w3.org/2000/svg' onload='alert(1)'/>");
        TheServer().program.dir().Write("uploads/file/page.html", "<script>alert(1)</script>");
        // The served files' age, which their validators tell.
        for (const char* file : {"dist/index.html", "dist/favicon.ico", "dist/static/js/app.js",
                                 "dist/static/css/app.css", "uploads/file/readme.txt"}) {
            const timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, (dir.path() / file).c_str(), times, 0), 0) << file;
        }
    }
    static constexpr std::time_t kFileTime = 1577880000;
};

inline const char kFileDate[] = "Wed, 01 Jan 2020 12:00:00 GMT";

inline const std::string kCorsFields =
    "Access-Control-Allow-Origin: *\r\n"
    "Access-Control-Allow-Methods: POST, GET, OPTIONS, PUT, DELETE, UPDATE\r\n"
    "Access-Control-Allow-Headers: Authorization, Content-Length, X-CSRF-Token, id,  Token, name, optname, thumbnail, "
    "session, X_Requested_With, Accept, Origin, Host, Connection, Accept-Encoding, Accept-Language,DNT, X-CustomHeader, "
    "Keep-Alive, User-Agent, X-Requested-With, If-Modified-Since, Cache-Control, Content-Type, Pragma\r\n"
    "Access-Control-Expose-Headers: Content-Length, Access-Control-Allow-Origin, Access-Control-Allow-Headers, "
    "Cache-Control, Content-Language, Content-Type, Expires, Last-Modified, Pragma, FooBar\r\n"
    "Access-Control-Max-Age: 172800\r\n"
    "Access-Control-Allow-Credentials: false\r\n";

}  // namespace frametest
