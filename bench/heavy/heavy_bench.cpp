// Helper of bench/heavy/run: fills the table and the named statement of the
// workbook export, and writes the large picture whose upload makes a thumbnail.
//
//   bench_heavy fill ROWS                 table bench_export, statement benchExport (every row)
//   bench_heavy image PATH WIDTH HEIGHT   a JPEG of a plasma fractal (photo-like, not one colour)
// Connection from TMR_BENCH_DB_HOST ("host:port"), _USER, _PASSWORD, _NAME.
#include <Magick++.h>
#include <mysql.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "support/bench_client.hpp"

namespace {

// Prepares two inputs for a load test: a table with a named statement that reads it whole, and a
// generated JPEG. main checks the sizes before starting either job and turns exceptions into exit
// code 1. Filling recreates the table and replaces the statement, so it can be repeated with
// another row count.
constexpr const char* kName = "benchExport";
constexpr const char* kSql =
    "SELECT id, pastureid, name, weight, ratio, created, note, cnt, flag, code FROM bench_export ORDER BY id";
// Limits the length of one INSERT: 2500 rows go out as 1000, 1000 and 500.
constexpr int kBatch = 1000;

void Fill(long rows) {
    MYSQL* m = bench::Open(bench::Settings("127.0.0.1:3435"));
    bench::Run(m, "DROP TABLE IF EXISTS bench_export");
    bench::Run(m,
               "CREATE TABLE bench_export (id INT PRIMARY KEY, pastureid INT, name VARCHAR(40), weight DECIMAL(10,2), "
               "ratio DOUBLE, created DATETIME, note VARCHAR(100), cnt INT, flag TINYINT, code VARCHAR(20))");
    for (long first = 1; first <= rows; first += kBatch) {
        std::string insert = "INSERT INTO bench_export VALUES ";
        for (long i = first; i < first + kBatch && i <= rows; ++i) {
            if (i > first) insert += ',';
            std::string n = std::to_string(i);
            // Row 7 becomes (7,7,'pen 7',7.25,7.125,...,21,1,'C7'); pastureid cycles through 0 to
            // 49.
            insert += "(" + n + "," + std::to_string(i % 50) + ",'pen " + n + "'," + n + ".25," + n +
                      ".125,'2024-03-05 06:07:08','feed line note number " + n + "'," + std::to_string(i * 3) + "," +
                      std::to_string(i % 2) + ",'C" + n + "')";
        }
        bench::Run(m, insert);
    }
    // Removing the old entry first keeps a repeated fill from leaving two under one name.
    bench::Run(m, std::string("DELETE FROM apisql WHERE sqlname = '") + kName + "'");
    // kSql is pasted between single quotes, so it must contain none. Its params are empty because
    // it has no placeholder.
    bench::Run(m, std::string("INSERT INTO apisql (sqlname, sqlstr, params, ENABLE) VALUES ('") + kName + "', '" +
                      kSql + "', '', 1)");
    mysql_close(m);
}

void WriteImage(const std::string& path, unsigned width, unsigned height) {
    Magick::Image image;
    // The size must be set before read, because plasma: generates a picture and has no size of its
    // own.
    image.size(Magick::Geometry(width, height));
    image.read("plasma:fractal");
    image.magick("JPEG");
    image.quality(85);
    image.write(path);
}

}  // namespace

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    try {
        if (command == "fill" && argc == 3) {
            long rows = std::atol(argv[2]);
            // atol gives 0 for text that is no number, so this refuses that too.
            if (rows < 1) throw std::runtime_error("ROWS must be at least 1");
            Fill(rows);
        } else if (command == "image" && argc == 5) {
            // Magick++ has to be initialised before the first Image is made.
            Magick::InitializeMagick(argv[0]);
            int width = std::atoi(argv[3]), height = std::atoi(argv[4]);
            // Checked while still signed; cast to unsigned, -1 would become 4294967295.
            if (width < 1 || height < 1) throw std::runtime_error("WIDTH and HEIGHT must be at least 1");
            WriteImage(argv[2], static_cast<unsigned>(width), static_cast<unsigned>(height));
        } else {
            std::fputs("usage: bench_heavy fill ROWS | image PATH WIDTH HEIGHT\n", stderr);
            return 2;
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_heavy: %s\n", e.what());
        return 1;
    }
    return 0;
}
