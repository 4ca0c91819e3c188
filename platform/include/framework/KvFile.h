// Whole-file access of the host framework (POSIX underneath).
#ifndef PLATFORM_KV_FILE_H
#define PLATFORM_KV_FILE_H
#include <string>
#include "KvTypes.h"

class KvFile {
public:
    enum {
        modeRead = 0x01,
        modeWrite = 0x02,
        modeTruncate = 0x40,  // with modeWrite: create a missing file, truncate an existing one
    };
    KvFile();
    ~KvFile();  // closes an open file
    KvFile(const KvFile&) = delete;
    KvFile& operator=(const KvFile&) = delete;

    bool open(const char* name, int mode = modeRead);
    // Byte counts; -1 when no file is open or the call fails.
    int read(void* data, u32 count);
    int write(const void* data, u32 count);
    void close();
    bool isOpen() const;
    // Length of the open file; -1 when no file is open.
    INT64 getLength();
    // POSIX descriptor of the open file; -1 when none.
    int getFileHandle() const;
    // Next line without its line end; empty for an empty line and at end of file.
    // Lines of this file's own handle are read a buffer at a time; read() and write()
    // carry on right after the last line returned.
    std::string ReadOneLine(int handle);

private:
    enum { kLineBufferSize = 256 };
    // Bytes read ahead of the last line returned; -1 when reading failed.
    int fillLineBuffer();
    void dropLineBuffer();

    int m_nFd;
    u32 m_nLineBegin;  // unread bytes of m_szLine: [m_nLineBegin, m_nLineEnd)
    u32 m_nLineEnd;
    char m_szLine[kLineBufferSize];
};
#endif
