// The day figures of the feed conversion, feed cost and dry-matter charts on
// a sample of the scale farm, against a plain computation of their
// definitions from the rows of the tables, written here line by line.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "db/engine.hpp"
#include "db/session.hpp"
#include "reports/efficiency_cost_handler.hpp"
#include "reports/efficiency_intake_handler.hpp"
#include "scale_farm.hpp"

namespace {

// Computes the day figures of three charts from raw table rows and compares them with what the
// chart statements return. The suite's setup loads a 14-day farm once and reads its tables into
// static containers, which the tests afterwards only read. Helpers choose the counted lines, the
// milk and dry-matter records current on a day, and the formula prices. Each test gathers these
// into figures keyed by name and day and hands them to ExpectSame together with the result of
// Chart. Days are year-month-day text throughout, so comparing strings compares dates.
const std::string kStart = "2023-01-02";
// Both ends are inside the range, which makes 7 days; the expected sizes of 7 and 70 in the tests
// depend on it.
const std::string kStop = "2023-01-08";

struct Plan {
    std::string day;
    long tempid;
    std::string name;
    // The cost test prices the formula at this version.
    long version;
    long type;
};
// The line's day is its own date and can differ from the day of its plan. The tests use one or the
// other on purpose, so the two must not be swapped.
struct Line {
    long id, pid, pen;
    std::string fname, day;
    double actual;
    long cowclass;
};
struct Demand {
    long id, pen;
    std::string day;
    long ftid;
    std::string ftname;
    double heads;
};
// The milk of a record is product times cows, so product is an amount per cow.
struct Milk {
    long pen;
    std::string day;
    double product, cows;
    bool lactating;
};
// The time of operatetime is cut off when read, so several readings can share one day; DryMatter
// averages them.
struct Dry {
    long pen;
    std::string day;
    double weight;
};
// Has no day or formula of its own; both come from the plan that pid leads to.
struct Exec {
    long pid;
    long type;
    double actual;
};
struct Detail {
    std::string day;
    long ftid, version, fid;
    double weight;
    // Not 0 when the line is a premix; the line is then priced by that formula's own lines instead
    // of by fid.
    long preftid;
};

// Goes by way of text, so integer, decimal and text columns are read alike. std::stod throws when
// the text does not start with a number.
double Num(const db::Value& v) { return std::stod(v.ToText()); }
// A column the result lacks and a null cell both become an empty optional.
std::optional<double> Opt(const db::Value* v) {
    if (!v || v->IsNull()) return std::nullopt;
    return Num(*v);
}
// Halves go away from zero: 12.346 becomes 1234.6, then 1235, then 12.35.
double Round2(double v) { return std::round(v * 100) / 100; }

class ScaleReference : public ::testing::Test {
protected:
    // The order matters: the tables must be filled before Read, and Read queries through engine_.
    static void SetUpTestSuite() {
        db_ = new testsupport::TestDatabase("rscale");
        reportstest::LoadScaleFarm(*db_, 14);
        engine_ = new db::Engine(db_->Settings());
        Read();
    }
    // Reverse order of the setup, as the engine was made from the database's settings.
    static void TearDownTestSuite() {
        delete engine_;
        delete db_;
    }

    static db::RowSet Rows(const std::string& sql) { return engine_->Query(sql); }
    static std::string Text(const db::RowSet& r, size_t i, size_t c) { return r.at(i, c).ToText(); }
    // Passes through a double, which holds whole numbers exactly up to 2^53.
    static long Int(const db::RowSet& r, size_t i, size_t c) { return static_cast<long>(Num(r.at(i, c))); }

