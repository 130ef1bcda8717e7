// Several instances on a 3-node Galera cluster behind haproxy, as scripts/cluster
// starts them: ids, the push schedule, shared uploads, plans, readiness, and the
// loss of an instance and of database nodes under load: the writer killed and
// started again, frozen, two writers, a stop in the wrong order.
// Run by scripts/test after the other tests; the environment names the cluster:
// TMR_CLUSTER_DIR, TMR_CLUSTER_PORT_BASE, TMR_CLUSTER_SCRIPT, TMR_DB_ADMIN_USER,
// TMR_DB_ADMIN_PASSWORD.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/connection.hpp"
#include "db/engine.hpp"
#include "support/http_client.hpp"
#include "support/json_values.hpp"
#include "support/stub_http_server.hpp"
#include "synchro/hoxel_client.hpp"

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Env(const char* name, const char* fallback = "") {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

const std::string kDir = Env("TMR_CLUSTER_DIR", "var/cluster");
const int kBase = std::stoi(Env("TMR_CLUSTER_PORT_BASE", "4700"));
const int kFront = kBase + 41;
int InstancePort(int i) { return kBase + 50 + i; }
constexpr int kInstances = 3;

db::ConnectSettings Admin() {
    db::ConnectSettings s;
    s.host = "127.0.0.1";
    s.port = static_cast<unsigned>(kBase + 40);
    s.user = Env("TMR_DB_ADMIN_USER", "tmr_admin");
    s.password = Env("TMR_DB_ADMIN_PASSWORD");
    s.database = "tmr";
    s.connectTimeout = 3s;
    s.readTimeout = 10s;
    s.writeTimeout = 10s;
    return s;
}

// A fresh engine per use: after a failover the old connections are gone.
db::Engine& Sql() {
    static db::Engine engine(Admin());
    return engine;
}
void Exec(const std::string& sql) { Sql().Run(sql); }
std::string Scalar(const std::string& sql) {
    db::RowSet rows = Sql().Query(sql);
    return rows.size() ? rows.at(0, 0).ToText() : std::string();
}

int ReadPid(const std::string& file) {
    std::ifstream in(file);
    int pid = -1;
    in >> pid;
    return pid;
}
int InstancePid(int i) { return ReadPid(kDir + "/app" + std::to_string(i) + "/server.pid"); }
bool Alive(int pid) { return pid > 0 && kill(pid, 0) == 0; }
int NodePid(int n) { return ReadPid(kDir + "/db" + std::to_string(n) + "/mysqld.pid"); }
long long Millis(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// scripts/cluster with these arguments; true when it succeeded.
bool RunScript(const std::string& args) {
    const std::string cmd = "bash " + Env("TMR_CLUSTER_SCRIPT", "scripts/cluster") + " " + args + " >>" + kDir +
                            "/suite-script.log 2>&1";
    return std::system(cmd.c_str()) == 0;
}

// Straight to node n, past the balancer.
db::ConnectSettings NodeSettings(int n) {
    db::ConnectSettings s = Admin();
    s.port = static_cast<unsigned>(kBase + n);
    return s;
}
std::string NodeStatus(int n, const std::string& name) {
    try {
        auto conn = db::Connection::Open(NodeSettings(n));
        db::RowSet rows = conn->Run("SHOW GLOBAL STATUS LIKE '" + name + "'", {}, true).rows;
        return rows.size() ? rows.at(0, 1).ToText() : std::string();
    } catch (const std::exception&) {
        return {};
    }
}
bool AllSynced() {
    for (int n = 1; n <= 3; ++n)
        if (NodeStatus(n, "wsrep_local_state_comment") != "Synced") return false;
    return true;
}
// Every node Synced in one and the same view of the cluster: a node that thaws
// after the others evicted it goes on reporting Synced in its old view until it
// notices, and then has to rejoin.
bool AllSyncedInOneView() {
    if (!AllSynced()) return false;
    const std::string view = NodeStatus(1, "wsrep_cluster_conf_id");
    for (int n = 2; n <= 3; ++n)
        if (NodeStatus(n, "wsrep_cluster_conf_id") != view) return false;
    return !view.empty();
}
bool WaitFor(const std::function<bool()>& ok, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
        if (ok()) return true;
        std::this_thread::sleep_for(250ms);
    }
    return ok();
}
// The node the balancer sends new MySQL connections to (1 to 3), 0 when none answers.
int WriterNode() {
    try {
        auto conn = db::Connection::Open(Admin());
        const std::string name = conn->Run("SELECT @@wsrep_node_name", {}, true).rows.at(0, 0).ToText();
        return name.size() == 3 ? name[2] - '0' : 0;
    } catch (const std::exception&) {
        return 0;
    }
}
std::uintmax_t FileSize(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : size;
}
std::string FileFrom(const std::string& path, std::uintmax_t offset) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

// The instances scripts/cluster starts again after one was killed.
void RestartMissingInstances() {
    const std::string cmd = "bash " + Env("TMR_CLUSTER_SCRIPT", "scripts/cluster") + " start " +
                            std::to_string(kInstances) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

// One statement per named step, one transaction per request.
json Steps(testsupport::HttpClient& client, const std::string& script) {
    auto r = client.Request("POST", "/authdata/ExecDataByConfig", testsupport::TypeAndToken(), script);
    json reply = testsupport::ParseJsonOrDiscarded(r.body);
    if (r.status == 0 || reply.is_discarded()) return json{{"status", r.status}, {"body", r.body}};
    return reply;
}
bool Acknowledged(const json& reply) {
    return reply.value("code", 0) == 200 && reply.contains("data") && reply["data"] == "成功执行！";
}

class Cluster : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        Exec("CREATE TABLE IF NOT EXISTS cluster_ids (id BIGINT PRIMARY KEY, k VARCHAR(40)) ENGINE=InnoDB");
        Exec("CREATE TABLE IF NOT EXISTS cluster_writes (id BIGINT PRIMARY KEY, k VARCHAR(60), part CHAR(1),"
             " KEY (k)) ENGINE=InnoDB");
        Exec("DELETE FROM apisql WHERE sqlname LIKE 'cluster_%'");
        Exec("INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES"
             "('cluster_id', 'INSERT INTO cluster_ids (id, k) VALUES (?, ?)', 'SnowID, k', 1),"
             "('cluster_write', 'INSERT INTO cluster_writes (id, k, part) VALUES (?, ?, ?)', 'SnowID, k, part', 1),"
             "('cluster_read', 'SELECT COUNT(*) AS n FROM cluster_ids', '', 1)");
    }
};

