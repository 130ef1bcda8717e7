#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "db/row_set.hpp"

// Reading loader rows into records: a column may come as a number or, from a
// statement run in text mode, as a decimal text; NULL, a missing column or a
// value that is no number reads 0 or "" (the typed cell's fallback).
namespace plans {

double RowDouble(const db::RowSet& rows, size_t r, std::string_view column);
int64_t RowInt(const db::RowSet& rows, size_t r, std::string_view column);
std::string RowText(const db::RowSet& rows, size_t r, std::string_view column);

// The columns of a loader's statement mapped onto a record, one per field,
// each read as above by the kind of its member.
//
//   static const plans::RowReader<Trip> reader = plans::RowReader<Trip>()
//       .Int("id", &Trip::Id).Text("tmrname", &Trip::Tmrname).Float("maxweight", &Trip::Maxweight);
//   std::vector<Trip> trips = reader.ReadAll(session.Query(sql, params));
template <class T>
class RowReader {
public:
    RowReader& Int(std::string column, int64_t T::*member) { return Add(std::move(column), member); }
    RowReader& Float(std::string column, double T::*member) { return Add(std::move(column), member); }
    RowReader& Text(std::string column, std::string T::*member) { return Add(std::move(column), member); }

    T Read(const db::RowSet& rows, size_t r) const {
        T out{};
        for (const Field& f : fields_) {
            if (auto m = std::get_if<int64_t T::*>(&f.member)) {
                out.**m = RowInt(rows, r, f.column);
            } else if (auto m = std::get_if<double T::*>(&f.member)) {
                out.**m = RowDouble(rows, r, f.column);
            } else {
                out.*std::get<std::string T::*>(f.member) = RowText(rows, r, f.column);
            }
        }
        return out;
    }

    std::vector<T> ReadAll(const db::RowSet& rows) const {
        std::vector<T> out;
        out.reserve(rows.size());
        for (size_t r = 0; r < rows.size(); ++r) out.push_back(Read(rows, r));
        return out;
    }

private:
    struct Field {
        std::string column;
        std::variant<int64_t T::*, double T::*, std::string T::*> member;
    };

    template <class M>
    RowReader& Add(std::string column, M member) {
        fields_.push_back({std::move(column), member});
        return *this;
    }

    std::vector<Field> fields_;
};

}  // namespace plans