    // The column numbers below follow the order of each SELECT list, so a column added in the
    // middle shifts them. The statements have no ORDER BY, so the tests must not rely on row
    // order; where a first row matters they compare ids. The vectors are appended to, so a second
    // call would double the rows.
    static void Read() {
        db::RowSet r = Rows("SELECT id, DATE_FORMAT(mydate, '%Y-%m-%d'), tempid, templetname, tversion, lpplantype"
                            " FROM downloadedplan WHERE pastureid = 1");
        for (size_t i = 0; i < r.size(); ++i)
            plans_[Int(r, i, 0)] = {Text(r, i, 1), Int(r, i, 2), Text(r, i, 3), Int(r, i, 4), Int(r, i, 5)};
        r = Rows("SELECT id, pid, fbarid, fname, DATE_FORMAT(date, '%Y-%m-%d'), actualweightminus, cowclassid"
                 " FROM downloadplandtl2 WHERE pastureid = 1 AND type = 0");
        for (size_t i = 0; i < r.size(); ++i)
            lines_.push_back({Int(r, i, 0), Int(r, i, 1), Int(r, i, 2), Text(r, i, 3), Text(r, i, 4), Num(r.at(i, 5)),
                              Int(r, i, 6)});
        r = Rows("SELECT id, barid, DATE_FORMAT(date, '%Y-%m-%d'), ftid, ftname, ccount FROM feedpdate"
                 " WHERE pastureid = 1");
        for (size_t i = 0; i < r.size(); ++i)
            demand_.push_back({Int(r, i, 0), Int(r, i, 1), Text(r, i, 2), Int(r, i, 3), Text(r, i, 4), Num(r.at(i, 5))});
        // The comparison with the cow class comes back as 1 or 0 and is read into lactating.
        r = Rows("SELECT barid, DATE_FORMAT(productdate, '%Y-%m-%d'), product, cowsum, bigcowclass = '泌乳牛'"
                 " FROM barmilk WHERE pastureid = 1");
        for (size_t i = 0; i < r.size(); ++i)
            milk_.push_back({Int(r, i, 0), Text(r, i, 1), Num(r.at(i, 2)), Num(r.at(i, 3)), Int(r, i, 4) == 1});
        r = Rows("SELECT barid, DATE_FORMAT(operatetime, '%Y-%m-%d'), actweight FROM ftdry WHERE pastureid = 1");
        for (size_t i = 0; i < r.size(); ++i) dry_.push_back({Int(r, i, 0), Text(r, i, 1), Num(r.at(i, 2))});
        r = Rows("SELECT barid, DATE_FORMAT(remaindate, '%Y-%m-%d'), remain FROM barfeedremain WHERE pastureid = 1");
        // Adds up, since a pen can have several leftover rows on one day; the other maps take one
        // value per id.
        for (size_t i = 0; i < r.size(); ++i) remain_[{Int(r, i, 0), Text(r, i, 1)}] += Num(r.at(i, 2));
        r = Rows("SELECT pid, type, actualweightminus FROM downloadplandtl1_exec WHERE pastureid = 1");
        for (size_t i = 0; i < r.size(); ++i) exec_.push_back({Int(r, i, 0), Int(r, i, 1), Num(r.at(i, 2))});
        r = Rows("SELECT DATE_FORMAT(date, '%Y-%m-%d'), ftid, version, fid, fweight, preftid FROM ftdetaildate"
                 " WHERE pastureid = 1");
        for (size_t i = 0; i < r.size(); ++i)
            details_.push_back({Text(r, i, 0), Int(r, i, 1), Int(r, i, 2), Int(r, i, 3), Num(r.at(i, 4)), Int(r, i, 5)});
        r = Rows("SELECT id, uprice FROM feed WHERE pastureid = 1");
        for (size_t i = 0; i < r.size(); ++i) prices_[Int(r, i, 0)] = Num(r.at(i, 1));
    }

