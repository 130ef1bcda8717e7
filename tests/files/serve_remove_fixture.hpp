/*
 * Runs one server for the tests that derive from the fixture and gives each test freshly cleared
 * tables. Suite setup stores the named statements and the trigger before the server starts, and
 * SetUp clears the rows between tests. A test inserts rows through Doc or Pic, puts the returned
 * ids into request paths or parameters, and sends them with Get or PostJson.
 */
#pragma once

// The server of the serving and removal tests over the shared test database,
// with the rows and statements that find and remove its files.
#include <string>

#include "files/files_env.hpp"
#include "support/json_values.hpp"

namespace filestest {

class ServeRemove : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A derived suite runs this setup again; the guard keeps the first server and avoids
        // creating the trigger twice.
        if (server_) return;
        testsupport::SharedDatabase().Exec(
            "INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES"
            "('pic_delete', 'DELETE FROM eq_pic WHERE id = ?', 'id', 1),"
            "('pic_bad', 'DELETE FROM nosuch WHERE id = ?', 'id', 1),"
            "('pic_mark', 'UPDATE eq_pic SET picclass = ''removed'' WHERE id = ?', 'id', 1);"
            // A row whose delete the database refuses.
            "CREATE TRIGGER eq_doc_locked BEFORE DELETE ON eq_doc FOR EACH ROW "
            "IF OLD.docname = 'locked' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'row locked'; END IF;");
        server_ = new testsupport::RunningServer(StoreSettings());
    }
    void SetUp() override {
        // The trigger keeps the locked rows; no test counts them.
        testsupport::SharedDatabase().Exec("DELETE FROM eq_pic; DELETE FROM eq_doc WHERE docname <> 'locked';");
    }

    static const testsupport::TempDir& Dir() { return server_->program.dir(); }
    // Reads the new id back as the highest in the table, which holds while ids grow and nothing
    // else inserts. The table is picked by finding "eq_doc" anywhere in the statement.
    static std::string Id(const std::string& insert) {
        testsupport::SharedDatabase().Exec(insert);
        return Column("SELECT MAX(id) FROM " + std::string(insert.find("eq_doc") != std::string::npos ? "eq_doc" : "eq_pic"))
            .at(0);
    }
    // Values are spliced into the SQL as given, so they must hold no single quotes. The docname
    // 'locked' makes a row that the trigger will not let go.
    static std::string Doc(const std::string& docpath, const std::string& name, const std::string& docname = "d") {
        return Id("INSERT INTO eq_doc (docname, docpath, newdocname) VALUES ('" + docname + "', '" + docpath + "', '" +
                  name + "')");
    }
    static std::string Pic(const std::string& picpath, const std::string& name) {
        return Id("INSERT INTO eq_pic (picpath, newpicname) VALUES ('" + picpath + "', '" + name + "')");
    }

    testsupport::HttpResponse Get(const std::string& path, const std::string& method = "GET") {
        return client.Request(method, "/authdata" + path, {{"token", Token()}});
    }
    json PostJson(const std::string& path, const std::string& body) {
        auto r = client.Request("POST", "/authdata" + path, {{"token", Token()}, {"Content-Type", "application/json"}},
                                body);
        // Failures of the routes also arrive with status 200 and show only in the body. ASSERT
        // cannot be used here, since the method returns a value.
        EXPECT_EQ(r.status, 200) << r.body;
        return testsupport::ParseJsonOrDiscarded(r.body);
    }
    static void ExpectNotFound(const testsupport::HttpResponse& r, const std::string& what) {
        EXPECT_EQ(r.status, 404) << what;
        EXPECT_EQ(r.body, "404 page not found\n") << what;
        EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8") << what;
    }

    // Built anew for each test, after suite setup has filled server_.
    testsupport::HttpClient client{static_cast<unsigned short>(server_->Port())};
    static inline testsupport::RunningServer* server_ = nullptr;
};

}  // namespace filestest