TEST_F(Cluster, InstancesHoldDistinctNodesAndMakeNoDuplicateIds) {
    // Every instance holds exactly one node (a row per node: never two holders).
    std::set<std::string> nodes;
    for (int i = 1; i <= kInstances; ++i) {
        db::RowSet held = Sql().Query("SELECT node FROM idworker_lease WHERE expires > UTC_TIMESTAMP(6) AND holder LIKE '%:" +
                                      std::to_string(InstancePid(i)) + ":%'");
        ASSERT_EQ(held.size(), 1u) << "instance " << i;
        nodes.insert(held.at(0, 0).ToText());
    }
    EXPECT_EQ(nodes.size(), static_cast<size_t>(kInstances));

    Exec("DELETE FROM cluster_ids");
    constexpr int kThreads = 48;
    constexpr int kEach = 625;  // 30,000 in all
    std::atomic<int> ok{0}, duplicates{0}, other{0};
    std::string firstOther;
    std::mutex mu;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Straight to the instances in turn, as a balancer would.
            testsupport::HttpClient client(static_cast<unsigned short>(InstancePort(1 + t % kInstances)));
            for (int n = 0; n < kEach; ++n) {
                const std::string k = std::to_string(t) + "-" + std::to_string(n);
                json r = Steps(client,
                               R"({"data":[{"name":"cluster_id","type":"e","parammaps":{"k":")" + k + R"("}}]})");
                if (Acknowledged(r)) {
                    ++ok;
                } else if (r.dump().find("Duplicate entry") != std::string::npos) {
                    ++duplicates;
                } else {
                    ++other;
                    std::lock_guard lock(mu);
                    if (firstOther.empty()) firstOther = r.dump();
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(duplicates.load(), 0);
    EXPECT_EQ(other.load(), 0) << firstOther;
    EXPECT_EQ(ok.load(), kThreads * kEach);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM cluster_ids"), std::to_string(kThreads * kEach));
    // The ids carry the three nodes.
    EXPECT_EQ(Scalar("SELECT COUNT(DISTINCT (id >> 10) & 511) FROM cluster_ids"), std::to_string(kInstances));
}

TEST_F(Cluster, AnUploadThroughOneInstanceIsServedAndRemovedThroughOthers) {
    Exec("DELETE FROM apisql WHERE sqlname = 'cluster_doc'");
    Exec("INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES ('cluster_doc',"
         " 'INSERT INTO eq_doc (dictid, docname, newdocname, docpath, filesize, username) VALUES (?, ?, ?, ?, ?, ?)',"
         " 'DICTID,docname,NewDocName,docpath,FileSize,USERNAME', 1)");
    const std::string boundary = "----cluster-5d1c";
    const std::string content = "shared across instances " + std::to_string(std::time(nullptr));
    const std::string body = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"shared.txt\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n" +
                             content + "\r\n--" + boundary + "--\r\n";
    testsupport::Headers headers = testsupport::TokenOnly();
    headers.push_back({"Content-Type", "multipart/form-data; boundary=" + boundary});
    headers.push_back({"optname", "cluster_doc"});
    testsupport::HttpClient one(static_cast<unsigned short>(InstancePort(1)));
    auto up = one.Request("POST", "/authdata/upload/7/cluster", headers, body);
    ASSERT_EQ(up.status, 200) << up.body;
    const std::string id = Scalar("SELECT MAX(id) FROM eq_doc WHERE docpath = 'cluster'");
    ASSERT_FALSE(id.empty());

    testsupport::HttpClient two(static_cast<unsigned short>(InstancePort(2)));
    auto served = two.Request("GET", "/authdata/downloadfile/" + id, testsupport::TokenOnly());
    EXPECT_EQ(served.status, 200);
    EXPECT_EQ(served.body, content);

    testsupport::HttpClient three(static_cast<unsigned short>(InstancePort(3)));
    auto removed = three.Request("POST", "/authdata/removefile/" + id, testsupport::TypeAndToken(), "");
    EXPECT_EQ(testsupport::ParseJsonOrDiscarded(removed.body).value("data", ""), "OK") << removed.body;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM eq_doc WHERE id = " + id), "0");
    auto gone = one.Request("GET", "/authdata/downloadfile/" + id, testsupport::TokenOnly());
    EXPECT_EQ(gone.status, 404);
}

// The per-farm lock holds across instances because they all write through one
// node: trips added while plans are generated, through all instances at once,
// keep numbers of their own.
TEST_F(Cluster, GenerationsAndTripAddsForOneFarmThroughAllInstancesLeaveAConsistentPlan) {
    for (const char* t : {"sysopt", "tmr", "feedtemplet", "bar", "feedp", "fpdetail", "lpplan", "lpplandtl1"})
        Exec(std::string("DELETE FROM ") + t + " WHERE pastureid = 2");
    Exec("INSERT INTO sysopt (pastureid, inforname, inforvalue) VALUES (2, 'times', 1)");
    Exec("INSERT INTO tmr (id, pastureid, tname, maxstirfeed, enable, tclassid) VALUES (12, 2, 'M2', 1000, 1, 1)");
    Exec("INSERT INTO feedtemplet (id, pastureid, tname, tcolor, fttypeid) VALUES (102, 2, 'TMR2', '#222', 1)");
    Exec("INSERT INTO bar (id, pastureid, bname) VALUES (202, 2, 'P2')");
    Exec("INSERT INTO feedp (id, pastureid, barid, ftid) VALUES (2, 2, 202, 102)");
    Exec("INSERT INTO fpdetail (id, pastureid, barid, ptid, times, weight) VALUES (302, 2, 202, 102, 1, 8000)");
    constexpr int kEach = 12;
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2 * kEach; ++i) {
        threads.emplace_back([i, &failed] {
            testsupport::HttpClient own(static_cast<unsigned short>(InstancePort(1 + i % kInstances)));
            testsupport::Headers h = testsupport::TypeAndToken();
            auto r = i % 2 == 0
                         ? own.Request("POST", "/authdata/autogeneration", h, R"({"pastureid":"2","type":0})")
                         : own.Request("POST", "/authdata/lpplan/add", h, R"({"parammaps":{"times":1,"pastureid":"2"}})");
            if (r.status != 200 || r.body.find("\"code\":200") == std::string::npos) ++failed;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM lpplan WHERE pastureid = 2 AND times = 1"),
              Scalar("SELECT COUNT(DISTINCT sort) FROM lpplan WHERE pastureid = 2 AND times = 1"));
    EXPECT_EQ(Scalar("SELECT COUNT(*) >= 12 FROM lpplan WHERE pastureid = 2 AND times = 1"), "1");
    // The demand is planned once, however many generations ran.
    EXPECT_EQ(Scalar("SELECT SUM(lweight) FROM lpplandtl1 WHERE pastureid = 2"), "8000");
}

// The push fires every minute on every instance (TMR_CLUSTER_PUSH_SCHEDULE);
// the fake outside service listens where scripts/cluster pointed them.
class Push : public Cluster {
public:
    static void SetUpTestSuite() {
        Cluster::SetUpTestSuite();
        Exec("CREATE DATABASE IF NOT EXISTS velquora");
        Exec("CREATE TABLE IF NOT EXISTS velquora.recweight (id BIGINT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
             " pastureid VARCHAR(20) DEFAULT '7') ENGINE=InnoDB");
        Exec("GRANT SELECT ON velquora.recweight TO 'tmr'@'127.0.0.1'");
        for (const char* t : {"downloadedplan", "downloadplandtl1", "downloadplandtl2", "feed", "feedclass",
                              "feedtemplet", "bar", "feedpdate"})
            Exec(std::string("DELETE FROM ") + t);
        Exec("INSERT INTO feedclass (id, pastureid, fcname) VALUES (201, 7, 'c')");
        Exec("INSERT INTO feed (id, pastureid, fname, backup1, fclassid) VALUES (101, 7, 'corn', 'F1', 201)");
        Exec("INSERT INTO feedtemplet (id, pastureid, tname, backup1) VALUES (301, 7, 'mix', 'T1')");
        Exec("INSERT INTO bar (id, pastureid, bname, bcode) VALUES (401, 7, 'pen', 'P1')");
        Exec("INSERT INTO feedpdate (id, pastureid, date, barid, ccount) VALUES (1, 7, CURDATE(), 401, 55)");
    }

protected:
    // A complete trip of today, qualifying for both pushes.
    static void Trip(int id) {
        const std::string i = std::to_string(id);
        Exec("INSERT INTO downloadedplan (id, pid, pastureid, mydate, projname, tempid, templetname, tmrtname, "
             "times, sort, lweight, lpplantype, iscompleted) VALUES (" + i + ", " + i +
             ", 7, CURDATE(), 'trip', 301, 'mix', 'W1', 1, 1, 100, 0, 1)");
        Exec("INSERT INTO downloadplandtl1 (pid, pastureid, type, sort, fid, fname, lweight, actualweightminus, intime)"
             " VALUES (" + i + ", 7, 0, 1, 101, 'corn', 10, 10, NOW())");
        Exec("INSERT INTO downloadplandtl2 (pid, pastureid, type, fbarid, fname, date, sort, lweight, "
             "actualweightminus, intime) VALUES (" + i + ", 7, 0, 401, 'pen', CURDATE(), 1, 10, 10, NOW())");
    }
    // The record ids the stub received on one path, with how often each came.
    std::map<std::string, int> Received(std::string_view path) {
        std::map<std::string, int> ids;
        const std::string head = "name=\"formData\"\r\n\r\n";
        for (const auto& rq : stub.Requests()) {
            if (rq.path != path) continue;
            const size_t at = rq.body.find(head);
            if (at == std::string::npos) continue;
            const size_t start = at + head.size();
            json record = testsupport::ParseJsonOrDiscarded(rq.body.substr(start, rq.body.find("\r\n--", start) - start));
            if (record.is_object()) ++ids[record.value("id", "")];
        }
        return ids;
    }
    // Waits for the next firing to have marked both records of the trips.
    bool MarkedWithin(const std::string& ids, std::chrono::seconds limit) {
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            if (Scalar("SELECT COUNT(*) FROM downloadedplan WHERE id IN (" + ids + ") AND (isuse = 0 OR isuse2 = 0)") ==
                "0")
                return true;
            std::this_thread::sleep_for(1s);
        }
        return false;
    }
    static std::string Leader() { return Scalar("SELECT holder FROM leader_lease WHERE name = 'push'"); }
    static int PidOf(const std::string& holder) {
        const auto a = holder.find(':');
        return a == std::string::npos ? -1 : std::atoi(holder.c_str() + a + 1);
    }
    static std::string RecordId(int pid) { return Scalar("SELECT " + std::to_string(pid) + " + UNIX_TIMESTAMP(CURDATE())"); }

    testsupport::StubHttpServer stub{kBase + 49};
};

TEST_F(Push, EachFiringSendsEachRecordOnceAndALeadersDeathHandsOverTheNextFiring) {
    stub.Answer(R"({"status":0})");
    Trip(1);
    Trip(2);
    ASSERT_TRUE(MarkedWithin("1, 2", 150s)) << "no firing marked the trips";
    const std::string first = Leader();
    for (auto path : {synchro::kAddOtherDevicePath, synchro::kAddOtherDeviceFeedingPath}) {
        auto got = Received(path);
        EXPECT_EQ(got, (std::map<std::string, int>{{RecordId(1), 1}, {RecordId(2), 1}})) << path;
    }

    // The leader dies; the next firing runs on another instance.
    const int leaderPid = PidOf(first);
    ASSERT_TRUE(Alive(leaderPid)) << first;
    kill(leaderPid, SIGKILL);
    stub.Clear();
    stub.Answer(R"({"status":0})");
    Trip(3);
    ASSERT_TRUE(MarkedWithin("3", 150s)) << "no firing after the leader died";
    // That firing sent the new trip once and nothing of the ones already accepted.
    const std::string second = Leader();
    EXPECT_NE(PidOf(second), leaderPid);
    EXPECT_TRUE(Alive(PidOf(second)));
    for (auto path : {synchro::kAddOtherDevicePath, synchro::kAddOtherDeviceFeedingPath}) {
        EXPECT_EQ(Received(path), (std::map<std::string, int>{{RecordId(3), 1}})) << path;
    }
    RestartMissingInstances();
}

// Writers in threads through the balancer, each request two rows in one
// transaction: every acknowledged request's rows are there once, no request
// left one row without the other.
class Load {
public:
    explicit Load(const std::string& name, int threads = 16) : tag_(name + std::to_string(std::time(nullptr))) {
        for (int t = 0; t < threads; ++t) {
            threads_.emplace_back([this, t] {
                for (int n = 0; !stop_ && n < 100000; ++n) {
                    // A connection per request: the client sends a request again on a kept
                    // connection that closed unanswered, which would write it twice.
                    testsupport::HttpClient client(static_cast<unsigned short>(kFront));
                    const std::string k = tag_ + "-" + std::to_string(t) + "-" + std::to_string(n);
                    json r = Steps(client, R"({"data":[{"name":"cluster_write","type":"e","parammaps":{"k":")" + k +
                                               R"(","part":"a"}},{"name":"cluster_write","type":"e","parammaps":{"k":")" +
                                               k + R"(","part":"b"}}]})");
                    std::lock_guard lock(mu_);
                    if (Acknowledged(r)) {
                        acked_.push_back(k);
                        ackedAt_.push_back(Clock::now());
                    } else {
                        failed_.push_back(r.dump());
                    }
                }
            });
        }
    }
    ~Load() { Stop(); }
    void Stop() {
        stop_ = true;
        for (auto& t : threads_)
            if (t.joinable()) t.join();
    }
    size_t Acked() {
        std::lock_guard lock(mu_);
        return acked_.size();
    }
    // Waits until `more` requests were acknowledged after now; false at the limit.
    bool Progress(size_t more, std::chrono::seconds limit) {
        const size_t from = Acked();
        const auto until = Clock::now() + limit;
        while (Clock::now() < until) {
            if (Acked() >= from + more) return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    void ExpectEveryAcknowledgedWriteOnceAndNoHalfWrite() {
        std::map<std::string, std::string> parts;
        db::Engine check(Admin());
        db::RowSet rows = check.Query("SELECT k, GROUP_CONCAT(part ORDER BY part SEPARATOR '') FROM cluster_writes"
                                      " WHERE k LIKE '" + tag_ + "-%' GROUP BY k");
        for (size_t r = 0; r < rows.size(); ++r) parts[rows.at(r, 0).ToText()] = rows.at(r, 1).ToText();
        std::string missing;
        for (const auto& k : acked_) {
            auto it = parts.find(k);
            if ((it == parts.end() || it->second != "ab") && missing.size() < 400)
                missing += k + "=" + (it == parts.end() ? "" : it->second) + " ";
        }
        EXPECT_EQ(missing, "") << "of " << acked_.size() << " acknowledged";
        std::string half;
        for (const auto& [k, p] : parts)
            if (p != "ab" && half.size() < 400) half += k + "=" + p + " ";
        EXPECT_EQ(half, "") << "requests with a row written twice or without its pair";
        // A failure is an answer that says so: an error envelope, or the balancer's refusal.
        for (const auto& f : failed_) {
            json r = testsupport::ParseJson(f);
            const bool clear = r.contains("status") ? r.value("status", 0) >= 500 || r.value("status", 0) == 0
                                                    : r.value("msg", "") == "fail" || r.value("code", 200) != 200;
            EXPECT_TRUE(clear) << f;
        }
    }
    std::vector<std::string> failures() {
        std::lock_guard lock(mu_);
        return failed_;
    }
    // The longest time between `from` and `to` without an acknowledged request.
    Clock::duration LongestGap(Clock::time_point from, Clock::time_point to) {
        std::vector<Clock::time_point> at;
        {
            std::lock_guard lock(mu_);
            at = ackedAt_;
        }
        std::sort(at.begin(), at.end());
        Clock::duration longest{};
        Clock::time_point last = from;
        for (auto t : at) {
            if (t < from || t > to) continue;
            longest = std::max(longest, t - last);
            last = t;
        }
        return std::max(longest, to - last);
    }
    // Every row written carries an id of the id worker: district 1 and a time
    // part within the run (the clock's nanoseconds have neither).
    void ExpectOnlyIdWorkerIds(std::chrono::system_clock::time_point from) {
        using std::chrono::duration_cast;
        using std::chrono::milliseconds;
        const long long twepoch = 1417937700000;
        const long long a = duration_cast<milliseconds>(from.time_since_epoch()).count() - 60000 - twepoch;
        const long long b =
            duration_cast<milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count() + 60000 - twepoch;
        db::Engine check(Admin());
        db::RowSet rows = check.Query("SELECT COUNT(*), COALESCE(SUM(((id >> 19) & 31) <> 1 OR (id >> 24) NOT BETWEEN " +
                                      std::to_string(a) + " AND " + std::to_string(b) +
                                      "), 0), MIN(id) FROM cluster_writes WHERE k LIKE '" + tag_ + "-%'");
        EXPECT_NE(rows.at(0, 0).ToText(), "0");
        EXPECT_EQ(rows.at(0, 1).ToText(), "0") << "rows whose id is not the id worker's, of " << rows.at(0, 0).ToText()
                                               << " (lowest id " << rows.at(0, 2).ToText() << ")";
    }

private:
    std::string tag_;
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
    std::mutex mu_;
    std::vector<std::string> acked_;
    std::vector<Clock::time_point> ackedAt_;
    std::vector<std::string> failed_;
};

TEST_F(Cluster, AKilledInstanceLosesNoAcknowledgedWriteAndTheBalancerRoutesAroundIt) {
    Load load("inst");
    ASSERT_TRUE(load.Progress(200, 60s));
    const int victim = InstancePid(2);
    ASSERT_TRUE(Alive(victim));
    kill(victim, SIGKILL);
    // The balancer notices within its checks; after that every request lands on a live instance.
    EXPECT_TRUE(load.Progress(2000, 60s));
    load.Stop();
    load.ExpectEveryAcknowledgedWriteOnceAndNoHalfWrite();
    RestartMissingInstances();
}

// An instance that reaches node 3 directly: its /readyz follows that node's
// state, where one behind the balancer would be moved to another node.
class Readiness : public Cluster {
public:
    static void SetUpTestSuite() {
        Cluster::SetUpTestSuite();
        const std::string app = kDir + "/app-direct";
        std::filesystem::remove_all(app);
        std::filesystem::copy(kDir + "/app1", app, std::filesystem::copy_options::recursive);
        const std::string conf = app + "/conf/app.ini";
        const std::string cmd = "sed -i -e 's|^HttpPort = .*|HttpPort = " + std::to_string(kBase + 43) +
                                "|' -e 's|^Host = .*|Host = 127.0.0.1:" + std::to_string(kBase + 3) +
                                "|' -e 's|^HOXEL = .*|HOXEL = 0|' " + conf + " && cd " + app +
                                " && (nohup ./tmr-server </dev/null >/dev/null 2>stderr.log & echo $! >server.pid)";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    static void TearDownTestSuite() {
        const int pid = ReadPid(kDir + "/app-direct/server.pid");
        if (Alive(pid)) kill(pid, SIGTERM);
    }

protected:
    static int Ready() {
        testsupport::HttpClient client(static_cast<unsigned short>(kBase + 43));
        return client.Request("GET", "/readyz").status;
    }
    static void Isolate(int n, bool on) {
        auto conn = db::Connection::Open(NodeSettings(n));
        conn->Run(std::string("SET GLOBAL wsrep_provider_options = 'gmcast.isolate=") + (on ? "1" : "0") + "'", {}, true);
    }
};

TEST_F(Readiness, ANonPrimaryNodeIsNotReadyAndItsReturnIs) {
    ASSERT_TRUE(WaitFor([] { return Ready() == 200; }, 60s)) << "the direct instance never became ready";
    Isolate(3, true);
    EXPECT_TRUE(WaitFor([] { return NodeStatus(3, "wsrep_cluster_status") == "non-Primary"; }, 30s))
        << NodeStatus(3, "wsrep_cluster_status");
    EXPECT_TRUE(WaitFor([] { return Ready() == 503; }, 10s)) << "/readyz answered " << Ready() << " for a non-Primary node";
    // The liveness probe is the process' own.
    testsupport::HttpClient client(static_cast<unsigned short>(kBase + 43));
    EXPECT_EQ(client.Request("GET", "/healthz").status, 200);
    Isolate(3, false);
    EXPECT_TRUE(WaitFor(AllSynced, 120s));
    EXPECT_TRUE(WaitFor([] { return Ready() == 200; }, 20s));
}

// Last: the writer node killed, frozen and stopped under load.
class Writer : public Cluster {
public:
    static void TearDownTestSuite() { WaitFor(AllSyncedInOneView, 120s); }
};

// Killed and started again: the balancer moves to a backup within seconds and
// stays there when the node returns (no failback while it catches up), and the
// node rejoins by an incremental transfer from its recovered position.
TEST_F(Writer, KilledAndStartedAgainUnderLoadLeavesNoLongGapAndRejoinsByIst) {
    const int writer = WriterNode();
    ASSERT_GT(writer, 0);
    Load load("writer");
    ASSERT_TRUE(load.Progress(200, 60s));
    const int node = NodePid(writer);
    ASSERT_TRUE(Alive(node));
    const std::string log = kDir + "/db" + std::to_string(writer) + "/error.log";
    const auto killed = Clock::now();
    kill(node, SIGKILL);
    EXPECT_TRUE(load.Progress(50, 30s)) << "no write acknowledged within 30 s of the writer's death";
    std::cerr << "service back after " << Millis(Clock::now() - killed) << " ms, " << load.failures().size()
              << " requests failed during the failover\n";
    std::this_thread::sleep_for(5s);
    const auto before = FileSize(log);
    EXPECT_TRUE(RunScript("start-node " + std::to_string(writer)));
    const auto returned = Clock::now();
    const std::string joined = FileFrom(log, before);
    EXPECT_NE(joined.find("Receiving IST"), std::string::npos) << joined.substr(0, 4000);
    EXPECT_EQ(joined.find("SST completed on joiner"), std::string::npos) << "a full state transfer";
    // Traffic stays on the new writer while the node comes back, and for a minute after its return.
    std::this_thread::sleep_for(60s);
    const auto end = Clock::now();
    load.Stop();
    const auto gap = load.LongestGap(killed, end);
    std::cerr << "longest gap without an acknowledged write " << Millis(gap) << " ms (node back after "
              << Millis(returned - killed) << " ms)\n";
    EXPECT_LE(gap, 10s);
    EXPECT_NE(WriterNode(), writer) << "the writer failed back to the returning node";
    load.ExpectEveryAcknowledgedWriteOnceAndNoHalfWrite();
    EXPECT_TRUE(AllSynced());
    // A read through the balancer works on the new writer.
    testsupport::HttpClient client(static_cast<unsigned short>(kFront));
    auto r = client.Request("POST", "/authdata/GetDataByName", testsupport::TypeAndToken(), R"({"name":"cluster_read"})");
    EXPECT_EQ(testsupport::ParseJsonOrDiscarded(r.body).value("code", 0), 200) << r.body;
}

// Frozen longer than the node lease (30 s): the instances' leases are renewed
// through the new writer or lapse; either way no row gets an id of the clock.
TEST_F(Writer, FrozenFor35SecondsLeavesOnlyIdsOfTheIdWorker) {
    const int writer = WriterNode();
    ASSERT_GT(writer, 0);
    const auto started = std::chrono::system_clock::now();
    Load load("frozen");
    ASSERT_TRUE(load.Progress(200, 60s));
    const int pid = NodePid(writer);
    ASSERT_TRUE(Alive(pid));
    kill(pid, SIGSTOP);
    std::this_thread::sleep_for(35s);
    kill(pid, SIGCONT);
    EXPECT_TRUE(load.Progress(200, 30s));
    load.Stop();
    load.ExpectEveryAcknowledgedWriteOnceAndNoHalfWrite();
    load.ExpectOnlyIdWorkerIds(started);
    EXPECT_NE(WriterNode(), writer);
    EXPECT_TRUE(WaitFor(AllSyncedInOneView, 120s)) << "db" << writer << " did not rejoin after its freeze";
}

// The per-farm lock as the instances take it, through the balancer: holders
// on kept connections and on new ones. With the first node down, the writer
// frozen for 4 s moves the writes to the other backup; when it returns, no
// lock is granted on it while one on the new writer is held.
TEST_F(Writer, AFrozenWriterNeverLetsTwoNodesGrantOneLock) {
    ASSERT_TRUE(RunScript("stop-node 1"));
    ASSERT_TRUE(WaitFor([] { return WriterNode() > 1; }, 20s));
    const int writer = WriterNode();
    struct Grant {
        int node;
        Clock::time_point from, to;
    };
    std::mutex mu;
    std::vector<Grant> grants;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            const bool keep = t % 2 == 0;
            std::unique_ptr<db::Connection> conn;
            while (!stop) {
                try {
                    if (!conn || !keep) conn = db::Connection::Open(Admin());
                    db::RowSet got =
                        conn->Run("SELECT GET_LOCK('cluster-farm-7', 0), @@wsrep_node_name", {}, true).rows;
                    if (got.at(0, 0).ToText() == "1") {
                        Grant g{got.at(0, 1).ToText().back() - '0', Clock::now(), {}};
                        std::this_thread::sleep_for(20ms);
                        g.to = Clock::now();
                        {
                            std::lock_guard lock(mu);
                            grants.push_back(g);
                        }
                        conn->Run("SELECT RELEASE_LOCK('cluster-farm-7')", {}, true);
                    }
                } catch (const std::exception&) {
                    conn.reset();
                }
                std::this_thread::sleep_for(5ms);
            }
        });
    }
    std::this_thread::sleep_for(3s);
    const int pid = NodePid(writer);
    kill(pid, SIGSTOP);
    std::this_thread::sleep_for(4s);
    kill(pid, SIGCONT);
    // The frozen node passes its checks again after a few seconds.
    std::this_thread::sleep_for(15s);
    stop = true;
    for (auto& th : threads) th.join();

    std::sort(grants.begin(), grants.end(), [](const Grant& a, const Grant& b) { return a.from < b.from; });
    std::map<int, Clock::time_point> heldUntil;
    std::set<int> nodes;
    std::string both;
    for (const auto& g : grants) {
        nodes.insert(g.node);
        for (const auto& [node, until] : heldUntil)
            if (node != g.node && until > g.from && both.empty())
                both = "db" + std::to_string(g.node) + " granted the lock while db" + std::to_string(node) + " held it";
        heldUntil[g.node] = std::max(heldUntil[g.node], g.to);
    }
    EXPECT_EQ(both, "");
    EXPECT_GT(grants.size(), 20u);
    // Which nodes granted it depends on how long the others took to notice the freeze.
    std::cerr << grants.size() << " grants on " << nodes.size() << " node(s), writer db" << writer << " then db"
              << WriterNode() << "\n";
    EXPECT_TRUE(WaitFor([writer] { return NodeStatus(writer, "wsrep_local_state_comment") == "Synced"; }, 60s));
}

