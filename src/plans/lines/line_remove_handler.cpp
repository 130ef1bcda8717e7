/*
 * Deletes a list of plan lines and gives the weight of each deleted line back to its demand row.
 * Remove parses the body, converts every item to a Removal, and only then begins a transaction in
 * which the items are handled in list order. DeleteLine must run before BookUsedWeight, because
 * its result tells whether there is weight to give back and on which day. The two endpoints differ
 * in their labels and in the plan they pass on.
 */
#include "plans/lines/line_remove_handler.hpp"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "boundary/request_boundary.hpp"
#include "core/console.hpp"
#include "core/json_writer.hpp"
#include "core/reply_codes.hpp"
#include "db/session.hpp"
#include "http/context.hpp"
#include "plans/lines/line_booking.hpp"
#include "plans/lines/line_requests.hpp"
#include "plans/request_numbers.hpp"

namespace plans {

namespace {

struct Labels {
    const char* decode;
    const char* remove;
    const char* book;
    const char* commit;
};

const Labels kBaseLabels = {"DelLpplandtl-error-1: ", "DelLpplandtl-error-2: ", "DelLpplandtl-error-3: ",
                            "DelLpplandtl-error-4: "};
const Labels kDayLabels = {"DelLpplandtlDay-error-1: ", "DelLpplandtlDay-error-2: ", "DelLpplandtlDay-error-3: ",
                           "DelLpplandtlDay-error-3: "};

struct Removal {
    int64_t farm = 0;
    int64_t id = 0;
    int64_t lineType = -1;
    double change = 0;  // the negated weight
    int64_t fpdid = 0;
};

// The numbers of one item, converted before any statement runs; the field at fault otherwise.
std::optional<Removal> Convert(const ReqDelLpplandtl& item, std::string& fault) {
    Removal r;
    r.lineType = LineTypeOf(item.FtType);
    double weight = 0;
    fault = RequestFields()
                .Integer("pastureid", item.PastureId, r.farm)
                .Integer("lpplandtlid", item.LpplandtlId, r.id)
                .Integer("fpdid", item.FpdId, r.fpdid)
                .Number("lweight", item.Lweight, weight)
                .Fault();
    // An empty fault means that all four fields were converted; the numbers are used only in that
    // case.
    if (!fault.empty()) return std::nullopt;
    // A weight of 12.5 becomes -12.5; zero is handled apart so that neither the booking nor the
    // trace gets -0.0.
    r.change = weight == 0 ? 0.0 : -weight;
    return r;
}

// The trace line of one removal on standard output.
void Trace(const Removal& r) {
    std::string line = std::to_string(r.farm);
    line += ' ';
    line += std::to_string(r.fpdid);
    line += ' ';
    core::json::AppendDouble(line, r.change);
    line += ' ';
    line += std::to_string(r.lineType);
    line += '\n';
    core::WriteOut(line);
}

void Remove(http::Context& c, LinePlan plan) {
    const Labels& labels = plan == LinePlan::Base ? kBaseLabels : kDayLabels;
    boundary::Handle(c, [&labels, plan](boundary::Request& rq) {
        auto items = ParseDelLpplandtl(rq.context().Body());
        // The code below relies on Fail not returning, as items is dereferenced next.
        if (!items) rq.Fail(labels.decode, "request body is not a list of lines", 400, core::INVALID_PARAMS);
        std::vector<Removal> removals;
        // All items are converted before Begin, so one bad item refuses the whole list before a
        // line is deleted.
        for (const auto& item : *items) {
            std::string fault;
            auto r = Convert(item, fault);
            if (!r) rq.Fail(labels.decode, fault, 400, core::INVALID_PARAMS);
            removals.push_back(*r);
        }

        rq.Begin(db::Policy::AllOrNothing, labels.remove, labels.commit);
        db::Session& session = rq.Session();
        for (const auto& r : removals) {
            // An id listed twice finds no line the second time, so its weight is booked only once.
            auto day = rq.Step(labels.remove, [&] { return DeleteLine(session, plan, r.id, r.farm); });
            // The trace comes before the test, so it also shows removals that found no line.
            Trace(r);
            // A line that is already gone gave its weight back when it went.
            if (!day) continue;
            rq.Step(labels.book, [&] { BookUsedWeight(session, plan, r.lineType, r.change, r.farm, r.fpdid, *day); });
        }
        rq.Answer(200, core::SUCCESS, true);
    });
}

}  // namespace

void DelLpplandtl(http::Context& c) { Remove(c, LinePlan::Base); }

void DelLpplandtlDay(http::Context& c) { Remove(c, LinePlan::Day); }

}  // namespace plans
