#include "synchro/feed_pull.hpp"

#include <exception>

#include "boundary/param_rule.hpp"
#include "db/session.hpp"
#include "synchro/console_out.hpp"
#include "synchro/pull_frame.hpp"
#include "synchro/pull_rules.hpp"
#include "synchro/reply_records.hpp"
#include "synchro/stored_versions.hpp"

namespace synchro {

namespace {

const std::string kStoredFeeds = "SELECT fname AS name, backup2 FROM feed WHERE pastureid = ?";

// An empty price or dry matter keeps the stored value (the flag before each value).
// A feed made before the first pull takes the outside id that formula lines and
// the push know it by; one that has an outside id keeps it. The update takes the
// values of the insert, so that each is bound once.
const std::string kUpsertFeed =
    "INSERT INTO feed (id, pastureid, feedcode, backup1, backup2, fname, fclass, fclassid, uprice, dry) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, (SELECT c.id FROM feedclass c WHERE c.pastureid = ? AND c.fcname = ?), ?, ?) "
    "ON DUPLICATE KEY UPDATE feedcode = VALUES(feedcode), "
    "backup1 = IF(IFNULL(backup1, '') = '', VALUES(backup1), backup1), backup2 = VALUES(backup2), "
    "fname = VALUES(fname), fclass = VALUES(fclass), fclassid = VALUES(fclassid), "
    "uprice = IF(? = 1, uprice, VALUES(uprice)), dry = IF(? = 1, dry, VALUES(dry))";

const std::string kUpsertFeednur =
    "INSERT INTO feednur (id, pastureid, fid, fname, price, dry, fndate) "
    "VALUES (?, ?, (SELECT f.id FROM feed f WHERE f.pastureid = ? AND f.fname = ?), ?, ?, ?, NOW()) "
    "ON DUPLICATE KEY UPDATE price = VALUES(price), dry = VALUES(dry), fndate = NOW()";

void WriteFeed(db::Session& session, int64_t farm, const FeedData& f) {
    int64_t id = boundary::NextSnowId();
    std::optional<double> price = SentPrice(f.price), dry = SentDry(f.dryMatter);
    const db::Param feed[] = {id,
                              farm,
                              f.fId,
                              f.fId,
                              f.modifiedAt,
                              f.fName,
                              f.feedclassName,
                              farm,
                              f.feedclassName,
                              price.value_or(0),
                              dry.value_or(0),
                              price ? 0 : 1,
                              dry ? 0 : 1};
    session.Run(kUpsertFeed, feed);
    const db::Param nur[] = {id, farm, farm, f.fName, f.fName, price.value_or(0), dry.value_or(0)};
    try {
        session.Run(kUpsertFeednur, nur);
    } catch (const std::exception& err) {
        // Shown on the console as well; the pull fails with it all the same.
        StdoutLine(err.what());
        throw;
    }
}

}  // namespace

std::optional<std::string> GetMaterial(int64_t farm, const ClientOptions& client) {
    auto reply = FetchReply(kMaterialPath, client, DecodeFeed);
    if (!reply) return std::nullopt;
    return InTransaction([&](db::Session& session) {
        auto stored = StoredVersions(session, kStoredFeeds, farm);
        for (const FeedData& f : reply->data) {
            StdoutLine(f.fName);
            if (Unchanged(stored, f.fName, f.modifiedAt)) continue;
            WriteFeed(session, farm, f);
        }
    });
}

}  // namespace synchro