// Nodes stopped one by one with writes between (the first one stopped first,
// so the last has writes the others lack): start forms the cluster on the last
// one, and the others rejoin with everything.
TEST_F(Writer, StoppedInTheWrongOrderStartsAgainWithNothingLost) {
    // The first node is down since the case before.
    const std::string tag = "order" + std::to_string(std::time(nullptr));
    int acked = 0;
    auto write = [&](int count) {
        for (int n = 0; n < count; ++n) {
            // Each write until acknowledged (a failed one may have been done:
            // the rows are counted by key).
            for (int attempt = 0; attempt < 100; ++attempt) {
                testsupport::HttpClient client(static_cast<unsigned short>(kFront));
                const std::string k = tag + "-" + std::to_string(acked);
                json r = Steps(client, R"({"data":[{"name":"cluster_write","type":"e","parammaps":{"k":")" + k +
                                           R"(","part":"a"}}]})");
                if (Acknowledged(r)) break;
                std::this_thread::sleep_for(200ms);
            }
            ++acked;
        }
    };
    ASSERT_TRUE(RunScript("stop-node 1"));
    write(20);
    ASSERT_TRUE(RunScript("stop-node 2"));
    write(20);
    ASSERT_TRUE(RunScript("stop-node 3"));
    ASSERT_TRUE(RunScript("start " + std::to_string(kInstances)));
    EXPECT_TRUE(WaitFor(AllSynced, 60s));
    for (int n = 1; n <= 3; ++n) {
        auto conn = db::Connection::Open(NodeSettings(n));
        EXPECT_EQ(conn->Run("SELECT COUNT(DISTINCT k) FROM tmr.cluster_writes WHERE k LIKE '" + tag + "-%'", {}, true)
                      .rows.at(0, 0)
                      .ToText(),
                  std::to_string(acked))
            << "db" << n;
        EXPECT_EQ(NodeStatus(n, "wsrep_cluster_size"), "3") << "db" << n;
    }
}

}  // namespace
