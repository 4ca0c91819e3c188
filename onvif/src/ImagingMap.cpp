// Settings and options of one channel through the field table, and the application of
// a settings document through the controller's own verdicts.
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include <sensordll/ISensorController.h>
#include <sensordll/OnvifImaging.h>
#include <sensordll/SensorKeyVal.h>
#include <sensordll/SensorVerdict.h>

#include "ImagingTable.h"
#include "AdaptedLimits.h"
#include "Values.h"

namespace sensoronvif {

namespace {

// Translates between the controller's integer key values and the text of ONVIF imaging fields, row
// by row through the field table. Reading takes the controller's limits and current values, drops
// rows this unit cannot serve and converts the rest; the options come from the same limits.
// Applying goes the other way: it works out what a read would report, checks and converts the
// given fields against that, and passes the resulting pairs to the controller in one call. Nothing
// is kept between calls, so limits are asked for afresh each time.
constexpr double kEpsilon = 1e-6;

// The block of a path: everything before the last element.
std::string blockOf(const std::string& p_strPath) {
    const size_t slash = p_strPath.rfind('/');
    return slash == std::string::npos ? std::string() : p_strPath.substr(0, slash);
}

// Whether the setting's limits let the row's conversion work: a range for sliders, options for lists.
bool usable(const FieldRow& p_objRow, const SettingLimits* p_pLimits) {
    // Null limits count as unusable, so a result of TableLimits::find() can be passed in
    // unchecked, and after a true answer the pointer may be dereferenced.
    if (p_pLimits == nullptr) return false;
    switch (p_objRow.conversion) {
        case Conversion::Linear:
            // A range of a single value is refused because toOnvif() divides by nMax - nMin.
            // Seconds are not scaled, so there one value is enough.
            return hasRange(*p_pLimits) && p_pLimits->nMax > p_pLimits->nMin;
        case Conversion::Seconds:
            return hasRange(*p_pLimits);
        case Conversion::Names:
        case Conversion::Ladder:
            return !p_pLimits->vecOptions.empty();
    }
    return false;
}

void onvifRange(const FieldRow& p_objRow, const SettingLimits& p_objLimits, double& p_dMin, double& p_dMax) {
    // Both bounds at 0 mean that the row fixes no ONVIF range; the key's own range is then used
    // and numbers pass through unscaled.
    if (p_objRow.onvifMin != 0 || p_objRow.onvifMax != 0) {
        p_dMin = p_objRow.onvifMin;
        p_dMax = p_objRow.onvifMax;
    } else {
        p_dMin = p_objLimits.nMin;
        p_dMax = p_objLimits.nMax;
    }
}

// The ladder values the adapted style offers, as (option index, ONVIF number).
std::vector<std::pair<int, double>> ladderOf(const FieldRow& p_objRow, const SettingLimits& p_objLimits) {
    std::vector<std::pair<int, double>> out;
    // An option is an index into the row's value table. Indexes outside the table are dropped, so
    // the result can be empty even when vecOptions is not, and callers test for that before
    // front().
    for (int index : p_objLimits.vecOptions)
        if (index >= 0 && static_cast<size_t>(index) < p_objRow.valueCount)
            out.emplace_back(index, p_objRow.values[index].value);
    return out;
}

// The ONVIF text of a key value, or false when ONVIF has no word for it.
bool toOnvif(const FieldRow& p_objRow, const SettingLimits& p_objLimits, int p_nValue, std::string& p_strText) {
    switch (p_objRow.conversion) {
        case Conversion::Linear: {
            double lo, hi;
            onvifRange(p_objRow, p_objLimits, lo, hi);
            // Needs usable() to have been true, or the span could be 0. Example: with keys 0..200
            // shown as 0..100, the key value 50 becomes 0 + 50 * 100 / 200 = 25.
            const double span = p_objLimits.nMax - p_objLimits.nMin;
            p_strText = formatNumber(lo + (p_nValue - p_objLimits.nMin) * (hi - lo) / span);
            return true;
        }
        case Conversion::Seconds:
            p_strText = formatSeconds(p_nValue);
            return true;
        case Conversion::Names:
            for (size_t i = 0; i < p_objRow.valueCount; ++i)
                if (static_cast<int>(p_objRow.values[i].value) == p_nValue) {
                    p_strText = p_objRow.values[i].name;
                    return true;
                }
            // A value without a name makes settingsOf() leave the field out of the report.
            return false;
        case Conversion::Ladder:
            // The key value is itself the index into the table, so it is checked against both ends
            // before use.
            if (p_nValue < 0 || static_cast<size_t>(p_nValue) >= p_objRow.valueCount) return false;
            p_strText = formatNumber(p_objRow.values[p_nValue].value);
            return true;
    }
    return false;
}

// The key value of an ONVIF text inside the options; false with the reason otherwise.
bool fromOnvif(const FieldRow& p_objRow, const SettingLimits& p_objLimits, const std::string& p_strText,
               int& p_nValue, std::string& p_strReason) {
    double number = 0;
    switch (p_objRow.conversion) {
        case Conversion::Names:
            for (size_t i = 0; i < p_objRow.valueCount; ++i)
                if (p_strText == p_objRow.values[i].name) {
                    p_nValue = static_cast<int>(p_objRow.values[i].value);
                    // A name can be in the table and still not be offered, as the limits depend on
                    // the unit. The two cases get different reasons.
                    if (allows(p_objLimits, p_nValue)) return true;
                    p_strReason = p_strText + " is not offered by this unit";
                    return false;
                }
            p_strReason = "'" + p_strText + "' is not one of its values";
            return false;
        case Conversion::Linear: {
            if (!parseNumber(p_strText, number)) break;
            double lo, hi;
            onvifRange(p_objRow, p_objLimits, lo, hi);
            // The tolerance accepts a number that lost a little in its trip through text; the
            // clamp below brings the result back inside the key range.
            if (number < lo - kEpsilon || number > hi + kEpsilon) {
                p_strReason = p_strText + " is outside " + formatNumber(lo) + ".." + formatNumber(hi);
                return false;
            }
            // The inverse of toOnvif(). With keys 0..200 shown as 0..100, "25" gives 50, and
            // "25.3" gives 50.6, which rounds to 51.
            const double value =
                p_objLimits.nMin + (number - lo) * (p_objLimits.nMax - p_objLimits.nMin) / (hi - lo);
            p_nValue =
                std::min(p_objLimits.nMax, std::max(p_objLimits.nMin, static_cast<int>(std::lround(value))));
            return true;
        }
        case Conversion::Seconds: {
            if (!parseDuration(p_strText, number)) break;
            const long seconds = std::lround(number);
            // Fractions are refused, not rounded: 1.5 s rounds to 2 and differs from it by 0.5,
            // whereas 2 s passes if it lies within the limits.
            if (std::fabs(number - seconds) > kEpsilon || seconds < p_objLimits.nMin ||
                seconds > p_objLimits.nMax) {
                p_strReason = p_strText + " is outside " + formatSeconds(p_objLimits.nMin) + ".." +
                              formatSeconds(p_objLimits.nMax) + " in whole seconds";
                return false;
            }
            p_nValue = static_cast<int>(seconds);
            return true;
        }
        case Conversion::Ladder: {
            if (!parseNumber(p_strText, number)) break;
            const auto ladder = ladderOf(p_objRow, p_objLimits);
            if (ladder.empty()) break;
            double lo = ladder.front().second, hi = lo;
            // The options need not be sorted by value, so both ends are searched for.
            for (const auto& step : ladder) {
                lo = std::min(lo, step.second);
                hi = std::max(hi, step.second);
            }
            // The tolerance has a relative part for large steps and an absolute one for steps near
            // 0: at a highest step of 10000 it is about 0.01.
            if (number < lo * (1 - kEpsilon) - kEpsilon || number > hi * (1 + kEpsilon) + kEpsilon) {
                p_strReason = p_strText + " is outside " + formatNumber(lo) + ".." + formatNumber(hi);
                return false;
            }
            // Between two steps the nearer one is taken, as the sensor's own correction does.
            const auto nearest =
                std::min_element(ladder.begin(), ladder.end(), [number](const auto& a, const auto& b) {
                    return std::fabs(a.second - number) < std::fabs(b.second - number);
                });
            p_nValue = nearest->first;
            return true;
        }
    }
    // Reached through the breaks above: the text could not be parsed, or the ladder had no step.
    p_strReason = "'" + p_strText + "' is not a valid value";
    return false;
}

// Rows of a block whose required row is not in the list are dropped, with the block.
template <typename T>
std::vector<T> withoutIncompleteBlocks(std::vector<std::pair<const FieldRow*, T>> p_vecRows) {
    std::set<std::string> dead;
    for (size_t i = 0; i < kFieldRowCount; ++i) {
        const FieldRow& row = kFieldRows[i];
        if (!row.required) continue;
        // Rows are recognised by address, so the list has to hold pointers into kFieldRows and not
        // copies of rows.
        const bool present = std::any_of(p_vecRows.begin(), p_vecRows.end(),
                                         [&row](const auto& entry) { return entry.first == &row; });
        if (!present) dead.insert(blockOf(row.path));
    }
    std::vector<T> out;
    // Blocks are compared as whole strings: if the required row of "A" is absent, "A/x" is dropped
    // but "A/B/x", whose block is "A/B", is kept. The order of the remaining rows does not change.
    for (auto& entry : p_vecRows)
        if (dead.count(blockOf(entry.first->path)) == 0) out.push_back(std::move(entry.second));
    return out;
}

const FieldRow* rowByPath(const std::string& p_strPath) {
    for (size_t i = 0; i < kFieldRowCount; ++i)
        if (p_strPath == kFieldRows[i].path) return &kFieldRows[i];
    return nullptr;
}

// The variant value of a "[BoundaryType=X]" path, or empty.
std::string variantOf(const std::string& p_strPath) {
    // Takes the text between the '=' and the next ']': a path with "[BoundaryType=ToOn]" gives
    // "ToOn". A missing closing bracket counts as no variant.
    const std::string marker = std::string("[") + kBoundaryType + "=";
    const size_t at = p_strPath.find(marker);
    if (at == std::string::npos) return std::string();
    const size_t end = p_strPath.find(']', at);
    return end == std::string::npos ? std::string()
                                    : p_strPath.substr(at + marker.size(), end - at - marker.size());
}

// The path must already carry a variant. Otherwise find() returns npos and replace() throws
// std::out_of_range.
std::string withVariant(const std::string& p_strPath, const std::string& p_strVariant) {
    const std::string from = std::string("[") + kBoundaryType + "=" + variantOf(p_strPath) + "]";
    const std::string to = std::string("[") + kBoundaryType + "=" + p_strVariant + "]";
    std::string out = p_strPath;
    out.replace(out.find(from), from.size(), to);
    return out;
}

// "(34,70) out-of-range 0..100" for each pair the controller refuses.
std::string refusedLines(const std::vector<PairVerdict>& p_vecVerdicts) {
    // An empty result means that no pair was refused, and applyImagingSettings() relies on that.
    std::string out;
    for (const PairVerdict& verdict : p_vecVerdicts)
        if (verdict.refused()) out += (out.empty() ? "" : "; ") + sensorVerdictLine(verdict);
    return out;
}

// Covers fields that are known but have no row in the table. Null tells the caller that the name
// is not a known field at all.
const char* unmappedUnset(const std::string& p_strPath) {
    for (size_t i = 0; i < kUnmappedFieldCount; ++i)
        if (p_strPath == kUnmappedFields[i].path) return kUnmappedFields[i].unset;
    return nullptr;
}

// Whether a field's text is the unset value: the same number, no time, the same name.
bool isUnset(const std::string& p_strText, const char* p_szUnset) {
    double number = 0;
    // Numbers and durations are compared by value, so another spelling of zero such as "0.0"
    // counts as unset too. Names have to match exactly.
    if (std::string(p_szUnset) == "0") return parseNumber(p_strText, number) && number == 0;
    if (std::string(p_szUnset) == "PT0S") return parseDuration(p_strText, number) && number == 0;
    return p_strText == p_szUnset;
}

}  // namespace

namespace {

// The limits of the table's keys that a client may change, as the controller adapted them.
class TableLimits {
public:
    explicit TableLimits(ISensorController& p_objController) {
        for (size_t i = 0; i < kFieldRowCount; ++i) {
            const u32 key = kFieldRows[i].key;
            SettingLimits limits;
            // Several rows can share a key, and its limits are stored once. A key for which
            // hostSettingLimits() fails is not stored, so find() gives null and its rows are
            // unusable.
            if (m_mapKeys.count(key) == 0 && hostSettingLimits(p_objController, key, limits))
                m_mapKeys.emplace(key, std::move(limits));
        }
    }
    // The pointer refers into the map, which is not changed after construction, so it holds as
    // long as this object lives.
    const SettingLimits* find(u32 p_nKey) const {
        const auto it = m_mapKeys.find(p_nKey);
        return it == m_mapKeys.end() ? nullptr : &it->second;
    }

private:
    std::map<u32, SettingLimits> m_mapKeys;
};

// The current scheme's values, key to value.
std::map<u32, int> currentValues(ISensorController& p_objController) {
    std::string text;
    p_objController.getAllParameters(text);
    // Each "(key,value)" pair opens with one bracket, so the count bounds the number of records:
    // "(34,70)(35,1)" gives 2. The extra record keeps the array from being empty when the text has
    // no pair.
    const size_t groups = static_cast<size_t>(std::count(text.begin(), text.end(), '('));
    std::vector<KeyVal> records(groups + 1);
    u32 count = 0;
    keyval_str2st(text, records.data(), static_cast<u32>(records.size()), count);
    std::map<u32, int> out;
    // emplace() keeps the first value if a key occurs twice.
    for (u32 i = 0; i < count; ++i) out.emplace(records[i].key, records[i].value);
    return out;
}

std::vector<FieldValue> settingsOf(const TableLimits& limits, const std::map<u32, int>& values) {
    std::vector<std::pair<const FieldRow*, FieldValue>> rows;
    for (size_t i = 0; i < kFieldRowCount; ++i) {
        const FieldRow& row = kFieldRows[i];
        const SettingLimits* keyLimits = limits.find(row.key);
        const auto value = values.find(row.key);
        std::string text;
        // The order of the tests matters: usable() vouches for keyLimits and the comparison with
        // end() for value before either is dereferenced.
        if (usable(row, keyLimits) && value != values.end() && toOnvif(row, *keyLimits, value->second, text))
            rows.emplace_back(&row, FieldValue{row.path, text});
    }
    return withoutIncompleteBlocks(std::move(rows));
}

}  // namespace

std::vector<FieldValue> readImagingSettings(ISensorController& p_objController) {
    return settingsOf(TableLimits(p_objController), currentValues(p_objController));
}

std::vector<FieldOption> readImagingOptions(ISensorController& p_objController) {
    const TableLimits limits(p_objController);
    std::vector<std::pair<const FieldRow*, FieldOption>> rows;
    std::vector<std::string> variants;
    for (size_t i = 0; i < kFieldRowCount; ++i) {
        const FieldRow& row = kFieldRows[i];
        const SettingLimits* keyLimits = limits.find(row.key);
        if (!usable(row, keyLimits)) continue;
        FieldOption option;
        option.path = row.options;
        option.kind = row.optionKind;
        switch (row.conversion) {
            case Conversion::Names:
                for (size_t v = 0; v < row.valueCount; ++v)
                    if (allows(*keyLimits, static_cast<int>(row.values[v].value)))
                        option.items.push_back(row.values[v].name);
                // This continue belongs to the loop over the rows, not to the switch: a field with
                // no value on offer is left out, and its variant is not counted either.
                if (option.items.empty()) continue;
                break;
            case Conversion::Linear:
                onvifRange(row, *keyLimits, option.min, option.max);
                break;
            case Conversion::Seconds:
                option.min = keyLimits->nMin;
                option.max = keyLimits->nMax;
                break;
            case Conversion::Ladder: {
                const auto ladder = ladderOf(row, *keyLimits);
                if (ladder.empty()) continue;
                // Just the lowest and highest step are reported. A client may send a number
                // between two steps, and fromOnvif() then picks the nearer one.
                option.min = option.max = ladder.front().second;
                for (const auto& step : ladder) {
                    option.min = std::min(option.min, step.second);
                    option.max = std::max(option.max, step.second);
                }
                break;
            }
        }
        const std::string variant = variantOf(row.path);
        if (!variant.empty() && std::find(variants.begin(), variants.end(), variant) == variants.end())
            variants.push_back(variant);
        // Entries of one list share their options.
        const bool seen = std::any_of(rows.begin(), rows.end(), [&option](const auto& entry) {
            return entry.second.path == option.path;
        });
        // The first usable row with a given options path supplies the entry, and later ones with
        // that path are dropped.
        if (!seen) rows.emplace_back(&row, option);
    }
    std::vector<FieldOption> out = withoutIncompleteBlocks(std::move(rows));
    if (!variants.empty()) {
        // Common sets both boundaries, so it is offered when both are.
        if (variants.size() > 1) variants.insert(variants.begin(), "Common");
        FieldOption types;
        types.path = std::string(kBoundaryBlock) + "/" + kBoundaryType;
        types.kind = FieldOption::List;
        types.items = variants;
        // rfind() with position 0 tests for a prefix. The type list is placed before the first
        // option of its block, or at the end if no such option is left.
        const auto first = std::find_if(out.begin(), out.end(), [](const FieldOption& o) {
            return o.path.rfind(kBoundaryBlock, 0) == 0;
        });
        out.insert(first, types);
    }
    return out;
}

// Works in stages: expand Common, check and convert each field, then set all pairs, then store. An
// invalid field returns before the controller has been asked to change anything, so a document
// with one bad field alters no setting.
ApplyResult applyImagingSettings(ISensorController& p_objController,
                                 const std::vector<FieldValue>& p_vecFields, bool p_bPersist) {
    ApplyResult result;
    if (p_vecFields.empty()) return result;
    const TableLimits limits(p_objController);
    // What a client would have read just now. The loop below needs it to tell a field that was
    // never reported from one the client changed.
    const std::vector<FieldValue> reported = settingsOf(limits, currentValues(p_objController));
    std::vector<FieldValue> fields;
    for (const FieldValue& field : p_vecFields) {
        // Common has no row of its own here and becomes two fields with the same text, which then
        // go through the same checks as fields sent singly.
        if (variantOf(field.path) == "Common") {
            fields.push_back({withVariant(field.path, "ToOn"), field.text});
            fields.push_back({withVariant(field.path, "ToOff"), field.text});
        } else {
            fields.push_back(field);
        }
    }
    std::vector<KeyVal> records;
    std::map<u32, std::string> fieldOfKey;
    for (const FieldValue& field : fields) {
        const FieldRow* row = rowByPath(field.path);
        const SettingLimits* keyLimits = row != nullptr ? limits.find(row->key) : nullptr;
        const bool offered = row != nullptr && usable(*row, keyLimits);
        // Null here means that the path is neither in the table nor among the known fields without
        // a row, so it is rejected even if its text looks unset.
        const char* unset = row != nullptr ? unsetValueOf(*row) : unmappedUnset(field.path);
        if (unset == nullptr) {
            result.status = ApplyResult::Invalid;
            result.reason = field.path + " is not a field of ImagingSettings20";
            return result;
        }
        // A field GetImagingSettings did not report was never read by the client: with
        // the value a client holds for such a field it is written back, not asked for.
        const bool read = std::any_of(reported.begin(), reported.end(),
                                      [&field](const FieldValue& r) { return r.path == field.path; });
        // A reported field never takes this way out: if the client sends 0 for it, 0 is what it
        // asks for.
        if (!read && isUnset(field.text, unset)) {
            if (std::find(result.ignored.begin(), result.ignored.end(), field.path) == result.ignored.end())
                result.ignored.push_back(field.path);
            continue;
        }
        // A reported field is offered by construction, so this concerns a field that was not
        // reported and came with a real value. One that is offered but was not reported passes on
        // and can be set.
        if (!offered) {
            result.status = ApplyResult::Invalid;
            result.reason = field.path + " is not a setting of this unit (only '" + std::string(unset) +
                            "', the value of a field never read, is accepted as no change)";
            return result;
        }
        int value = 0;
        std::string why;
        if (!fromOnvif(*row, *keyLimits, field.text, value, why)) {
            result.status = ApplyResult::Invalid;
            result.reason = field.path + ": " + why;
            return result;
        }
        const auto same = std::find_if(records.begin(), records.end(),
                                       [row](const KeyVal& r) { return r.key == row->key; });
        if (same != records.end()) {
            // Compared after conversion, so two spellings of one value agree. A repeated key with
            // the same value is kept once; with different values the whole document is refused,
            // since neither can be preferred.
            if (same->value != value) {
                result.status = ApplyResult::Invalid;
                result.reason = field.path + " contradicts " + fieldOfKey[row->key];
                return result;
            }
            continue;
        }
        records.push_back(KeyVal{row->key, value});
        fieldOfKey[row->key] = field.path;
    }
    // If all fields were ignored, the controller is not called and nothing is flushed, even with
    // p_bPersist set.
    if (records.empty()) return result;
    for (const KeyVal& record : records)
        result.pairs += "(" + std::to_string(record.key) + "," + std::to_string(record.value) + ")";
    // Checked and set in one call, so no scheme switch lands between the check and the set.
    std::vector<PairVerdict> verdicts;
    const int applied =
        p_objController.checkAndSetParameters(records.data(), static_cast<u32>(records.size()), verdicts);
    // Refusals are looked at before the return value, as they name the pairs and the reasons.
    const std::string refused = refusedLines(verdicts);
    if (!refused.empty()) {
        result.status = ApplyResult::Invalid;
        result.reason = "refused by the controller: " + refused;
        return result;
    }
    if (applied != 0) {
        result.status = ApplyResult::Failed;
        // A nonzero result is read as the negated key that failed: -34 looks up key 34 and names
        // the field it came from, or the bare key if none is recorded.
        const auto key = fieldOfKey.find(static_cast<u32>(-applied));
        result.reason = "the controller failed to apply " +
                        (key != fieldOfKey.end() ? key->second : "key " + std::to_string(-applied));
        return result;
    }
    if (p_bPersist) {
        // Runs after the values have been applied. If it fails they stay in effect, which is why
        // NotStored is a status apart from Failed.
        const int stored = p_objController.flush();
        if (stored != 0) {
            result.status = ApplyResult::NotStored;
            result.reason = "applied, but not stored (flush " + std::to_string(stored) + ")";
        }
    }
    return result;
}

// Describes the table itself without a controller, so it also lists rows that a given unit does
// not offer.
std::vector<FieldRowInfo> imagingFieldTable() {
    std::vector<FieldRowInfo> out;
    for (size_t i = 0; i < kFieldRowCount; ++i) {
        const FieldRow& row = kFieldRows[i];
        std::string mapping;
        switch (row.conversion) {
            case Conversion::Linear:
                mapping =
                    row.onvifMin != 0 || row.onvifMax != 0
                        ? "key range onto " + formatNumber(row.onvifMin) + ".." + formatNumber(row.onvifMax)
                        : "key range as it is";
                break;
            case Conversion::Seconds:
                mapping = "seconds as PTnS";
                break;
            case Conversion::Names:
                for (size_t v = 0; v < row.valueCount; ++v)
                    mapping += (v ? " " : "") + std::string(row.values[v].name) + "=" +
                               std::to_string(static_cast<int>(row.values[v].value));
                break;
            case Conversion::Ladder:
                // The number before '=' is the index that the key holds: the values 1.5 and 3 give
                // "0=1.5 1=3".
                for (size_t v = 0; v < row.valueCount; ++v)
                    mapping += (v ? " " : "") + std::to_string(v) + "=" + formatNumber(row.values[v].value);
                break;
        }
        out.push_back({row.path, row.options, row.key, mapping});
    }
    return out;
}

}  // namespace sensoronvif
