// Whole-file helpers, parameter files, the version file and the detail-field readers.
// File names are device paths; they are placed under the device root here.
#include "SensorFile.h"

#include <dirent.h>
#include <errno.h>
#include <stddef.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <vector>

#include <sensordll/DevicePath.h>
#include <sensordll/SensorLog.h>
#include <sensordll/platform/KvFile.h>

#include "Mutex.h"
#include "SensorInternal.h"

// Parameter files hold the records as they lie in memory; the file format is little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "parameter files are little-endian");

namespace sensorinternal {

static bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

namespace {

// One decimal number: leading blanks, an optional sign, digits. low is the magnitude
// modulo 2^32; capped is the magnitude, held at kCap once it passes it (no overflow).
struct DecimalScan {
    bool negative;
    uint32_t low;
    uint64_t capped;
    const char* next;
};
constexpr uint64_t kCap = uint64_t(1) << 40;

bool scanDecimal(const char* cur, const char* end, DecimalScan* scan) {
    while (cur < end && isBlank(*cur)) ++cur;
    scan->negative = false;
    if (cur < end && (*cur == '+' || *cur == '-')) scan->negative = *cur++ == '-';
    if (cur >= end || *cur < '0' || *cur > '9') return false;
    scan->low = 0;
    scan->capped = 0;
    for (; cur < end && *cur >= '0' && *cur <= '9'; ++cur) {
        const uint32_t digit = static_cast<uint32_t>(*cur - '0');
        scan->low = scan->low * 10u + digit;
        if (scan->capped < kCap) scan->capped = scan->capped * 10u + digit;
    }
    scan->next = cur;
    return true;
}

}  // namespace

bool parseDecimal(const char** p, const char* end, int32_t* value) {
    DecimalScan scan;
    if (!scanDecimal(*p, end, &scan)) return false;
    // Modulo 2^32 (no overflow to go undefined), then the sign.
    *value = static_cast<int32_t>(scan.negative ? 0u - scan.low : scan.low);
    *p = scan.next;
    return true;
}

bool parseDecimalInRange(const char** p, const char* end, int64_t min, int64_t max, int64_t* value) {
    DecimalScan scan;
    if (!scanDecimal(*p, end, &scan) || scan.capped >= kCap) return false;
    const int64_t number =
        scan.negative ? -static_cast<int64_t>(scan.capped) : static_cast<int64_t>(scan.capped);
    if (number < min || number > max) return false;
    *value = number;
    *p = scan.next;
    return true;
}

int32_t decimalValue(const char* begin, const char* end) {
    int32_t value = 0;
    if (begin != nullptr) parseDecimal(&begin, end, &value);
    return value;
}

int32_t decimalValue(const char* text) {
    return text == nullptr ? 0 : decimalValue(text, text + strlen(text));
}

bool decimalAttribute(const tinyxml2::XMLElement* element, const char* name, int32_t* value) {
    const char* text = element->Attribute(name);
    if (text == nullptr) return false;
    *value = decimalValue(text);
    return true;
}

}  // namespace sensorinternal

namespace {

// Room the callers give a detail value (10-byte buffer with its terminator).
const size_t kDetailValueMax = 9;

// Temporaries in flight in this process. The start-up sweep removes only the others: two
// controllers share the configuration directory.
sensorctl::Mutex g_tempMutex;
std::set<std::string> g_tempsInFlight GUARDED_BY(g_tempMutex);

const char kTempInfix[] = ".tmp.";

// The check of a commit step that failed, spelled as the write's report names it
// (nullptr: the target was replaced), and that step's errno.
struct CommitResult {
    const char* failedCheck;
    int err;
};

// Writes a file through a temporary file beside it that replaces the target only once it
// is complete and on the device, so an interrupted or short write leaves the previous file
// whole. The temporary is created exclusively and written through that same descriptor:
// no name on the write path is opened twice, so a link planted there is never followed.
// The final rename replaces a link at the target rather than writing through it.
class StagedFile {
public:
    explicit StagedFile(const char* deviceName) : m_strTarget(devicePath(deviceName)) {}
    ~StagedFile() { discard(); }
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    bool open() {
        static std::atomic<unsigned> s_nSeq(0);
        for (int attempt = 0; attempt < 16; ++attempt) {
            std::string strTemp =
                m_strTarget + kTempInfix + std::to_string(::getpid()) + "." + std::to_string(s_nSeq++);
            sensorctl::MutexLock lock(g_tempMutex);
            if (m_file.open(strTemp.c_str(), KvFile::modeWrite | KvFile::modeExclusive)) {
                g_tempsInFlight.insert(strTemp);
                m_strTemp = std::move(strTemp);
                return true;
            }
            if (errno != EEXIST) break;
        }
        return false;
    }

