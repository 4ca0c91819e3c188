/**
 * @file
 * @brief File access of the host framework (POSIX underneath). A failed call leaves errno
 *        saying why.
 */
#ifndef PLATFORM_KV_FILE_H
#define PLATFORM_KV_FILE_H
#include <string>

#include <sensordll/platform/KvTypes.h>

/// One open file of the host framework.
class KvFile {
public:
    /// Modes of open(), combined with |.
    enum {
        modeRead = 0x01,         ///< for reading
        modeWrite = 0x02,        ///< for writing
        modeTruncate = 0x40,     ///< with modeWrite: create a missing file, truncate an existing one
        modeExclusive = 0x80,    ///< with modeWrite: create a new file; fails when the name exists
                                 ///< in any form, a symbolic link included
        modeNoFollow = 0x20000,  ///< fails when the name is a symbolic link
    };
    /// No file open.
    KvFile();
    /// Closes an open file.
    ~KvFile();
    /// Not copyable.
    KvFile(const KvFile&) = delete;
    /// Not assignable.
    KvFile& operator=(const KvFile&) = delete;

    /// Opens a file (closing one open before). @return true when it is open.
    bool open(const char* name, int mode = modeRead);
    /// Reads up to @p count bytes. @return the count read; -1 when no file is open or the call fails.
    int read(void* data, u32 count);
    /// Writes @p count bytes. @return the count written; -1 when no file is open or the call fails.
    int write(const void* data, u32 count);
    /// Puts what was written to the open file on the device. @return false when that failed.
    bool sync();
    /// Closes the open file, if any.
    void close();
    /// Whether a file is open.
    bool isOpen() const;
    /// Length of the open file; -1 when no file is open.
    INT64 getLength();
    /// POSIX descriptor of the open file; -1 when none.
    int getFileHandle() const;
    /// Next line without its line end; empty for an empty line and at end of file.
    /// Lines of this file's own handle are read a buffer at a time; read() and write()
    /// carry on right after the last line returned.
    std::string ReadOneLine(int handle);

    /// Gives a file the name @p to in one step; a link at @p to is replaced, not followed.
    static bool rename(const char* from, const char* to);
    /// Removes a file. @return true when it was removed.
    static bool remove(const char* name);
    /// Puts the directory's entries (a rename into it) on the device.
    static bool syncDirectory(const char* dir);

private:
    enum { kLineBufferSize = 256 };
    // Bytes read ahead of the last line returned; -1 when reading failed.
    int fillLineBuffer();
    void dropLineBuffer();

    int m_nFd;
    u32 m_nLineBegin;  // unread bytes of m_szLine: [m_nLineBegin, m_nLineEnd)
    u32 m_nLineEnd;
    char m_szLine[kLineBufferSize];
    std::string m_strName;
};
#endif
