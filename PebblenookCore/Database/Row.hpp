#pragma once

#include "PebblenookCore/Database/DatabaseValue.hpp"
#include "PebblenookCore/Catalog/Date.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pebblenook {

class Statement;

using BlobBytes = std::span<const std::uint8_t>;

// The current row of a running statement, decoded by column name. Valid only
// inside the callback that receives it.
class Row {
public:
    explicit Row(const Statement& statement) : statement_(statement) {}

    bool hasColumn(std::string_view column) const;
    // True when the column is NULL; a missing column fails with DecodingError.
    bool isNull(std::string_view column) const;

    // A required value: a missing column, NULL or a value of another type fails with DecodingError.
    template <class T>
    T get(std::string_view column) const {
        return decode<T>(indexOf(column), column);
    }
    // NULL gives none; a missing column or a value of another type fails.
    template <class T>
    std::optional<T> optional(std::string_view column) const {
        const int index = indexOf(column);
        if (isNullAt(index)) return std::nullopt;
        return decode<T>(index, column);
    }
    // By position, for queries that select unnamed expressions or read many rows.
    // Errors name the column "#<index>".
    template <class T>
    T at(int index) const {
        return decode<T>(index, {});
    }
    template <class T>
    std::optional<T> optionalAt(int index) const {
        if (isNullAt(index)) return std::nullopt;
        return at<T>(index);
    }

    int columnCount() const;
    bool isNullAt(int index) const;

private:
    int indexOf(std::string_view column) const;
    // The column as errors name it: its name, or "#<index>" when read by position.
    static std::string label(int index, std::string_view column);
    template <class T>
    T decode(int index, std::string_view column) const;

    const Statement& statement_;
};

template <> std::int64_t Row::decode<std::int64_t>(int, std::string_view) const;
template <> int Row::decode<int>(int, std::string_view) const;
template <> bool Row::decode<bool>(int, std::string_view) const;
template <> double Row::decode<double>(int, std::string_view) const;
template <> std::string Row::decode<std::string>(int, std::string_view) const;
template <> Blob Row::decode<Blob>(int, std::string_view) const;
// The bytes of a blob (or text) in place, valid until the row moves on.
template <> BlobBytes Row::decode<BlobBytes>(int, std::string_view) const;
template <> Date Row::decode<Date>(int, std::string_view) const;

} // namespace pebblenook
