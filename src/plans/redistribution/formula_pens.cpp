/*
 * Recomputes the weights of a farm's pens after a formula changed, in two updates: first the daily
 * weights on feedp, then the weight and supplement share on the joined fpdetail rows. Each
 * statement comes in a main and a supplement form, built once, and both forms take the farm and
 * the formula in that order.
 */
#include "plans/redistribution/formula_pens.hpp"

#include <string>

#include "plans/pen_weight.hpp"

namespace plans {

namespace {

// Both weights are written from the formula weight itself, so the result does
// not depend on the order in which the server applies the assignments.
std::string PenSql(bool main) {
    std::string w = FormulaWeightSql("f", main ? "ftid" : "ptsfid");
    std::string s = "UPDATE feedp f SET ";
    if (main) {
        s += "f.ftweight = ";
        s += w;
        s += ", f.feedweight = ";
        s += w;
        s += " + f.supplyweight";
    } else {
        // Here ftweight is only read, never assigned, so the sum takes its stored value.
        s += "f.supplyweight = ";
        s += w;
        s += ", f.feedweight = f.ftweight + ";
        s += w;
    }
    s += main ? " WHERE f.pastureid = ? AND f.ftid = ?" : " WHERE f.pastureid = ? AND f.ptsfid = ?";
    return s;
}

std::string DemandSql(bool main) {
    std::string s = "UPDATE fpdetail fp JOIN feedp f ON f.pastureid = fp.pastureid AND f.barid = fp.barid SET fp.weight = ";
    s += DemandWeightSql("f", "fp");
    s += ", fp.ptsrate = ";
    s += SupplementShareSql("f");
    // The filter is on the pen and not on the demand row, so all rows of a matching pen are
    // rewritten, whatever formula they name themselves.
    s += main ? " WHERE f.pastureid = ? AND f.ftid = ?" : " WHERE f.pastureid = ? AND f.ptsfid = ?";
    return s;
}

}  // namespace

void RecomputeFormulaPens(db::Session& session, int64_t farm, int64_t formula, bool main) {
    static const std::string pensMain = PenSql(true), pensSupplement = PenSql(false);
    static const std::string rowsMain = DemandSql(true), rowsSupplement = DemandSql(false);
    const db::Param p[] = {farm, formula};
    // Pens go first, because the second statement computes from the feedp row that this one
    // updates.
    session.Run(main ? pensMain : pensSupplement, p);
    session.Run(main ? rowsMain : rowsSupplement, p);
}

}  // namespace plans
