/*
 * Reads parameter and version files whole into memory, decodes their little-endian words and
 * compares record lists by key. readParamFile() and readVersionFile() share readAll() and le32();
 * diffRecords() builds on valueOf(), so that both let the first record of a key win.
 */
#include "ParamFile.h"

#include <fstream>
#include <iterator>
#include <set>

#include "KeyNames.h"

namespace sensorsim {

namespace {

// Goes from the highest byte down: the bytes 22 01 00 00 (hex) give 0x122. The caller makes sure
// that four bytes follow offset.
uint32_t le32(const std::string& bytes, size_t offset) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return v;
}

bool readAll(const std::string& path, std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

ParamFile readParamFile(const std::string& path) {
    ParamFile file;
    file.path = path;
    file.readable = readAll(path, file.bytes);
    // A file of 20 bytes gives two records and 4 trailing bytes. One that cannot be opened gives
    // readable = false and no records.
    const size_t complete = file.bytes.size() / 8;
    for (size_t i = 0; i < complete; ++i)
        file.records.push_back({le32(file.bytes, i * 8), static_cast<int32_t>(le32(file.bytes, i * 8 + 4))});
    file.trailingBytes = file.bytes.size() % 8;
    return file;
}

std::optional<uint32_t> readVersionFile(const std::string& path, std::string* error) {
    std::string bytes;
    if (!readAll(path, bytes)) {
        if (error) *error = "cannot read " + path;
        return std::nullopt;
    }
    // Checked before le32(), which reads four bytes without looking at the length.
    if (bytes.size() != 4) {
        if (error)
            *error = path + " holds " + std::to_string(bytes.size()) + " bytes, a version file holds 4";
        return std::nullopt;
    }
    return le32(bytes, 0);
}

std::optional<int32_t> valueOf(const std::vector<Record>& records, uint32_t key) {
    for (const Record& r : records)
        if (r.key == key) return r.value;
    return std::nullopt;
}

RecordDiff diffRecords(const std::vector<Record>& a, const std::vector<Record>& b) {
    // Like the library, only the first record of a key counts.
    auto firsts = [](const std::vector<Record>& records) {
        // The set only tells whether a key was seen; the vector keeps the file's order for the
        // result.
        std::vector<Record> out;
        std::set<uint32_t> seen;
        for (const Record& r : records)
            if (seen.insert(r.key).second) out.push_back(r);
        return out;
    };
    const std::vector<Record> fa = firsts(a), fb = firsts(b);
    RecordDiff diff;
    for (const Record& r : fa) {
        if (auto other = valueOf(fb, r.key)) {
            if (*other != r.value) diff.changed.push_back({r.key, r.value, *other});
        } else {
            diff.onlyInA.push_back(r);
        }
    }
    // Keys in both lists were compared in the loop above, so only those missing from a are left to
    // report.
    for (const Record& r : fb)
        if (!valueOf(fa, r.key)) diff.onlyInB.push_back(r);
    return diff;
}

std::string describeRecord(const Record& record) {
    return keyLabel(record.key) + " = " + std::to_string(record.value);
}

}  // namespace sensorsim
