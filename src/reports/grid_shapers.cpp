#include "reports/grid_shapers.hpp"

#include <algorithm>
#include <set>

#include <nlohmann/json.hpp>

#include "core/decimal.hpp"
#include "core/yield_point.hpp"
#include "reports/report_rows.hpp"

namespace reports {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kNameGroup = "饲料名称";
constexpr std::string_view kSumGroup = "合计";
constexpr std::string_view kDefaultCaption = "/饲料参数";

Json Leaf(std::string_view label, const std::string& prop) { return Json{{"label", label}, {"prop", prop}}; }

// Appended, not "a" + text: GCC 12 warns falsely on that form at -O3.
std::string Prop(size_t n) {
    std::string prop = "a";
    prop += std::to_string(n);
    return prop;
}

bool LabelIs(const Json& head, std::string_view text) {
    auto it = head.find("label");
    return it != head.end() && it->is_string() && it->get_ref<const std::string&>() == text;
}

// The rows a material or price report walks: a filler row for every feed that
// the first table row lacks (highest feed index first), then the report rows.
// Feeds are indexed by first appearance over the report rows.
class GridRows {
public:
    explicit GridRows(const db::RowSet& rows) : rows_(rows) {
        if (rows.empty()) return;
        f0_ = rows.Cell(0, "fname");
        t0_ = rows.Cell(0, "typestr");
        std::vector<bool> inFirst;
        for (size_t r = 0; r < rows.size(); ++r) {
            core::YieldPoint();  // a report of many rows is shaped in turns with other connections
            const db::Value& feed = rows.Cell(r, "feedname");
            size_t at = FeedIndex(feed);
            if (at == feeds_.size()) {
                feeds_.push_back(feed);
                inFirst.push_back(false);
            }
            if (rows.Cell(r, "fname") == f0_) inFirst[at] = true;
        }
        for (size_t i = 0; i < feeds_.size(); ++i)
            if (!inFirst[i]) fillers_.insert(fillers_.begin(), &feeds_[i]);
    }

    size_t size() const { return fillers_.size() + rows_.size(); }
    const db::Value& F0() const { return f0_; }

    // A cell of row i: a filler row has its feed, the first row's formula and type, nothing else.
    const db::Value& Cell(size_t i, std::string_view column) const {
        static const db::Value kNone;
        if (i >= fillers_.size()) return rows_.Cell(i - fillers_.size(), column);
        if (column == "fname") return f0_;
        if (column == "feedname" || column == kNameGroup) return *fillers_[i];
        if (column == "typestr") return t0_;
        return kNone;
    }

    size_t FeedIndex(const db::Value& feed) const {
        return static_cast<size_t>(std::find(feeds_.begin(), feeds_.end(), feed) - feeds_.begin());
    }

    // The rows as "data": the fillers, then the report rows; null for none.
    Json Data() const {
        Json data = RowsJson(rows_);
        if (data.is_null()) return data;
        Json out = Json::array();
        for (const db::Value* feed : fillers_) {
            Json filler = Json::object();
            filler["fname"] = f0_.ToJson();
            filler["feedname"] = feed->ToJson();
            filler[kNameGroup] = feed->ToJson();
            filler["typestr"] = t0_.ToJson();
            out.push_back(std::move(filler));
        }
        for (auto& row : data) out.push_back(std::move(row));
        return out;
    }

private:
    const db::RowSet& rows_;
    db::Value f0_, t0_;
    std::vector<db::Value> feeds_;
    std::vector<const db::Value*> fillers_;
};

// The first head: {"label": "饲料名称", "children": [{"label": caption, "prop": "A"}]}.
Json NameGroup(const std::string& caption) {
    return Json{{"label", kNameGroup}, {"children", Json::array({Leaf(caption, "A")})}};
}

// Table rows cut at every change of fname; `fill` writes one row's cells.
template <class Fill>
Json TableRows(const GridRows& g, Fill&& fill) {
    Json tables = Json::array();
    Json current = Json::object();
    for (size_t i = 0; i < g.size(); ++i) {
        if (i > 0 && !(g.Cell(i, "fname") == g.Cell(i - 1, "fname"))) {
            tables.push_back(std::move(current));
            current = Json::object();
        }
        current["A"] = g.Cell(i, "fname").ToJson();
        fill(i, current);
    }
    tables.push_back(std::move(current));
    return tables;
}

}  // namespace

