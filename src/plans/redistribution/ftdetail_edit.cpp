/*
 * Runs a formula edit sent as a step script and carries its effect into the trips. The body is
 * split into the formula item, which names farm, formula and type, and the steps to run. Demand
 * halves are read before the steps and again after the pens are recomputed; RedistributeFormula
 * turns the difference into line changes, and ApplyChanges books and writes them. That order is
 * essential: the first reading must see the old demand and the second the recomputed one. All of
 * it uses the one session of the request.
 */
#include "plans/redistribution/ftdetail_edit.hpp"

#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/step_script.hpp"
#include "boundary/body_budget.hpp"
#include "boundary/errmsg.hpp"
#include "boundary/param_log.hpp"
#include "boundary/request_boundary.hpp"
#include "core/console.hpp"
#include "core/error.hpp"
#include "core/json_depth.hpp"
#include "core/ordered_json_parse.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "core/setting.hpp"
#include "db/session.hpp"
#include "http/context.hpp"
#include "plans/redistribution/demand_halves.hpp"
#include "plans/redistribution/formula_pens.hpp"
#include "plans/redistribution/redistribution_formula.hpp"
#include "plans/redistribution/redistribution_store.hpp"
#include "plans/request_numbers.hpp"
#include "plans/used_weight.hpp"

