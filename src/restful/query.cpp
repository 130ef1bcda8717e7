/*
 * Runs a SELECT text page by page and returns the rows with their paging figures, as row maps,
 * columns or row arrays, or written to a stream as they are read. The public functions choose a
 * Runner, on the shared engine or on the caller's session, and a Shape, then leave the work to
 * ReadPage: check the text, count, read the page, work out the paging. QueryByMapMenu stands
 * apart: it takes a plain row range, does no count and converts each cell by its column type.
 */
#include "restful/query.hpp"

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>

#include "core/console.hpp"
#include "core/error.hpp"
#include "db/engine.hpp"
#include "restful/shared_engine.hpp"
#include "restful/statement_store.hpp"
#include "restful/value_typing.hpp"

namespace restful {

namespace {

// Runs one statement; with a sink, its rows go there as they are read.
using Runner = std::function<db::RowSet(const std::string&, const db::Params&, db::RowSink*)>;

// ReadPage treats List and ListList alike; Map differs in its default page size, in how the total
// is chosen and in printing a failed count.
enum class Shape { Map, List, ListList };

struct Page {
    db::RowSet rows;
    Paging paging;
};

Runner OnEngine() {
    db::Engine& engine = SharedEngine();
    return [&engine](const std::string& sql, const db::Params& p, db::RowSink* sink) {
        return engine.Run(sql, p, sink).rows;
    };
}

Runner OnSession(db::Session& session) {
    // Holds the session by reference, so the runner must not be kept beyond the call that made it.
    return [&session](const std::string& sql, const db::Params& p, db::RowSink* sink) {
        return session.Run(sql, p, sink).rows;
    };
}

// The count column as an integer; a decimal text only where rows may come as texts.
int64_t CountOf(const db::RowSet& rows, bool acceptText) {
    if (rows.empty()) return 0;
    const db::Value& v = rows.Cell(0, "count");
    if (v.kind() == db::Value::Kind::Int) return v.AsInt();
    // A number that does not convert to int64 counts as 0, which ReadPage handles like a count
    // that was not made.
    if (v.kind() == db::Value::Kind::Uint) return v.ToInt64().value_or(0);
    if (acceptText && v.kind() == db::Value::Kind::Text) return v.ToInt64().value_or(0);
    return 0;
}

int64_t RowOffset(int64_t pageIndex, int64_t pageSize) {
    // Page indexes start at 0: index 2 with size 10 starts at row 20. Without a page size, or at
    // index 0 or below, the index is handed back as it is, and ReadPage adds no OFFSET unless the
    // result is above 0.
    if (pageSize <= 0 || pageIndex <= 0) return pageIndex;
    int64_t offset = 0;
    // A page beyond any table: read from the farthest offset, which finds no rows.
    if (__builtin_mul_overflow(pageIndex, pageSize, &offset)) return std::numeric_limits<int64_t>::max();
    return offset;
}

// The column shapes read 1000 rows where no page size is given.
int64_t PageSizeOf(Shape shape, int64_t pageSize) { return shape != Shape::Map && pageSize == 0 ? 1000 : pageSize; }

// The page's rows, or (with `streamed`) the page written there as it is read.
Page ReadPage(const Runner& run, const std::string& sql, int64_t pageIndex, int64_t pageSize,
              const db::Params& params, Shape shape, bool onSession, StreamedResult* streamed = nullptr) {
    sqlCheckParam(sql);
    pageSize = PageSizeOf(shape, pageSize);

    int64_t count = 0;
    // A page size of 1 makes no count, so the total is then the number of rows returned.
    if (pageSize > 1) {
        // The statement becomes a subquery with its placeholders unchanged, so the count takes the
        // same params as the page. The text must therefore also be valid inside parentheses.
        std::string countSql = "SELECT COUNT(*) as count FROM (";
        countSql += sql;
        countSql += ") a";
        try {
            // No sink is passed here even when the page is streamed; otherwise the count row would
            // be written out as data.
            count = CountOf(run(countSql, params, nullptr), onSession);
        } catch (const core::Error& err) {
            if (shape == Shape::Map) {
                std::string line = "s1 ";
                line += err.what();
                line += '\n';
                core::WriteOut(line);
            }
            throw;
        }
    }

    int64_t rowOffset = RowOffset(pageIndex, pageSize);
    // All rows: the text as it is, not a copy of it.
    std::string pageSql;
    if (pageSize != 0) {
        pageSql = sql;
        pageSql += " LIMIT ";
        pageSql += std::to_string(pageSize);
        if (rowOffset > 0) {
            pageSql += " OFFSET ";
            pageSql += std::to_string(rowOffset);
        }
    }
    Page page;
    page.rows = run(pageSize != 0 ? pageSql : sql, params, streamed);

    // Streamed rows have already gone to the sink, so their number comes from there.
    int64_t returned = streamed ? streamed->Rows() : static_cast<int64_t>(page.rows.size());
    Paging& p = page.paging;
    if (shape == Shape::Map) {
        // The count wins when there is one; 0 also stands for a count that was not made, and the
        // rows in hand are then the total.
        p.total = count != 0 ? count : returned;
    } else {
        // Here the rows in hand come first, and the count is used only for an empty page.
        p.total = returned > 0 ? returned : count;
    }
    p.pageSize = pageSize;
    if (pageSize > 0) {
        p.paged = true;
        double size = static_cast<double>(pageSize);
        // A map page with index 2, size 10 and a count of 25 starts at row 20: pages is ceil(25 /
        // 10) = 3 and pageNum is ceil(21 / 10) = 3, so page numbers start at 1 while indexes start
        // at 0.
        p.pages = std::ceil(static_cast<double>(p.total) / size);
        p.pageNum = std::ceil((static_cast<double>(rowOffset) + 1) / size);
    }
    // Finish comes after the last row because the total may depend on how many rows were written.
    if (streamed) streamed->Finish(p);
    return page;
}

Shape ShapeOf(const StreamedResult& out) {
    return out.shape() == StreamedResult::Shape::Map ? Shape::Map : Shape::ListList;
}

PagedResult MapShape(Page page) { return PagedResult{std::move(page.rows), page.paging}; }

ColumnResult ListShape(Page page) {
    ColumnResult r{std::move(page.rows), page.paging, {}};
    // The names are taken from r.rows, as page.rows has been moved from by now.
    r.names = FirstRowNames(r.rows, false);
    return r;
}

RowArrayResult ListListShape(Page page) {
    RowArrayResult r{std::move(page.rows), page.paging, {}};
    r.names = FirstRowNames(r.rows, true);
    return r;
}

}  // namespace

bool CountsBeforePage(bool mapShape, int64_t pageSize) {
    // Must stay in step with the test before the count in ReadPage. Size 0 gives false for the map
    // shape, but true for the others, where it becomes 1000.
    return PageSizeOf(mapShape ? Shape::Map : Shape::List, pageSize) > 1;
}

PagedResult QueryByMap(const std::string& sql, int64_t pageIndex, int64_t pageSize, const db::Params& params) {
    // ReadPage checks the text again, but OnEngine() is evaluated before its body starts; checking
    // here refuses a bad text before the shared engine is asked for.
    sqlCheckParam(sql);
    return MapShape(ReadPage(OnEngine(), sql, pageIndex, pageSize, params, Shape::Map, false));
}

PagedResult QueryByMapT(const std::string& sql, int64_t pageIndex, int64_t pageSize, const db::Params& params,
                        db::Session& session) {
    return MapShape(ReadPage(OnSession(session), sql, pageIndex, pageSize, params, Shape::Map, true));
}

ColumnResult QueryByList(const std::string& sql, int64_t pageIndex, int64_t pageSize, const db::Params& params) {
    sqlCheckParam(sql);
    return ListShape(ReadPage(OnEngine(), sql, pageIndex, pageSize, params, Shape::List, false));
}

ColumnResult QueryByListT(const std::string& sql, int64_t pageIndex, int64_t pageSize, const db::Params& params,
                          db::Session& session) {
    return ListShape(ReadPage(OnSession(session), sql, pageIndex, pageSize, params, Shape::List, true));
}

RowArrayResult QueryByListList(const std::string& sql, int64_t pageIndex, int64_t pageSize,
                               const db::Params& params) {
    sqlCheckParam(sql);
    return ListListShape(ReadPage(OnEngine(), sql, pageIndex, pageSize, params, Shape::ListList, false));
}

RowArrayResult QueryByListListT(const std::string& sql, int64_t pageIndex, int64_t pageSize,
                                const db::Params& params, db::Session& session) {
    return ListListShape(ReadPage(OnSession(session), sql, pageIndex, pageSize, params, Shape::ListList, true));
}

void StreamQueryT(const std::string& sql, int64_t pageIndex, int64_t pageSize, const db::Params& params,
                  db::Session& session, StreamedResult& out) {
    // The returned page is dropped: rows and paging have reached the caller through out.
    ReadPage(OnSession(session), sql, pageIndex, pageSize, params, ShapeOf(out), true, &out);
}

void StreamQuery(const std::string& sql, int64_t pageIndex, int64_t pageSize, const db::Params& params,
                 StreamedResult& out) {
    ReadPage(OnEngine(), sql, pageIndex, pageSize, params, ShapeOf(out), false, &out);
}

TypedRows QueryByMapMenu(const std::string& sql, int64_t rowOffset, int64_t rowCount, const db::Params& params) {
    sqlCheckParam(sql);
    // These are a row offset and a row count, not a page index. Offset 20 and count 10 add " limit
    // 20,10"; a count below 1 reads all rows, and the offset is then ignored.
    if (rowOffset < 0) rowOffset = 0;
    if (rowCount < 1) rowCount = 0;
    std::string text = sql;
    if (rowCount > 0) {
        text += " limit ";
        text += std::to_string(rowOffset);
        text += ',';
        text += std::to_string(rowCount);
    }
    db::RowSet raw = SharedEngine().Query(text, params);
    // The typed set takes over the column list of the raw one, so the cells must be filled row by
    // row with the same width.
    TypedRows typed{db::RowSet(raw.columns())};
    // The typed copy stands for the rows read in the ceiling on rows kept whole.
    typed.rows.memory() = std::move(raw.memory());
    auto& cells = typed.rows.cells();
    cells.reserve(raw.size() * raw.width());
    for (size_t r = 0; r < raw.size(); ++r) {
        for (size_t c = 0; c < raw.width(); ++c) {
            // The conversion depends on the column's type name, so the cell and the type must be
            // taken from the same column c.
            cells.push_back(getValue(raw.at(r, c), raw.columns()->list[c].TypeName()));
        }
    }
    return typed;
}

}  // namespace restful