Json getAccuracyV4(const db::RowSet& queryList, const db::RowSet& queryListSum, std::string_view checked,
                   const std::vector<std::string>& feednamesort3) {
    const GridRows g(queryList);
    const bool errors = checked == "1";
    std::vector<Json> heads;
    Json tables = TableRows(g, [&](size_t i, Json& row) {
        if (i == 0) {
            const db::Value& t = g.Cell(0, "typestr");
            heads.push_back(NameGroup(t.kind() == db::Value::Kind::Text ? t.AsText() : std::string(kDefaultCaption)));
        }
        size_t n = 4 * g.FeedIndex(g.Cell(i, "feedname"));
        if (g.Cell(i, "fname") == g.F0()) {
            Json children = Json::array({Leaf("理论", Prop(n)), Leaf("实际", Prop(n + 1))});
            if (errors) {
                children.push_back(Leaf("误差值", Prop(n + 2)));
                children.push_back(Leaf("误差率", Prop(n + 3)));
            }
            heads.push_back(Json{{"label", g.Cell(i, "feedname").ToJson()}, {"children", std::move(children)}});
        }
        row[Prop(n)] = g.Cell(i, "lweight").ToJson();
        row[Prop(n + 1)] = g.Cell(i, "actualweightminus").ToJson();
        if (errors) {
            row[Prop(n + 2)] = g.Cell(i, "diff").ToJson();
            row[Prop(n + 3)] = g.Cell(i, "diffrate").ToJson();
        }
        // The row's totals: the last sum row of its fname.
        for (size_t s = 0; s < queryListSum.size(); ++s) {
            if (!(queryListSum.Cell(s, "fname") == g.Cell(i, "fname"))) continue;
            row["B"] = queryListSum.Cell(s, "lweight").ToJson();
            row["C"] = queryListSum.Cell(s, "actualweightminus").ToJson();
        }
    });
    if (g.size() > 0)
        heads.push_back(Json{{"label", kSumGroup},
                             {"children", Json::array({Leaf("理论", "B"), Leaf("实际", "C")})}});

    // Name group first, then the feeds in the order asked for, then the sums;
    // a feed the order does not name has no group.
    Json ordered = Json::array();
    for (const Json& h : heads)
        if (LabelIs(h, kNameGroup)) ordered.push_back(h);
    for (const std::string& name : feednamesort3)
        for (const Json& h : heads)
            if (!LabelIs(h, kNameGroup) && LabelIs(h, name)) ordered.push_back(h);
    for (const Json& h : heads)
        if (LabelIs(h, kSumGroup)) ordered.push_back(h);

    return ShapedReport(Json{{"data1", std::move(tables)}, {"data2", std::move(ordered)}}, g.Data());
}

Json getAccuracyV5(const db::RowSet& queryList) {
    const GridRows g(queryList);
    Json heads = Json::array();
    Json tables = TableRows(g, [&](size_t i, Json& row) {
        if (i == 0) {
            const db::Value& t = g.Cell(0, "typestr");
            heads.push_back(NameGroup(t.kind() == db::Value::Kind::Text ? t.AsText() + std::string(kDefaultCaption)
                                                                         : std::string(kDefaultCaption)));
        }
        size_t n = 2 * g.FeedIndex(g.Cell(i, "feedname"));
        if (g.Cell(i, "fname") == g.F0())
            heads.push_back(Json{{"label", g.Cell(i, "feedname").ToJson()},
                                 {"children", Json::array({Leaf("理论", Prop(n)), Leaf("实际", Prop(n + 1))})}});
        row[Prop(n)] = g.Cell(i, "lweight").ToJson();
        row[Prop(n + 1)] = g.Cell(i, "actualweightminus").ToJson();
    });
    return ShapedReport(Json{{"data1", std::move(tables)}, {"data2", std::move(heads)}}, g.Data());
}

namespace {

// A feed name as a column name: a text as it is, a number in plain decimal.
std::string NameText(const db::Value& v) {
    if (v.kind() == db::Value::Kind::Double) return core::PlainDecimal(v.AsDouble());
    return v.ToText();
}

std::string WithoutBlanks(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
}

}  // namespace

Json getAccuracyV9(const db::RowSet& queryList, std::string_view sqlnamestr, int64_t flleightint,
                   const std::vector<std::string>& feednamesort) {
    // The sorted feeds without blanks, then every other feed of the rows by bytes.
    std::vector<std::string> names;
    std::set<std::string> known;
    for (const std::string& name : feednamesort) {
        names.push_back(WithoutBlanks(name));
        known.insert(names.back());
    }
    std::vector<std::string> loaded;
    for (size_t r = 0; r < queryList.size(); ++r) loaded.push_back(NameText(queryList.Cell(r, "fname")));
    std::sort(loaded.begin(), loaded.end());
    for (const std::string& name : loaded)
        if (known.insert(name).second) names.push_back(name);

    std::vector<std::string> columns;
    if (sqlnamestr == "downloadPlanSFJD") {
        // The extra feeds are the last ones of the list, then the sort list as it came.
        size_t extra = static_cast<size_t>(std::clamp<int64_t>(flleightint, 0, static_cast<int64_t>(names.size())));
        columns.assign(names.end() - static_cast<std::ptrdiff_t>(extra), names.end());
        columns.insert(columns.end(), feednamesort.begin(), feednamesort.end());
    } else {
        columns = names;
    }

    Json heads = Json::array({Leaf("车次", "projname"), Leaf("TMR", "tmrtname")});
    for (const std::string& name : columns) heads.push_back(Leaf(name, name));
    const bool total = !queryList.empty() && !queryList.Cell(0, "sumlweight").IsNull();
    heads.push_back(total ? Leaf(kSumGroup, "sumlweight") : Json::object());

    Json data = RowsJson(queryList);
    Json trips = Json::array();
    for (size_t r = 0; r < queryList.size();) {
        core::YieldPoint();
        const db::Value& trip = queryList.Cell(r, "projname");
        Json& row = data[r];
        for (const std::string& name : known) row[name] = "0";
        for (; r < queryList.size() && queryList.Cell(r, "projname") == trip; ++r)
            row[NameText(queryList.Cell(r, "fname"))] = queryList.Cell(r, "lweight").ToJson();
        trips.push_back(row);
    }
    if (trips.empty()) trips.push_back(Json::object());
    return ShapedReport(Json{{"data1", std::move(heads)}, {"data2", std::move(trips)}}, std::move(data));
}

}  // namespace reports
