/*
 * Runs one server for the whole test program and gives each test emptied tables to upload against.
 * The first suite to start creates the memo table, registers the statements that uploads pick by
 * name, and then launches the server; later suites find it through the shared server_ pointer. A
 * test sends its parts through Post or PostJson, which add the token and the multipart type, and
 * then looks at the reply, the rows and the files under Dir(). Files stay from one test to the
 * next.
 */
#pragma once

// The uploads' server over the shared test database, with the recording
// statements the uploads name, and the stored names' MD5.
#include <openssl/evp.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "files/files_env.hpp"
#include "support/json_values.hpp"

namespace filestest {

inline std::string Md5(const std::string& bytes) {
    unsigned char d[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), d, &n, EVP_md5(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        // The high half of the byte comes first: 0xa7 gives "a" and then "7".
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
    }
    return out;
}

class Uploads : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // GoogleTest calls this again for a derived suite such as a parameterised one, and a
        // second CREATE TABLE memo would fail.
        if (server_) return;
        Magick::InitializeMagick(nullptr);
        testsupport::SharedDatabase().Exec(
            "CREATE TABLE memo (m VARCHAR(50), who VARCHAR(50));"
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES"
            "('doc_rec', 'INSERT INTO eq_doc (dictid, docname, newdocname, docpath, filesize, username)"
            "  VALUES (?, ?, ?, ?, ?, ?)', ' DICTID ,docname,NewDocName,docpath, FileSize ,USERNAME', 1),"
            "('doc_memo', 'INSERT INTO memo (m, who) VALUES (?, ?)', ' Memo , jwt_username', 1),"
            "('doc_memo_lower', 'INSERT INTO memo (m, who) VALUES (?, ?)', 'memo,docpath', 1),"
            "('doc_bad', 'INSERT INTO nosuch (x) VALUES (?)', 'docname', 1),"
            "('doc_semicolon', 'SELECT 1;', '', 1),"
            "('pics', 'INSERT INTO eq_pic (picname, newpicname, picpath, username) VALUES (?, ?, ?, ?)',"
            "  'picname,newpicname,picpath,username', 1),"
            "('insertcustompic', 'INSERT INTO eq_pic (pastureid, projuctid, pfid, optid, catchtime, picclass,"
            "  picname, newpicname, picpath, username) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',"
            "  'PastureID,projuctid,pfid,optid,catchtime,picclass,picname,newpicname,picpath, username ', 1);");
        server_ = new testsupport::RunningServer(StoreSettings());
    }
    void SetUp() override { testsupport::SharedDatabase().Exec("DELETE FROM eq_doc; DELETE FROM eq_pic; DELETE FROM memo;"); }

    testsupport::HttpResponse Post(const std::string& path, const std::vector<Part>& parts,
                                   testsupport::Headers headers = {}) {
        headers.push_back({"token", Token()});
        headers.push_back({"Content-Type", std::string("multipart/form-data; boundary=") + kBoundary});
        return client.Request("POST", "/authdata" + path, headers, Multipart(parts));
    }
    json PostJson(const std::string& path, const std::vector<Part>& parts, testsupport::Headers headers = {},
                  int status = 200) {
        auto r = Post(path, parts, std::move(headers));
        EXPECT_EQ(r.status, status) << r.body;
        return testsupport::ParseJsonOrDiscarded(r.body);
    }
    static std::filesystem::path Dir() { return server_->program.dir().path(); }

    // Built with the fixture object for each test, which happens after SetUpTestSuite, so server_
    // is already set when its port is read.
    testsupport::HttpClient client{static_cast<unsigned short>(server_->Port())};
    static inline testsupport::RunningServer* server_ = nullptr;
};

}  // namespace filestest
