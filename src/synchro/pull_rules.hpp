#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The rules of the master-data pulls. Texts of the outside service that go
// into numeric columns are converted here, so that what is written never
// depends on how the server's SQL mode casts a text.
namespace synchro {

// The exchange with the outside service runs only while HOXEL is exactly "1".
bool ExchangeOn(std::string_view hoxel);

// The farm id of a pull request: a whole number; nothing for a blank text or any other.
std::optional<int64_t> FarmId(std::string_view text);

// A decimal number ("12.5", "-3", "1e2", blanks around it ignored); 0 for the
// empty text and for any text that is no finite number.
double NumberOrZero(std::string_view text);
// The same for INT columns: rounded to the nearest whole number, 0 when it
// does not fit in 32 bits.
int32_t WholeOrZero(std::string_view text);

// The pen's feeding share: the sent ratio with every "%" removed ("85%" is 85).
double PenRatio(std::string_view ccountRatio);
// The cows a pen's weights are computed for: ratio × cows / 100.
double CountRatio(double ratio, int64_t cowCount);

// A feed's sent price and dry matter: nothing where the stored value is kept
// (an empty price; an empty or "~" dry matter), else the number.
std::optional<double> SentPrice(std::string_view price);
std::optional<double> SentDry(std::string_view dryMatter);

// An item is unchanged, and skipped, when the stored map (name to backup2,
// NULL as "-1") has its name with exactly its modifiedAt.
bool Unchanged(const std::map<std::string, std::string>& stored, const std::string& name,
               const std::string& modifiedAt);

// A line of a formula as it was before the pull, as text (NULL as "").
struct StoredLine {
    std::string fname;
    std::string autosecond;
};
// The automatic-second value of a pulled line: the last stored line of the
// same feed with a non-empty value keeps it; otherwise the sent value.
std::string ChosenAutosecond(std::string_view sent, std::span<const StoredLine> stored, std::string_view fname);

}  // namespace synchro