    // An unloading line counted: type 0 (read so), its plan of the farm in the
    // range and of type 0, 1, 2 or 5.
    static const Plan* CountedPlan(const Line& l) {
        auto it = plans_.find(l.pid);
        if (it == plans_.end()) return nullptr;
        const Plan& p = it->second;
        bool type = p.type == 0 || p.type == 1 || p.type == 2 || p.type == 5;
        // The range is tested on the plan's day, not the line's. The pointer leads into plans_ and
        // stays valid because the map is not changed after setup.
        return type && p.day >= kStart && p.day <= kStop ? &p : nullptr;
    }
    // The current milk records of a pen at a day: those of its latest date on or before it.
    static std::vector<Milk> CurrentMilk(long pen, const std::string& day) {
        // The empty text sorts before every date, so the first record that fits replaces it. With
        // records of the 3rd and the 5th, the 4th gets those of the 3rd. There is no limit on how
        // old a record may be.
        std::string latest;
        for (const Milk& m : milk_)
            if (m.pen == pen && m.day <= day && m.day > latest) latest = m.day;
        std::vector<Milk> out;
        // Returns each record of the latest date, so a pen can have more than one; the list is
        // empty if the pen has none by that day.
        for (const Milk& m : milk_)
            if (m.pen == pen && !latest.empty() && m.day == latest) out.push_back(m);
        return out;
    }
    // Mean of the pen's readings on its latest date on or before the day: 40 and 50 on that date
    // give 45, and older readings do not count.
    static std::optional<double> DryMatter(long pen, const std::string& day) {
        std::string latest;
        for (const Dry& y : dry_)
            if (y.pen == pen && y.day <= day && y.day > latest) latest = y.day;
        double sum = 0;
        int n = 0;
        for (const Dry& y : dry_)
            if (y.pen == pen && !latest.empty() && y.day == latest) sum += y.weight, ++n;
        // No reading is kept apart from a reading of 0, and the division below is avoided.
        if (n == 0) return std::nullopt;
        return sum / n;
    }
    // Needs the exact day, unlike the milk and dry-matter lookups, which reach back to earlier
    // dates. The pointers lead into demand_.
    static std::vector<const Demand*> DemandOf(long pen, const std::string& day) {
        std::vector<const Demand*> out;
        for (const Demand& f : demand_)
            if (f.pen == pen && f.day == day) out.push_back(&f);
        return out;
    }
    // The milk of a formula on a day: every pen of its counted lines of that
    // delivery day once, with its current records.
    static std::optional<double> FormulaMilk(long tempid, const std::string& day) {
        // A set, so a pen with several lines of the formula gives its milk once.
        std::set<long> pens;
        for (const Line& l : lines_)
            if (const Plan* p = CountedPlan(l); p && p->tempid == tempid && l.day == day) pens.insert(l.pen);
        std::optional<double> milk;
        // Stays empty if no pen has a record, which callers tell apart from a sum of 0. Pens with
        // 30 x 100 and 25 x 80 give 5000.
        for (long pen : pens)
            for (const Milk& m : CurrentMilk(pen, day)) milk = milk.value_or(0) + m.product * m.cows;
        return milk;
    }
    static std::optional<double> FeedPrice(long fid) {
        auto it = prices_.find(fid);
        if (it == prices_.end()) return std::nullopt;
        return it->second;
    }
    // Unit price of a formula version on a day; a premix line at the premix's
    // highest version of the day.
    static std::optional<double> FormulaPrice(long ftid, const std::string& day, long version, bool premix = false) {
        // For a premix the version passed in is ignored: with versions 1 and 3 on the day, only
        // the lines of version 3 are priced.
        if (premix) {
            std::optional<long> top;
            for (const Detail& z : details_)
                if (z.ftid == ftid && z.day == day && (!top || z.version > *top)) top = z.version;
            if (!top) return std::nullopt;
            version = *top;
        }
        double priced = 0, weight = 0;
        bool any = false, anyPrice = false;
        for (const Detail& z : details_) {
            if (z.ftid != ftid || z.day != day || z.version != version) continue;
            any = true;
            // Goes down one level only: inside a premix preftid is not followed and each line
            // takes its feed price, so formulas that refer to each other cannot loop.
            std::optional<double> price = !premix && z.preftid != 0 ? FormulaPrice(z.preftid, day, 0, true)
                                                                     : FeedPrice(z.fid);
            // A line without a price still adds its weight to the divisor: 10 at price 2 and 10
            // without a price give 20 / 20 = 1.
            if (price) priced += *price * z.weight, anyPrice = true;
            weight += z.weight;
        }
        // Without a priced line or any weight there is no unit price, and the cost test then
        // expects 0.
        if (!any || !anyPrice || weight == 0) return std::nullopt;
        return priced / weight;
    }

    // The chart's rows in the day grouping: (名称 or "", 日期) -> value column.
    static std::map<std::pair<std::string, std::string>, std::optional<double>> Chart(const reports::Chart& chart,
                                                                                     const std::string& value) {
        reports::ChartQuery q = reports::BuildChartQuery(chart, {"n", "0", kStart, kStop, "1"});
        db::Session session(*engine_);
        db::RowSet rows = session.Query(q.sql, db::Params(q.values.begin(), q.values.end()));
        std::map<std::pair<std::string, std::string>, std::optional<double>> out;
        for (size_t i = 0; i < rows.size(); ++i) {
            // A chart without a name column gets the empty name, which the per-day test uses in
            // its own keys.
            const db::Value* name = rows.Get(i, "名称");
            const db::Value* day = rows.Get(i, "日期");
            out[{name ? name->ToText() : "", day ? day->ToText() : ""}] = Opt(rows.Get(i, value));
        }
        return out;
    }

