/*
 * Writes the SQL text and its bound values side by side from a definition that was already read
 * and checked. BuildStatement first matches the names against the catalogue, then appends the
 * clauses in SQL order. Each "?" must be added in the same order as its value, or values would
 * bind to the wrong conditions.
 */
#include "reports/chart_statement.hpp"

#include <algorithm>

#include "core/ascii_case.hpp"
#include "db/identifier.hpp"

namespace reports {

namespace {

using db::QuoteIdentifier;

void CheckColumn(const Catalogue& catalogue, const std::string& column) {
    bool known = std::any_of(catalogue.columns.begin(), catalogue.columns.end(),
                             [&](const std::string& c) { return core::EqualsNoCase(c, column); });
    if (!known) throw DefinitionRefused("chart definition refused: unknown column: " + column);
}

void CheckNames(const ChartDefinition& def, const Catalogue& catalogue) {
    // The table name must match exactly, unlike the columns. An empty catalogue lands here too.
    if (catalogue.columns.empty() || catalogue.table != def.dataSrc)
        throw DefinitionRefused("chart definition refused: unknown table: " + def.dataSrc);
    for (const std::string& d : def.dimensions) CheckColumn(catalogue, d);
    for (const Calculation& c : def.calculations) CheckColumn(catalogue, c.column);
    for (const Filter& f : def.filters) CheckColumn(catalogue, f.column);
    for (const OrderItem& o : def.order) CheckColumn(catalogue, o.column);
}

// The alias repeats the source column, so the result keeps the name the request used instead of an
// expression such as SUM(`milk`).
std::string SelectItem(const Calculation& calc) {
    std::string c = QuoteIdentifier(calc.column);
    switch (calc.kind) {
        case CalcKind::None: return c;
        case CalcKind::StdDev: return "STDDEV(" + c + ") AS " + c;
        // The standard deviation relative to the mean: a deviation of 2 around an average of 10
        // gives 0.2.
        case CalcKind::Variation: return "STDDEV(" + c + ") / AVG(" + c + ") AS " + c;
        case CalcKind::Aggregate: return std::string(calc.aggregate) + "(" + c + ") AS " + c;
    }
    return c;
}

void AppendList(std::string& sql, const std::vector<std::string>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
        if (i > 0) sql += ", ";
        sql += items[i];
    }
}

// Can start with AND because the farm condition always stands before it.
void AppendCondition(std::string& sql, const Filter& f) {
    sql += " AND ";
    sql += QuoteIdentifier(f.column);
    sql += ' ';
    sql += OperatorText(f.op);
    switch (f.op) {
        case FilterOp::In:
            sql += " (";
            // Writes one placeholder per value: three values give (?, ?, ?). ReadFilter refuses an
            // empty list, so there is at least one.
            for (size_t i = 0; i < f.values.size(); ++i) sql += i == 0 ? "?" : ", ?";
            sql += ')';
            break;
        case FilterOp::Between: sql += " ? AND ?"; break;
        default: sql += " ?"; break;
    }
}

}  // namespace

// Grouping by lot with SUM of milk and one "=" filter on lot gives SELECT lot, SUM(milk) AS milk,
// the farm condition, AND lot = ?, GROUP BY lot and the LIMIT, with the farm and then the filter
// value bound.
ChartStatement BuildStatement(const ChartDefinition& def, const Catalogue& catalogue, const std::string& pastureid) {
    CheckNames(def, catalogue);
    std::vector<std::string> select;
    std::vector<std::string> grouping;
    for (const std::string& d : def.dimensions) {
        select.push_back(QuoteIdentifier(d));
        grouping.push_back(QuoteIdentifier(d));
    }
    for (const Calculation& c : def.calculations) {
        select.push_back(SelectItem(c));
        // A column selected without a function is grouped like a dimension, since it has no single
        // value per group otherwise.
        if (c.kind == CalcKind::None) grouping.push_back(QuoteIdentifier(c.column));
    }
    if (select.empty()) throw DefinitionRefused("chart definition refused: nothing to select");

    ChartStatement st;
    st.sql = "SELECT ";
    AppendList(st.sql, select);
    st.sql += " FROM ";
    st.sql += QuoteIdentifier(def.dataSrc);
    st.sql += " WHERE `pastureid` = ?";
    // Must be taken before the filters are appended, as it marks the end of the farm condition.
    st.farmEnd = st.sql.size();
    st.values.emplace_back(pastureid);
    for (const Filter& f : def.filters) {
        AppendCondition(st.sql, f);
        for (const db::Value& v : f.values) st.values.emplace_back(v);
    }
    if (!grouping.empty()) {
        st.sql += " GROUP BY ";
        AppendList(st.sql, grouping);
    }
    // The database looks up ORDER BY names among the select aliases first, so ordering by an
    // aggregated column sorts by its aggregate.
    if (!def.order.empty()) {
        std::vector<std::string> order;
        order.reserve(def.order.size());
        for (const OrderItem& o : def.order)
            order.push_back(o.direction.empty() ? QuoteIdentifier(o.column)
                                                : QuoteIdentifier(o.column) + " " + std::string(o.direction));
        st.sql += " ORDER BY ";
        AppendList(st.sql, order);
    }
    st.sql += " LIMIT ";
    // The limit is a 64-bit integer, so its text cannot carry SQL.
    st.sql += std::to_string(def.limit);
    return st;
}

}  // namespace reports
