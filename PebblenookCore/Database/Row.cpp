#include "PebblenookCore/Database/Row.hpp"

#include "PebblenookCore/Database/DecodingError.hpp"
#include "PebblenookCore/Database/Statement.hpp"

#include <cmath>
#include <sqlite3.h>

namespace pebblenook {

namespace {
const char* typeName(int type) {
    switch (type) {
    case SQLITE_INTEGER: return "an integer";
    case SQLITE_FLOAT: return "a real";
    case SQLITE_TEXT: return "text";
    case SQLITE_BLOB: return "a blob";
    default: return "NULL";
    }
}
} // namespace

std::string Row::label(int index, std::string_view column) {
    return column.empty() ? "#" + std::to_string(index) : std::string(column);
}

bool Row::hasColumn(std::string_view column) const { return statement_.columnIndex(column) >= 0; }

int Row::columnCount() const { return statement_.columnCount(); }

int Row::indexOf(std::string_view column) const {
    const int index = statement_.columnIndex(column);
    if (index < 0) throw DecodingError(std::string(column), "no such column in the row");
    return index;
}

bool Row::isNull(std::string_view column) const { return isNullAt(indexOf(column)); }

bool Row::isNullAt(int index) const { return sqlite3_column_type(statement_.handle(), index) == SQLITE_NULL; }

template <>
std::int64_t Row::decode<std::int64_t>(int index, std::string_view column) const {
    sqlite3_stmt* stmt = statement_.handle();
    const int type = sqlite3_column_type(stmt, index);
    if (type == SQLITE_INTEGER) return sqlite3_column_int64(stmt, index);
    if (type == SQLITE_FLOAT) {
        const double value = sqlite3_column_double(stmt, index);
        if (std::trunc(value) == value && std::fabs(value) < 9.2e18) return std::int64_t(value);
    }
    throw DecodingError(label(index, column), std::string("expected an integer, found ") + typeName(type));
}

template <>
int Row::decode<int>(int index, std::string_view column) const {
    const std::int64_t value = decode<std::int64_t>(index, column);
    if (value < INT32_MIN || value > INT32_MAX) throw DecodingError(label(index, column), "integer out of range");
    return int(value);
}

template <>
bool Row::decode<bool>(int index, std::string_view column) const {
    return decode<std::int64_t>(index, column) != 0;
}

template <>
double Row::decode<double>(int index, std::string_view column) const {
    sqlite3_stmt* stmt = statement_.handle();
    const int type = sqlite3_column_type(stmt, index);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) return sqlite3_column_double(stmt, index);
    throw DecodingError(label(index, column), std::string("expected a number, found ") + typeName(type));
}

template <>
Date Row::decode<Date>(int index, std::string_view column) const {
    return dateFromSeconds(decode<double>(index, column));
}

template <>
std::string Row::decode<std::string>(int index, std::string_view column) const {
    sqlite3_stmt* stmt = statement_.handle();
    const int type = sqlite3_column_type(stmt, index);
    if (type != SQLITE_TEXT) {
        throw DecodingError(label(index, column), std::string("expected text, found ") + typeName(type));
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    return std::string(text, std::size_t(sqlite3_column_bytes(stmt, index)));
}

template <>
BlobBytes Row::decode<BlobBytes>(int index, std::string_view column) const {
    sqlite3_stmt* stmt = statement_.handle();
    const int type = sqlite3_column_type(stmt, index);
    if (type != SQLITE_BLOB && type != SQLITE_TEXT) {
        throw DecodingError(label(index, column), std::string("expected a blob, found ") + typeName(type));
    }
    const auto* bytes = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, index));
    const auto size = std::size_t(sqlite3_column_bytes(stmt, index));
    return bytes ? BlobBytes(bytes, size) : BlobBytes{};
}

template <>
Blob Row::decode<Blob>(int index, std::string_view column) const {
    const auto bytes = decode<BlobBytes>(index, column);
    return Blob(bytes.begin(), bytes.end());
}

} // namespace pebblenook