    // Byte count written; -1 when not open.
    int write(const void* data, INT64 len) {
        if (len < 0) len = 0;  // a negative length must not become a huge count
        return m_file.write(data, static_cast<u32>(len));
    }

    // Makes the written bytes the target's content: on the device first, then renamed
    // into place, then the directory synced, so a crash leaves the old or the new content.
    // On failure the target is untouched unless only the directory could not be synced.
    CommitResult commit() {
        const bool synced = m_file.sync();
        const int syncErr = errno;
        m_file.close();
        if (!synced) {
            discard();
            return {"0 == fsync(file.getFileHandle())", syncErr};
        }
        const bool renamed = KvFile::rename(m_strTemp.c_str(), m_strTarget.c_str());
        const int renameErr = errno;
        if (!renamed) {
            discard();
            return {"0 == rename(szTmpName, file_name)", renameErr};
        }
        forget();
        // Without this the rename may be lost in a power cut although the call succeeded.
        const std::string strDir = m_strTarget.substr(0, m_strTarget.find_last_of('/') + 1);
        if (!KvFile::syncDirectory(strDir.c_str())) return {"0 == fsync(dir)", errno};
        return {nullptr, 0};
    }

private:
    void forget() {
        sensorctl::MutexLock lock(g_tempMutex);
        g_tempsInFlight.erase(m_strTemp);
        m_strTemp.clear();
    }

    void discard() {
        m_file.close();
        if (m_strTemp.empty()) return;
        KvFile::remove(m_strTemp.c_str());
        forget();
    }

