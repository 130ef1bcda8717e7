/*
 * Copies two class lists from the outside service into the farm's tables. Each pull fetches and
 * decodes the whole reply before it opens a transaction, so no transaction is held open during the
 * fetch and a pull without a reply writes no row. The rows are then upserted one by one in that
 * single transaction.
 */
#include "synchro/class_pulls.hpp"

#include "boundary/param_rule.hpp"
#include "db/session.hpp"
#include "synchro/pull_frame.hpp"
#include "synchro/reply_records.hpp"

namespace synchro {

namespace {

const std::string kUpsertFeedClass =
    "INSERT INTO feedclass (id, pastureid, fcname, fccode, backup1, bigfeedclassid, bigfeedclassname, sort, enable) "
    "VALUES (?, ?, ?, ?, ?, 3, '精粗各半', 0, 1) ON DUPLICATE KEY UPDATE fccode = ?, backup1 = ?";

const std::string kUpsertCowClass =
    "INSERT INTO cowclass (id, pastureid, classcode, backup1, classname) VALUES (?, ?, ?, ?, ?) "
    "ON DUPLICATE KEY UPDATE classcode = ?";

}  // namespace

std::optional<std::string> GetMaterialCategory(int64_t farm, const ClientOptions& client) {
    auto reply = FetchReply(kMaterialCategoryPath, client, DecodeFeedClass);
    if (!reply) return std::nullopt;
    return InTransaction([&](db::Session& session) {
        for (const FeedClassData& c : reply->data) {
            // The first five values fill the insert and the last two the update. The fresh id
            // counts only for a new row, as the update leaves id alone.
            const db::Param p[] = {boundary::NextSnowId(), farm, c.feedclassName, c.feedclassId, c.feedclassId,
                                   c.feedclassId, c.feedclassId};
            session.Run(kUpsertFeedClass, p);
        }
    });
}

std::optional<std::string> GetCowCategory(int64_t farm, const ClientOptions& client) {
    auto reply = FetchReply(kCowCategoryPath, client, DecodeCowClass);
    if (!reply) return std::nullopt;
    return InTransaction([&](db::Session& session) {
        for (const CowClassData& c : reply->data) {
            // The code goes in twice on insert, as classcode and backup1; the last value updates
            // classcode alone.
            const db::Param p[] = {boundary::NextSnowId(), farm, c.cowClassCode, c.cowClassCode, c.cowClassName,
                                   c.cowClassCode};
            session.Run(kUpsertCowClass, p);
        }
    });
}

}  // namespace synchro
