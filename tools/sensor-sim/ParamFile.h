// Parameter files (8-byte little-endian records key,value) and the version file
// (4 bytes), read straight from disk for display and comparison.
#ifndef SENSOR_SIM_PARAM_FILE_H
#define SENSOR_SIM_PARAM_FILE_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sensorsim {

struct Record {
    uint32_t key;
    int32_t value;
};

struct ParamFile {
    std::string path;
    bool readable = false;
    std::string bytes;            // the whole file
    std::vector<Record> records;  // the complete records
    size_t trailingBytes = 0;     // bytes after the last complete record
};

ParamFile readParamFile(const std::string& path);
// The version number; nullopt unless the file holds exactly 4 bytes.
std::optional<uint32_t> readVersionFile(const std::string& path, std::string* error = nullptr);

// Value of the first record with the key.
std::optional<int32_t> valueOf(const std::vector<Record>& records, uint32_t key);

struct RecordDiff {
    struct Changed {
        uint32_t key;
        int32_t a;
        int32_t b;
    };
    std::vector<Changed> changed;  // keys in both whose values differ
    std::vector<Record> onlyInA;
    std::vector<Record> onlyInB;
    bool empty() const { return changed.empty() && onlyInA.empty() && onlyInB.empty(); }
};
// Compares by key (first record of each key), in the order of a then b.
RecordDiff diffRecords(const std::vector<Record>& a, const std::vector<Record>& b);

// "KEY_BRIGHTNESS (34) = 50"
std::string describeRecord(const Record& record);

}  // namespace sensorsim

#endif
