#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "db/row_set.hpp"

namespace db {

// The columns of a statement mapped onto a record, one per field, each read
// as its typed cell with the fallback of its kind: NULL, a missing column or
// a value that does not convert reads 0 or "" (a number may come as a decimal
// text from a statement run in text mode).
//
//   static const db::RowDecoder<Trip> decoder = db::RowDecoder<Trip>()
//       .Int("id", &Trip::Id).Text("tmrname", &Trip::Tmrname).Float("maxweight", &Trip::Maxweight);
//   std::vector<Trip> trips = decoder.ReadAll(session.Query(sql, params));
template <class T>
class RowDecoder {
public:
    RowDecoder& Int(std::string column, int64_t T::*member) { return Add(std::move(column), member); }
    RowDecoder& Float(std::string column, double T::*member) { return Add(std::move(column), member); }
    RowDecoder& Text(std::string column, std::string T::*member) { return Add(std::move(column), member); }

    T Read(const RowSet& rows, size_t r) const {
        T out{};
        for (const Field& f : fields_) {
            const Value& cell = rows.Cell(r, f.column);
            if (auto m = std::get_if<int64_t T::*>(&f.member)) {
                out.**m = cell.As<int64_t>(0);
            } else if (auto m = std::get_if<double T::*>(&f.member)) {
                out.**m = cell.As<double>(0.0);
            } else {
                out.*std::get<std::string T::*>(f.member) = cell.As<std::string>("");
            }
        }
        return out;
    }

    std::vector<T> ReadAll(const RowSet& rows) const {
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
    RowDecoder& Add(std::string column, M member) {
        fields_.push_back({std::move(column), member});
        return *this;
    }

    std::vector<Field> fields_;
};

}  // namespace db
