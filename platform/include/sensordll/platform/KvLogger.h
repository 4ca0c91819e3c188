// Size-capped log file of the host framework.
//
// init(path, maxSize, maxFiles): the log is appended to path until it would grow past
// maxSize bytes (10240 in the sensor library); then path.(n-1) is dropped, each path.i
// becomes path.(i+1) and path becomes path.1. maxFiles counts every file kept, the
// current one included, so 3 means path, path.1 and path.2.
#ifndef PLATFORM_KV_LOGGER_H
#define PLATFORM_KV_LOGGER_H
#include <string>

class KvLogger {
public:
    KvLogger();
    ~KvLogger();
    KvLogger(const KvLogger&) = delete;
    KvLogger& operator=(const KvLogger&) = delete;

    bool init(const char* path, int maxSize, int maxFiles);
    // Appends "tag text" (no line end is added). false when not initialised or the write fails.
    bool writeLog(const char* tag, const char* text);

private:
    std::string m_strPath;
    int m_nMaxSize;
    int m_nMaxFiles;
};
#endif
