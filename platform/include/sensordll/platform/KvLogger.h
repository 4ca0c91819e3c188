/**
 * @file
 * @brief Size-capped log file of the host framework.
 */
#ifndef PLATFORM_KV_LOGGER_H
#define PLATFORM_KV_LOGGER_H
#include <string>

/// A log file that is rotated when it would grow past a size.
class KvLogger {
public:
    /// Not initialised.
    KvLogger();
    /// Nothing to release beyond the object.
    ~KvLogger();
    /// Not copyable.
    KvLogger(const KvLogger&) = delete;
    /// Not assignable.
    KvLogger& operator=(const KvLogger&) = delete;

    /// The log is appended to @p path until it would grow past @p maxSize bytes (10240 in
    /// the sensor library); then path.(n-1) is dropped, each path.i becomes path.(i+1) and
    /// path becomes path.1. @p maxFiles counts every file kept, the current one included,
    /// so 3 means path, path.1 and path.2. @return true when the values were taken.
    bool init(const char* path, int maxSize, int maxFiles);
    /// Appends "tag text" (no line end is added). @return false when not initialised or
    /// the write fails.
    bool writeLog(const char* tag, const char* text);

private:
    std::string m_strPath;
    int m_nMaxSize;
    int m_nMaxFiles;
};
#endif