namespace plans {

namespace {

using api::StepJson;

const char* const kFormulaItem = "updateFPbyFTChange";
const char* const kMalformed = "配方项 updateFPbyFTChange 缺失或有误: ";

// An id of the formula item: a whole number, as a JSON number or a decimal text.
std::optional<int64_t> ItemId(const StepJson& parammaps, const char* key) {
    auto it = parammaps.find(key);
    if (it == parammaps.end()) return std::nullopt;
    if (it->is_string()) {
        const auto& text = it->get_ref<const std::string&>();
        if (text.empty()) return std::nullopt;
        return RequestInteger(text);
    }
    if (it->is_number()) {
        double v = it->get<double>();
        // Refuses fractions and anything too large for the cast: 9.2e18 lies just under the
        // int64_t limit of about 9.223e18. So 12.0 gives 12, while 12.5 and 1e19 give nothing.
        if (std::trunc(v) != v || std::fabs(v) >= 9.2e18) return std::nullopt;
        return static_cast<int64_t>(v);
    }
    return std::nullopt;
}

struct FormulaItem {
    int64_t farm = 0;
    int64_t formula = 0;
    bool main = false;  // type 1: pens carry the formula as their main formula
};

// The last item named updateFPbyFTChange; throws core::Error when there is
// none or it does not say farm, formula and type.
FormulaItem TakeFormulaItem(const StepJson* item) {
    // Null means that no object in `data` had the item's name.
    if (!item) throw core::Error(std::string(kMalformed) + "no item");
    auto pm = item->find("parammaps");
    if (pm == item->end() || !pm->is_object()) throw core::Error(std::string(kMalformed) + "parammaps");
    auto type = pm->find("type");
    if (type == pm->end() || !type->is_number()) throw core::Error(std::string(kMalformed) + "type");
    FormulaItem f;
    auto farm = ItemId(*pm, "pastureid");
    if (!farm) throw core::Error(std::string(kMalformed) + "pastureid");
    auto formula = ItemId(*pm, "ftid");
    if (!formula) throw core::Error(std::string(kMalformed) + "ftid");
    f.farm = *farm;
    f.formula = *formula;
    // Any number other than 1 selects the supplement formula.
    f.main = type->get<double>() == 1;
    return f;
}

// Steps whose failure has no console line: the reply alone tells it.
constexpr std::string_view kNoLine = "";

// Shows a line again when the scope is left by a failure, so that the console
// has the line above the failure's error line.
class ShownAgainOnFailure {
public:
    explicit ShownAgainOnFailure(const std::string& shown) : shown_(shown) {}
    ~ShownAgainOnFailure() {
        // Compares counts instead of testing for any exception, so a guard created while another
        // exception is already unwinding still tells its own scope's failure from a normal exit.
        if (std::uncaught_exceptions() > pending_) core::ConsoleLine(shown_);
    }
    ShownAgainOnFailure(const ShownAgainOnFailure&) = delete;
    ShownAgainOnFailure& operator=(const ShownAgainOnFailure&) = delete;

private:
    // Held by reference, so the text must outlive the guard; ApplyChanges builds it outside the
    // step for that reason.
    const std::string& shown_;
    int pending_ = std::uncaught_exceptions();
};

std::string Number(double v) { return db::Value(v).ToText(); }

// Books and writes the changes, in order.
void ApplyChanges(boundary::Request& rq, int64_t farm, const std::vector<LineChange>& changes,
                  const std::vector<lpplandtl1>& lines) {
    db::Session& session = rq.Session();
    for (const LineChange& ch : changes) {
        int64_t lineId = lines[ch.line].Id;
        // Serves only as the detail text of a failed booking. The update takes its arguments
        // separately, so a change to one list has to be made in the other.
        const db::Params booking = {ch.lineType, ch.change, ch.change, ch.lineType, ch.change, ch.change, farm, ch.fpdid};
        rq.DetailedStep("UpdateFTdetail-error-4:", boundary::ParamValuesText(booking), [&] {
            UpdateUsedWeight(session, DemandTable::Base, ch.lineType, ch.change, farm, ch.fpdid);
        });
        std::string shown = "UpdateFTdetail line ";
        shown += Number(ch.weight);
        shown += ' ';
        shown += std::to_string(lineId);
        shown += ' ';
        shown += std::to_string(farm);
        shown += ' ';
        shown += std::to_string(static_cast<int>(ch.direction));
        // Printed before the write; if the write throws, the guard prints it a second time.
        core::ConsoleLine(shown);
        rq.Step("UpdateFTdetail-error-3:", [&] {
            ShownAgainOnFailure again(shown);
            WriteLineWeight(session, ch.weight, lineId, farm);
        });
    }
}

// The formula item is no step: the steps are every other object of data.
struct Script {
    StepJson common = StepJson::object();
    StepJson steps = StepJson::array();
    // Points into the body that was split, unlike the two copies above, so the body must outlive
    // the script and stay unmodified.
    const StepJson* item = nullptr;
};

Script SplitScript(const StepJson& body) {
    Script s;
    // Presence is checked first because operator[] on a const JSON object must not be given a
    // missing key.
    if (body.contains("common") && body["common"].is_object()) s.common = body["common"];
    if (body.contains("data") && body["data"].is_array()) {
        for (const auto& d : body["data"]) {
            if (!d.is_object()) continue;
            auto name = d.find("name");
            if (name != d.end() && name->is_string() && name->get_ref<const std::string&>() == kFormulaItem) {
                // A later item of this name replaces an earlier one, and the earlier one is not
                // run as a step either.
                s.item = &d;
            } else {
                s.steps.push_back(d);
            }
        }
    }
    return s;
}

void AnswerError(boundary::Request& rq, const boundary::StepFailed& failure) {
    // A failed step still answers with HTTP status 200; the ERROR code and the message in the
    // reply tell the failure.
    rq.reply().Response(200, core::ERROR, boundary::geterrmsg(failure.what()));
}

}  // namespace

void UpdateFTdetail(http::Context& c) {
    core::ConsoleLine("UpdateFTdetail begin");
    boundary::Handle(
        c,
        [](boundary::Request& rq) {
            http::Context& c = rq.context();
            // Its document and the copy that the log line masks.
            boundary::BudgetedText read = boundary::ReadBudgetedBody(c, 2);
            const std::string& text = read.text;
            // Depth is checked on the raw text, before the parser has to descend into it.
            if (core::NestsTooDeep(text)) return rq.Answer(200, core::ERROR, false);
            StepJson body = core::ParseOrderedJson(text, false);
            // A text that does not parse arrives here as a discarded value and gets the same
            // answer as a body that is no object.
            if (body.is_discarded() || !body.is_object()) return rq.Answer(200, core::ERROR, false);
            boundary::NumbersToDoubles(body);
            // A missing key is logged as null; a present one goes through MaskSecrets first.
            auto member = [&](const char* key) { return body.contains(key) ? boundary::MaskSecrets(body[key]) : StepJson(); };
            logging::Info("ExecDataByConfig ", c.ValuesText(), c.RemoteAddr(), member("common"), member("data"));

            if (auto error = rq.Begin(db::Policy::BestEffort)) {
                logging::Error("tx.Begin 事务启动失败__error:", *error);
                rq.Fail(kNoLine, *error);
            }
            db::Session& session = rq.Session();
            Script script = SplitScript(body);
            // Checked before any step runs, so a malformed formula item stops the request with no
            // data changed.
            FormulaItem f = rq.Step(kNoLine, [&] { return TakeFormulaItem(script.item); });
            auto before = rq.Step(kNoLine, [&] { return FormulaHalves(session, f.farm, f.formula); });
            // Overwrites a jwt_username sent in `common`, so the steps see the name held by the
            // request context.
            if (auto user = c.Get("jwt_username")) script.common["jwt_username"] = *user;
            rq.Step(kNoLine, [&] {
                api::StepList list(script.steps, setting::ServerSetting.StepRunLimit);
                api::RunSteps(list, script.common, session);
            });
            // Must follow the steps, whose edits the formula's weight is computed from, and
            // precede the second reading of the halves.
            rq.Step(kNoLine, [&] { RecomputeFormulaPens(session, f.farm, f.formula, f.main); });
            auto after = rq.Step(kNoLine, [&] { return FormulaHalves(session, f.farm, f.formula); });

            auto trips = rq.Step("UpdateFTdetail-error-1:", [&] { return FormulaTrips(session, f.farm, f.formula); });
            // Without trips there is nothing to move, but the edit and the recomputed pens still
            // stand and the answer is success.
            if (!trips.empty()) {
                auto lines = rq.DetailedStep("UpdateFTdetail-error-2:", std::to_string(f.farm),
                                             [&] { return TripLines(session, f.farm, trips); });
                // Also updates the weights in `lines` in place; ApplyChanges takes only the ids
                // from there, and each new weight from its change.
                std::vector<LineChange> changes = RedistributeFormula(before, after, trips, lines);
                ApplyChanges(rq, f.farm, changes, lines);
            }
            core::ConsoleLine("UpdateFTdetail end");
            rq.Answer(200, core::SUCCESS, true);
        },
        AnswerError);
}

}  // namespace plans
