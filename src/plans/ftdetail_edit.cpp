/*
 * Handles a formula edit and carries its effect over to the trips already planned. The request's
 * data holds ordinary steps plus one item naming farm, formula and type. The demand halves are
 * read before and after the steps run and the pens are recomputed; RedistributeFormula turns the
 * two readings, with the trips and their lines, into line changes. Each change is booked as used
 * weight and then written to its line. All of this runs in one session and is committed at the
 * end, so a failure on the way skips the commit and answers with an error text.
 */
#include "plans/ftdetail_edit.hpp"

#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "api/errmsg.hpp"
#include "api/json_body.hpp"
#include "api/param_log.hpp"
#include "api/step_script.hpp"
#include "core/console.hpp"
#include "core/error.hpp"
#include "core/json_depth.hpp"
#include "core/logging.hpp"
#include "core/reply_codes.hpp"
#include "db/setup.hpp"
#include "http/envelope.hpp"
#include "plans/demand_halves.hpp"
#include "plans/formula_pens.hpp"
#include "plans/redistribution_formula.hpp"
#include "plans/redistribution_store.hpp"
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
        // Fractions are refused, so 12.0 gives 12 and 12.5 gives nothing. The bound keeps the
        // value inside the range of int64_t, since casting a larger double would be undefined.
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
    // Any other number is accepted and means that the formula is not treated as the main one.
    f.main = type->get<double>() == 1;
    return f;
}

// Runs `f`; a failure also goes to the console under `label` with `detail`.
template <class F>
auto Reported(const char* label, const std::string& detail, F&& f) {
    try {
        return f();
    } catch (const std::exception& err) {
        std::string text = err.what();
        if (!detail.empty()) {
            text += ' ';
            text += detail;
        }
        core::ConsoleError(label, text);
        // The exception goes on unchanged after the console line, so the caller still ends the
        // request with it.
        throw;
    }
}

std::string Number(double v) { return db::Value(v).ToText(); }

// Books and writes the changes, in order.
void ApplyChanges(db::Session& session, int64_t farm, const std::vector<LineChange>& changes,
                  const std::vector<lpplandtl1>& lines) {
    for (const LineChange& ch : changes) {
        // `ch.line` is an index, not an id: `lines` must be the same list, in the same order, that
        // RedistributeFormula was given.
        int64_t lineId = lines[ch.line].Id;
        // These values serve only the error text; UpdateUsedWeight receives its own arguments
        // below.
        const db::Params booking = {ch.lineType, ch.change, ch.change, ch.lineType, ch.change, ch.change, farm, ch.fpdid};
        Reported("UpdateFTdetail-error-4:", api::ParamValuesText(booking), [&] {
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
        core::ConsoleLine(shown);
        try {
            WriteLineWeight(session, ch.weight, lineId, farm);
        } catch (const std::exception& err) {
            // The line is shown again on failure, so that the error text stands right after the
            // weight, line id, farm and direction it belongs to.
            core::ConsoleLine(shown);
            core::ConsoleError("UpdateFTdetail-error-3:", err.what());
            throw;
        }
    }
}

}  // namespace

void UpdateFTdetail(http::Context& c) {
    app::ReplyContext reply(c);
    core::ConsoleLine("UpdateFTdetail begin");
    StepJson body;
    try {
        std::string text = c.Body();
        // The nesting is checked on the raw text, before a document tree is built from it.
        if (core::NestsTooDeep(text)) return reply.Response(200, e::ERROR, false);
        body = StepJson::parse(text);
        // From here on the body's numbers are doubles, which is why ItemId and the type check read
        // them as such.
        api::NumbersToDoubles(body);
    } catch (const std::exception&) {
        return reply.Response(200, e::ERROR, false);
    }
    if (!body.is_object()) return reply.Response(200, e::ERROR, false);
    // The log gets `common` and `data` only after MaskSecrets, and null for a missing one.
    auto member = [&](const char* key) { return body.contains(key) ? api::MaskSecrets(body[key]) : StepJson(); };
    logging::Info("ExecDataByConfig ", c.ValuesText(), c.RemoteAddr(), member("common"), member("data"));

    auto fail = [&](const std::string& text) { reply.Response(200, e::ERROR, api::geterrmsg(text)); };
    db::Session session(*restful::Engine);
    try {
        session.Begin();
    } catch (const std::exception& err) {
        logging::Error("tx.Begin 事务启动失败__error:", err);
        return fail(err.what());
    }

    // The formula item is no step: the steps are every other object of data.
    StepJson common = body.contains("common") && body["common"].is_object() ? body["common"] : StepJson::object();
    StepJson steps = StepJson::array();
    // Points into `body`, so `body` must stay unchanged until TakeFormulaItem has read it. If
    // several items carry the name the last one wins, and the earlier ones do not become steps
    // either.
    const StepJson* item = nullptr;
    if (body.contains("data") && body["data"].is_array()) {
        for (const auto& d : body["data"]) {
            if (!d.is_object()) continue;
            auto name = d.find("name");
            if (name != d.end() && name->is_string() && name->get_ref<const std::string&>() == kFormulaItem) {
                item = &d;
            } else {
                steps.push_back(d);
            }
        }
    }

    try {
        // The item is checked before any step runs, so a malformed one ends the request with no
        // step executed.
        FormulaItem f = TakeFormulaItem(item);
        // This reading has to come before the steps, which may change the demand; taken later, it
        // would no longer show the state the existing lines were planned for.
        std::vector<DemandHalf> before = FormulaHalves(session, f.farm, f.formula);
        // The request's user replaces whatever `common` carried under this key, and must be set
        // before the steps read it.
        if (auto user = c.Get("jwt_username")) common["jwt_username"] = *user;
        api::StepList list(steps);
        api::RunSteps(list, common, session);
        RecomputeFormulaPens(session, f.farm, f.formula, f.main);
        // Read only after the pens are recomputed, so that the comparison with `before` covers
        // both the steps and the recomputation.
        std::vector<DemandHalf> after = FormulaHalves(session, f.farm, f.formula);

        std::vector<lpplanStruct> trips =
            Reported("UpdateFTdetail-error-1:", "", [&] { return FormulaTrips(session, f.farm, f.formula); });
        // Without trips there are no lines to shift, but the steps and the recomputed pens are
        // still committed.
        if (!trips.empty()) {
            std::vector<lpplandtl1> lines = Reported("UpdateFTdetail-error-2:", std::to_string(f.farm),
                                                     [&] { return TripLines(session, f.farm, trips); });
            std::vector<LineChange> changes = RedistributeFormula(before, after, trips, lines);
            ApplyChanges(session, f.farm, changes, lines);
        }
        core::ConsoleLine("UpdateFTdetail end");
        session.Commit();
    } catch (const std::exception& err) {
        session.Close();
        return fail(err.what());
    }
    session.Close();
    reply.Response(200, e::SUCCESS, true);
}

}  // namespace plans