    std::string m_strTarget;
    std::string m_strTemp;
    KvFile m_file;
};

// One staged write, without statements: the public function the host called reports
// each step under its own name.
struct StagedWrite {
    bool opened;
    int nSize;  // the count written, -1 when nothing could be
    // Looked at only after a whole write: nothing is committed otherwise.
    CommitResult commit;
};

StagedWrite writeStaged(const char* file_name, const void* data, INT64 len) {
    StagedFile file(file_name);
    StagedWrite stWrite = {file.open(), -1, {nullptr, 0}};
    stWrite.nSize = file.write(data, len);
    if (stWrite.opened && static_cast<INT64>(stWrite.nSize) == len) stWrite.commit = file.commit();
    return stWrite;
}

bool allDigits(const std::string& text, size_t begin, size_t end) {
    if (begin >= end) return false;
    for (size_t i = begin; i < end; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

std::string baseName(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// Names the library writes: parameter files (both channels), the version and merge files.
bool isOwnFileName(const std::string& name) {
    static const std::string kVersion = baseName(SNS_VERSION_FILE);
    static const std::string kMerge = baseName(SNS_MERGE_STYLE_FILE);
    const bool paramFile = name.compare(0, 6, "sensor") == 0 && name.size() > 10 &&
                           name.compare(name.size() - 4, 4, ".cfg") == 0;
    return paramFile || name == kVersion || name == kMerge;
}

// "<own file name>.tmp.<pid>.<sequence>", as StagedFile names its temporaries.
bool isOwnTemporary(const std::string& name) {
    const size_t infix = name.rfind(kTempInfix);
    if (infix == std::string::npos) return false;
    const size_t pid = infix + sizeof(kTempInfix) - 1;
    const size_t dot = name.find('.', pid);
    if (dot == std::string::npos) return false;
    return allDigits(name, pid, dot) && allDigits(name, dot + 1, name.size()) &&
           isOwnFileName(name.substr(0, infix));
}

// Locates the value of a detail field: the text between the first "=" after the first
// occurrence of the name and the first ")" after that "=", cut to kDetailValueMax.
bool findDetailField(const char* szDetail, const char* szField, const char** begin, size_t* len) {
    if (szDetail == nullptr || szField == nullptr) return false;
    const char* name = strstr(szDetail, szField);
    if (name == nullptr) return false;
    const char* equals = strchr(name, '=');
    if (equals == nullptr) return false;
    const char* close = strchr(equals, ')');
    if (close == nullptr) return false;
    *begin = equals + 1;
    *len = static_cast<size_t>(close - *begin);
    if (*len > kDetailValueMax) *len = kDetailValueMax;
    return true;
}

}  // namespace

namespace {

void removeStaleTemporariesIn(const std::string& strDir) REQUIRES(g_tempMutex) {
    DIR* dir = opendir(strDir.c_str());
    if (dir == nullptr) return;
    std::vector<std::string> stale;
    while (const dirent* entry = readdir(dir)) {
        const std::string path = strDir + "/" + entry->d_name;
        if (isOwnTemporary(entry->d_name) && g_tempsInFlight.count(path) == 0) stale.push_back(path);
    }
    closedir(dir);
    for (const std::string& path : stale) {
        SNS_DBG(0, "remove stale temporary %s\n", path.c_str());
        KvFile::remove(path.c_str());
    }
}

}  // namespace

void sensorinternal::removeStaleTemporaries() {
    sensorctl::MutexLock lock(g_tempMutex);
    // The directories of every file the library writes.
    for (const char* file_name : {SNS_VERSION_FILE, SNS_MERGE_STYLE_FILE}) {
        const std::string strPath = devicePath(file_name);
        removeStaleTemporariesIn(strPath.substr(0, strPath.find_last_of('/')));
    }
}

namespace {

// loadFromFile on a file opened already; count < 0 has no room to read into.
int loadOpened(KvFile& file, bool opened, char* data, INT64 count) {
    if (!opened || count < 0) return -1;
    const int nRead = file.read(data, static_cast<u32>(count));
    if (static_cast<INT64>(nRead) != count) return -1;
    file.close();
    return nRead;
}

}  // namespace

sensorinternal::WholeText sensorinternal::readWholeText(const char* file_name) {
    WholeText stText = {false, nullptr, -1};
    KvFile file;
    stText.opened = file.open(devicePath(file_name).c_str());
    const INT64 len = file.getLength();
    stText.text = static_cast<char*>(calloc(len > 0 ? static_cast<size_t>(len) + 1 : 1, 1));
    if (stText.text == nullptr) {
        stText.text = static_cast<char*>(calloc(1, 1));
        return stText;
    }
    stText.nRead = loadOpened(file, stText.opened, stText.text, len);
    return stText;
}

char* sensorinternal::loadWholeText(const char* file_name, int* p_pnRead) {
    const WholeText stText = readWholeText(file_name);
    // getFileLen reports a file that cannot be opened, under its own name; asking it again
    // costs only a failed open.
    if (!stText.opened) getFileLen(file_name);
    SNS_DBG(0, "open file:%s\n", file_name);
    *p_pnRead = stText.nRead;
    return stText.text;
}

INT64 getFileLen(const char* file_name) {
    KvFile file;
    SNS_ASSERT(file.open(devicePath(file_name).c_str()), "file.open(file_name)", "file_name(%s)", file_name);
    return file.getLength();
}

int loadFromFile(const char* file_name, char* data, INT64 count) {
    SNS_DBG(0, "open file:%s\n", file_name);
    KvFile file;
    const bool opened = file.open(devicePath(file_name).c_str());
    return loadOpened(file, opened, data, count);
}

int saveToFile(char* file_name, char* data, INT64 file_len) {
    const StagedWrite stWrite = writeStaged(file_name, data, file_len);
    SNS_ASSERT(stWrite.opened, "file.open(file_name, KvFile::modeWrite | KvFile::modeTruncate)",
               "file_name(%s)\n", file_name);
    if (!SNS_ASSERT(file_len == static_cast<INT64>(stWrite.nSize),
                    "file_len == (nSize=file.write(data, file_len))", "file_len(%d)\n",
                    static_cast<int>(file_len))) {
        // The partial temporary is dropped; the target keeps its content.
        return stWrite.nSize < 0 ? stWrite.nSize : -1;
    }
    return SNS_ASSERT(nullptr == stWrite.commit.failedCheck, stWrite.commit.failedCheck,
                      "file_name(%s) errno(%d)\n", file_name, stWrite.commit.err)
               ? stWrite.nSize
               : -1;
}

// Parameter files are KeyVal arrays as they lie in memory: the same bytes on the camera
// and on a PC only while both are little-endian.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "parameter files are little-endian records");
static_assert(offsetof(KeyVal, key) == 0 && offsetof(KeyVal, value) == 4, "record layout: key, then value");

namespace {

// What a read of a parameter file found, without statements: keyValFromFile reports it.
struct StoredRead {
    bool opened;
    int nRead;   // -1 when nothing was read
    int result;  // SNS_SUCCESS, SNS_ERR_NO_FILE, SNS_ERR_NOT_READ or SNS_ERR_FILE_SIZE
};

// Reads exactly count bytes of a parameter file, which is never taken through a link.
StoredRead readStoredFile(const char* file_name, void* data, u32 count) {
    const std::string strPath = devicePath(file_name);
    KvFile file;
    StoredRead stRead = {file.open(strPath.c_str(), KvFile::modeRead | KvFile::modeNoFollow), -1,
                         SNS_SUCCESS};
    if (!stRead.opened) {
        struct stat st;
        stRead.result = lstat(strPath.c_str(), &st) == 0 ? SNS_ERR_NOT_READ : SNS_ERR_NO_FILE;
        return stRead;
    }
    stRead.nRead = file.read(data, count);
    if (stRead.nRead < 0)
        stRead.result = SNS_ERR_NOT_READ;
    else if (static_cast<u32>(stRead.nRead) != count)
        stRead.result = SNS_ERR_FILE_SIZE;
    return stRead;
}

}  // namespace

int keyValFromFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValNum) {
    const u32 nBytes = static_cast<u32>(sizeof(KeyVal)) * p_nKeyValNum;
    const StoredRead stRead = readStoredFile(file_name, p_pKeyVal, nBytes);
    SNS_ASSERT(stRead.opened, "file.open(file_name)", "file_name(%s)\n", file_name);
    SNS_ASSERT(static_cast<INT64>(stRead.nRead) == static_cast<INT64>(nBytes),
               "nSize == sizeof(KeyVal)*p_nKeyValNum",
               "file_name(%s) nSize(%d) sizeof(KeyVal) = %d, p_nKeyValNum(%d)\n", file_name, stRead.nRead,
               static_cast<int>(sizeof(KeyVal)), static_cast<int>(p_nKeyValNum));
    return stRead.result;
}

int keyValToFile(char* file_name, KeyVal* p_pKeyVal, u32 p_nKeyValSum) {
    const INT64 nBytes = static_cast<INT64>(sizeof(KeyVal)) * p_nKeyValSum;
    const StagedWrite stWrite = writeStaged(file_name, p_pKeyVal, nBytes);
    SNS_ASSERT(stWrite.opened, "file.open(file_name, KvFile::modeWrite | KvFile::modeTruncate)",
               "file_name(%s)\n", file_name);
    if (!SNS_ASSERT(static_cast<INT64>(stWrite.nSize) == nBytes, "nSize == sizeof(KeyVal)*p_nKeyValSum",
                    "nSize(%d) sizeof(KeyVal) = %d, p_nKeyValNum(%d)\n", stWrite.nSize,
                    static_cast<int>(sizeof(KeyVal)), static_cast<int>(p_nKeyValSum))) {
        return SNS_ERR_NOT_STORED;
    }
    return SNS_ASSERT(nullptr == stWrite.commit.failedCheck, stWrite.commit.failedCheck,
                      "file_name(%s) errno(%d)\n", file_name, stWrite.commit.err)
               ? SNS_SUCCESS
               : SNS_ERR_NOT_STORED;
}

int sensorinternal::readVersionFile(u32* p_pnVersion, bool* p_pbExact) {
    if (p_pbExact != nullptr) *p_pbExact = false;
    if (p_pnVersion == nullptr) return -1;
    SNS_DBG(0, "open file:%s\n", SNS_VERSION_FILE);
    KvFile file;
    // Never through a link, wherever it points.
    const bool opened =
        file.open(devicePath(SNS_VERSION_FILE).c_str(), KvFile::modeRead | KvFile::modeNoFollow);
    const INT64 nLen = opened ? file.getLength() : -1;
    unsigned char bytes[4] = {0, 0, 0, 0};
    if (loadOpened(file, opened, reinterpret_cast<char*>(bytes), sizeof(bytes)) <= 0) return -1;
    // Only a whole version reaches the caller.
    *p_pnVersion = static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 |
                   static_cast<u32>(bytes[2]) << 16 | static_cast<u32>(bytes[3]) << 24;
    if (p_pbExact != nullptr) *p_pbExact = nLen == static_cast<INT64>(sizeof(bytes));
    return 0;
}

int getVersion(u32* p_pnVersion) { return sensorinternal::readVersionFile(p_pnVersion, nullptr); }

int setVersion(u32 p_nVersion) {
    unsigned char bytes[4] = {
        static_cast<unsigned char>(p_nVersion), static_cast<unsigned char>(p_nVersion >> 8),
        static_cast<unsigned char>(p_nVersion >> 16), static_cast<unsigned char>(p_nVersion >> 24)};
    // A partial write never reaches the file, so any count above 0 is the whole version.
    return sensorinternal::saveWholeFile(SNS_VERSION_FILE, reinterpret_cast<char*>(bytes), sizeof(bytes)) > 0
               ? 0
               : -1;
}

int getDetailFieldTou32(const char* szDetail, const char* szField, u32* p_pnVal) {
    const char* begin = nullptr;
    size_t len = 0;
    if (p_pnVal == nullptr || !findDetailField(szDetail, szField, &begin, &len)) return -1;
    *p_pnVal = static_cast<u32>(sensorinternal::decimalValue(begin, begin + len));
    return 0;
}

int getDetailFieldToStr(const char* szDetail, const char* szField, char* szVal) {
    const char* begin = nullptr;
    size_t len = 0;
    if (szVal == nullptr || !findDetailField(szDetail, szField, &begin, &len)) return -1;
    memcpy(szVal, begin, len);
    szVal[len] = '\0';  // within the 10 bytes the caller gives
    return 0;
}
