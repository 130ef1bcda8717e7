#include "db/read_only_sql.hpp"

#include <algorithm>
#include <iterator>
#include <span>
#include <cctype>
#include <string>
#include <vector>

namespace db {

namespace {

// Quotes count as part of a word: a quoted name before "(" is a stored
// function, and a word inside a literal can only make a read look like a write.
bool IsWordChar(char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '$' || ch == '`' || ch == '"' ||
           ch == '\'' || static_cast<unsigned char>(ch) >= 0x80;
}

// Words (upper-cased) and the single characters between them; blanks dropped.
std::vector<std::string> Tokens(std::string_view sql) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < sql.size();) {
        const char ch = sql[i];
        if (std::isspace(static_cast<unsigned char>(ch))) {
            ++i;
        } else if (IsWordChar(ch)) {
            std::string word;
            for (; i < sql.size() && IsWordChar(sql[i]); ++i)
                word += static_cast<char>(std::toupper(static_cast<unsigned char>(sql[i])));
            out.push_back(std::move(word));
        } else {
            out.emplace_back(1, ch);
            ++i;
        }
    }
    return out;
}

// Words that make a SELECT lock or write wherever they stand.
constexpr std::string_view kWriting[] = {"UPDATE", "SHARE", "INTO", "INSERT", "DELETE"};

// Words that may stand before "(" without calling anything: keywords and type names.
constexpr std::string_view kNotCalls[] = {
    "ALL",     "AND",     "ANY",      "AS",      "ASC",      "BETWEEN", "BINARY",   "BY",       "CASE",    "CHAR",
    "DATE",    "DATETIME", "DEC",     "DECIMAL", "DESC",     "DISTINCT", "DIV", "DOUBLE",  "ELSE",     "EXCEPT",  "EXISTS",
    "FLOAT",   "FROM",    "HAVING",   "IN",      "INT",      "INTEGER", "INTERSECT", "IS",      "JOIN",    "LIKE",
    "NOT",     "NUMERIC", "ON",       "OR",      "OVER",     "RECURSIVE", "SELECT", "SIGNED",   "SOME",    "THEN",
    "TIME",    "UNION",   "UNSIGNED", "USING",   "WHEN",     "WHERE",   "WITH",     "XOR"};

// Built-in functions that only read (sorted, for the binary search).
constexpr std::string_view kReadingFunctions[] = {
    "ABS", "ACOS", "ADDDATE", "ADDTIME", "ASCII", "ASIN", "ATAN", "ATAN2", "AVG", "BIN", "BIT_AND", "BIT_COUNT",
    "BIT_LENGTH", "BIT_OR", "BIT_XOR", "CAST", "CEIL", "CEILING", "CHARACTER_LENGTH", "CHAR_LENGTH", "COALESCE",
    "CONCAT", "CONCAT_WS", "CONNECTION_ID", "CONV", "CONVERT", "CONVERT_TZ", "COS", "COT", "COUNT", "CRC32", "CUME_DIST", "CURDATE",
    "CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP", "CURRENT_USER", "CURTIME", "DATABASE", "DATEDIFF",
    "DATE_ADD", "DATE_FORMAT", "DATE_SUB", "DAY", "DAYNAME", "DAYOFMONTH", "DAYOFWEEK", "DAYOFYEAR", "DEGREES",
    "DENSE_RANK", "ELT", "EXP", "EXTRACT", "FIELD", "FIND_IN_SET", "FIRST_VALUE", "FLOOR", "FORMAT", "FROM_BASE64",
    "FROM_DAYS", "FROM_UNIXTIME", "GREATEST", "GROUP_CONCAT", "HEX", "HOUR", "IF", "IFNULL", "INSTR", "INTERVAL",
    "ISNULL", "JSON_ARRAY", "JSON_ARRAYAGG", "JSON_CONTAINS", "JSON_EXTRACT", "JSON_LENGTH", "JSON_OBJECT",
    "JSON_OBJECTAGG", "JSON_QUOTE", "JSON_UNQUOTE", "JSON_VALUE", "LAG", "LAST_DAY", "LAST_VALUE", "LCASE", "LEAD",
    "LEAST", "LEFT", "LENGTH", "LN", "LOCALTIME", "LOCALTIMESTAMP", "LOCATE", "LOG", "LOG10", "LOG2", "LOWER",
    "LPAD", "LTRIM", "MAKEDATE", "MAKETIME", "MAX", "MD5", "MICROSECOND", "MID", "MIN", "MINUTE", "MOD", "MONTH",
    "MONTHNAME", "NOW", "NTH_VALUE", "NTILE", "NULLIF", "OCT", "PERCENT_RANK", "PI", "POSITION", "POW", "POWER",
    "QUARTER", "RADIANS", "RAND", "RANK", "REGEXP_INSTR", "REGEXP_REPLACE", "REGEXP_SUBSTR", "REPEAT", "REPLACE",
    "REVERSE", "RIGHT", "ROUND", "ROW_NUMBER", "RPAD", "RTRIM", "SECOND", "SEC_TO_TIME", "SHA1", "SHA2", "SIGN",
    "SIN", "SLEEP", "SPACE", "SQRT", "STD", "STDDEV", "STR_TO_DATE", "SUBDATE", "SUBSTR", "SUBSTRING",
    "SUBSTRING_INDEX", "SUM", "TAN", "TIMEDIFF", "TIMESTAMP", "TIMESTAMPADD", "TIMESTAMPDIFF", "TIME_FORMAT",
    "TIME_TO_SEC", "TO_BASE64", "TO_DAYS", "TRIM", "TRUNCATE", "UCASE", "UNHEX", "UNIX_TIMESTAMP", "UPPER",
    "UTC_DATE", "UTC_TIMESTAMP", "UUID", "VARIANCE", "VERSION", "WEEK", "WEEKDAY", "WEEKOFYEAR", "YEAR",
    "YEARWEEK"};

bool Contains(std::span<const std::string_view> words, const std::string& word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

bool IsWord(const std::string& token) { return IsWordChar(token[0]); }

// A call of something that may write: a word before "(" that is neither a
// keyword nor a built-in that only reads; a qualified name is always a stored function.
bool CallsUnknown(const std::vector<std::string>& tokens) {
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        if (tokens[i + 1] != "(" || !IsWord(tokens[i])) continue;
        if (i > 0 && tokens[i - 1] == ".") return true;
        if (Contains(kNotCalls, tokens[i])) continue;
        if (!std::binary_search(std::begin(kReadingFunctions), std::end(kReadingFunctions), tokens[i])) return true;
    }
    return false;
}

}  // namespace

bool ReadsOnly(std::string_view sql) {
    const std::vector<std::string> tokens = Tokens(sql);
    auto head = std::find_if(tokens.begin(), tokens.end(), [](const std::string& t) { return t != "("; });
    if (head == tokens.end() || (*head != "SELECT" && *head != "WITH")) return false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        if (Contains(kWriting, tokens[i])) return false;
        // NEXT VALUE FOR, PREVIOUS VALUE FOR: a sequence moves.
        if (tokens[i] == "VALUE" && i + 1 < tokens.size() && tokens[i + 1] == "FOR") return false;
    }
    return !CallsUnknown(tokens);
}

}  // namespace db