    // Owned by the suite: made in SetUpTestSuite and deleted in TearDownTestSuite, not per test.
    static testsupport::TestDatabase* db_;
    static db::Engine* engine_;
    static std::map<long, Plan> plans_;
    static std::vector<Line> lines_;
    static std::vector<Demand> demand_;
    static std::vector<Milk> milk_;
    static std::vector<Dry> dry_;
    // Keyed by pen and day.
    static std::map<std::pair<long, std::string>, double> remain_;
    static std::vector<Exec> exec_;
    static std::vector<Detail> details_;
    static std::map<long, double> prices_;
};
testsupport::TestDatabase* ScaleReference::db_ = nullptr;
db::Engine* ScaleReference::engine_ = nullptr;
std::map<long, Plan> ScaleReference::plans_;
std::vector<Line> ScaleReference::lines_;
std::vector<Demand> ScaleReference::demand_;
std::vector<Milk> ScaleReference::milk_;
std::vector<Dry> ScaleReference::dry_;
std::map<std::pair<long, std::string>, double> ScaleReference::remain_;
std::vector<Exec> ScaleReference::exec_;
std::vector<Detail> ScaleReference::details_;
std::map<long, double> ScaleReference::prices_;

using Figures = std::map<std::pair<std::string, std::string>, double>;

void ExpectSame(const Figures& expected,
                const std::map<std::pair<std::string, std::string>, std::optional<double>>& got) {
    // Equal sizes and every expected key found together mean that the key sets are the same, so an
    // extra chart row fails too. A failed ASSERT leaves only this function, and the calling test
    // goes on.
    ASSERT_EQ(got.size(), expected.size());
    for (const auto& [key, value] : expected) {
        auto it = got.find(key);
        ASSERT_NE(it, got.end()) << key.first << " " << key.second;
        ASSERT_TRUE(it->second.has_value()) << key.first << " " << key.second;
        // Allows a difference of one in the second decimal, 0.01, and a little more for the
        // inexactness of doubles.
        EXPECT_NEAR(*it->second, value, 0.0101) << key.first << " " << key.second;
    }
}

TEST_F(ScaleReference, FeedConversionPerFormulaAndDay) {
    struct Group {
        std::string name;
        double delivered = 0, leftover = 0, drymatter = 0;
    };
    // Grouped by formula id and day; the name is only carried along for the key of the result.
    std::map<std::pair<long, std::string>, Group> groups;
    for (const Line& l : lines_) {
        const Plan* p = CountedPlan(l);
        if (!p) continue;
        // Works like a join: a line is added once for each demand row of its pen on the plan's
        // day, and not at all if there is none.
        for (const Demand* f : DemandOf(l.pen, p->day)) {
            Group& g = groups[{p->tempid, f->day}];
            g.name = p->name;
            g.delivered += l.actual;
            auto r = remain_.find({f->pen, f->day});
            // Added per line and demand row, not per pen: three lines of a pen with 5 left over
            // and one demand row add 15.
            g.leftover += r == remain_.end() ? 0 : r->second;
            // Weighted by the delivered amount, so that dividing by the delivered total gives a
            // mean: 100 at 50 and 300 at 40 give 17000 / 400 = 42.5.
            g.drymatter += DryMatter(f->pen, f->day).value_or(0) * l.actual;
        }
    }
    Figures expected;
    for (const auto& [key, g] : groups) {
        // Heads come from all demand rows of the formula on the day, whether or not their pens had
        // a counted line.
        double heads = 0;
        for (const Demand& f : demand_)
            if (f.day == key.second && f.ftid == key.first) heads += f.heads;
        std::optional<double> milk = FormulaMilk(key.first, key.second);
        // Dry matter eaten per head: 400 delivered, 20 left over, a mean of 42.5 and 10 heads give
        // 380 x 42.5 / 10 = 1615. With 300 of milk the figure is 30 / 1615 x 100, rounded to 1.86.
        // When heads is 0 the next line discards the quotient.
        double eaten = (g.delivered - g.leftover) * (g.drymatter / g.delivered) / heads;
        double value = heads > 0 && milk && eaten != 0 ? Round2(*milk / heads / eaten * 100) : 0;
        expected[{g.name, key.second}] = value;
    }
    // Also keeps the comparison from passing on two empty results, and shows if two formulas share
    // a name and fall on one key.
    ASSERT_EQ(expected.size(), 70u);  // 10 formulas, 7 days
    ExpectSame(expected, Chart(reports::kFeedEffZH, "准确率"));
}

TEST_F(ScaleReference, FeedCostPerFormulaAndDay) {
    // The line with the lowest id for each formula and plan day, among counted lines whose pen has
    // demand that day. It decides the plan version and the pen whose demand row is used.
    std::map<std::pair<long, std::string>, long> firstLine;
    std::map<long, const Line*> lineById;
    for (const Line& l : lines_) {
        lineById[l.id] = &l;
        const Plan* p = CountedPlan(l);
        if (!p || DemandOf(l.pen, p->day).empty()) continue;
        // try_emplace leaves an existing entry alone, so the next line has to lower the id itself;
        // the lines come in no fixed order.
        auto [it, fresh] = firstLine.try_emplace({p->tempid, p->day}, l.id);
        if (!fresh && l.id < it->second) it->second = l.id;
    }
    Figures expected;
    for (const auto& [key, id] : firstLine) {
        const Line& first = *lineById[id];
        const Plan& plan = plans_.at(first.pid);
        const Demand* g = nullptr;
        // Finds the demand row with the lowest id. There is always one, since lines of pens
        // without demand on the plan's day were left out above.
        for (const Demand* f : DemandOf(first.pen, key.second))
            if (!g || f->id < g->id) g = f;
        std::optional<double> mixed;
        // Sums the type 0 rows of all plans with this formula and day, not just those of the first
        // line's plan.
        for (const Exec& e : exec_) {
            auto p = plans_.find(e.pid);
            if (e.type == 0 && p != plans_.end() && p->second.day == key.second && p->second.tempid == key.first)
                mixed = mixed.value_or(0) + e.actual;
        }
        std::optional<double> milk = FormulaMilk(key.first, key.second);
        // Priced by the formula of the demand row, which need not be the plan's, but at the plan's
        // version.
        std::optional<double> price = FormulaPrice(g->ftid, key.second, plan.version);
        // 1000 mixed at 2.5 for 5000 of milk gives 0.5. If a part is missing or the milk is 0, the
        // chart is expected to show 0, not null.
        double value = mixed && milk && price && *milk != 0 ? Round2(*mixed * *price / *milk) : 0;
        expected[{g->ftname, key.second}] = value;
    }
    ASSERT_EQ(expected.size(), 70u);
    ExpectSame(expected, Chart(reports::kFeedEffCBFT, "准确率"));
}

TEST_F(ScaleReference, DryMatterAndMilkOfLactatingPensPerDay) {
    std::map<std::string, double> dm;
    std::set<std::string> days;
    // Distinct pen, feed name and cow class for each line day. The milk sum below runs over these,
    // so a pen with two feed names counts its milk twice.
    std::map<std::string, std::set<std::tuple<long, std::string, long>>> combos;
    for (const Line& l : lines_) {
        const Plan* p = CountedPlan(l);
        if (!p) continue;
        // Recorded before the milk is looked at, so pens that are not lactating get in too; the
        // sum below filters them by record.
        combos[l.day].insert({l.pen, l.fname, l.cowclass});
        for (const Milk& m : CurrentMilk(l.pen, p->day)) {
            if (!m.lactating) continue;
            days.insert(p->day);
            // The content is looked up at the line's day but added under the plan's day, once for
            // each lactating record of the pen.
            if (auto content = DryMatter(l.pen, l.day)) dm[p->day] += l.actual * *content;
        }
    }
    Figures field1, field2;
    // Only days with a lactating record get a figure. A day whose lines had no dry-matter reading
    // still gets one, as dm[day] then starts at 0.
    for (const std::string& day : days) {
        field1[{"", day}] = Round2(dm[day]);
        double milk = 0;
        for (const auto& [pen, fname, cowclass] : combos[day])
            for (const Milk& m : CurrentMilk(pen, day))
                if (m.lactating) milk += m.product * m.cows;
        field2[{"", day}] = Round2(milk);
    }
    ASSERT_EQ(field1.size(), 7u);
    ExpectSame(field1, Chart(reports::kFeedEffMR, "field1"));
    ExpectSame(field2, Chart(reports::kFeedEffMR, "field2"));
}

}  // namespace
