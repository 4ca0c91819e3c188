// The scheme store: every user scheme and the factory set in one block of records, the
// current scheme, the accessors by key and the parameter and version files that keep
// the schemes across restarts. Not exported.
#ifndef SENSOR_SCHEME_STORE_H
#define SENSOR_SCHEME_STORE_H

#include <stddef.h>

#include <atomic>
#include <string>
#include <vector>

#include <sensordll/SensorTypes.h>

#include "Bridge.h"
#include "Mutex.h"
#include "StateFlags.h"

namespace sensorctl {

class SchemeStore {
public:
    SchemeStore(const SensorStateFlags& p_objFlags, const Bridge& p_objBridge);
    ~SchemeStore();
    SchemeStore(const SchemeStore&) = delete;
    SchemeStore& operator=(const SchemeStore&) = delete;

    // Start-up: nSchemeSum user schemes and the factory set, each a copy of the factory
    // set (so a short or damaged file leaves factory values behind, never stale memory).
    // Without arrays (an absurd scheme count) the controller runs with no scheme.
    void allocateSchemes(u32 p_nSchemeSum, const KeyVal* p_pFactory, u32 p_nKeyValSum)
        EXCLUDES(m_objStoreLock);
    // true when the version file already holds m_nVersion and nothing else; otherwise the
    // parameter files of every channel are removed.
    bool checkVersion();
    // Reads or creates the file of each user scheme; p_bLPRMode writes the night defaults
    // into a new file of scheme 1. The scheme mode of scheme 0 goes to p_nMode (false:
    // the scheme holds none).
    bool loadSchemes(bool p_bLPRMode, u32& p_nMode) EXCLUDES(m_objStoreLock);
    // Writes m_nVersion to the version file (setVersion's result).
    int stampVersion();
    // The last start-up wrote every file it had to.
    bool filesStored() const { return m_bFilesStored.load(); }
    // What the last start-up's creation of scheme p_nScheme's file gave (SNS_SUCCESS also
    // when the file was there already).
    int fileResult(int p_nScheme) const EXCLUDES(m_objStoreLock);
    // Whether a parameter file of a user scheme exists.
    bool anyParamFileLeft() const EXCLUDES(m_objStoreLock);
    void beginStart() { m_bFilesStored = true; }
    // Releases the arrays; no scheme is current afterwards.
    void release() EXCLUDES(m_objStoreLock);

    int setKeyValToCache(u32 p_nScheme, u32 p_nKey, u32 p_nValue, bool p_bAnyScheme) EXCLUDES(m_objStoreLock);
    int getKeyValFromCache(u32 p_nScheme, u32 p_nKey, u32& p_nValue) EXCLUDES(m_objStoreLock);
    bool isKeyValSame(const KeyVal& p_stKeyVal) EXCLUDES(m_objStoreLock);
    // The current scheme's stored value of a key (0 when absent), for the handlers.
    u32 storedValue(u32 p_nKey) EXCLUDES(m_objStoreLock);
    // The scheme whose values are in force: the one being left while a switch runs.
    int schemeInForce() const;

    int current() const { return m_nCurScheme.load(); }
    int last() const { return m_nLastScheme.load(); }
    // p_nScheme becomes current; the scheme current so far, which it returns, becomes the last.
    int makeCurrent(int p_nScheme);
    // The reset's end: p_nScheme current without a switch; the one before is returned.
    int exchangeCurrent(int p_nScheme) { return m_nCurScheme.exchange(p_nScheme); }

    u32 schemeSum() const { return m_nSchemeSum.load(); }
    u32 keyValSum() const EXCLUDES(m_objStoreLock);
    u32 version() const { return m_nVersion; }
    // A scheme index, the factory set included (and arrays to hold it).
    bool isSchemeIndex(int p_nScheme) const EXCLUDES(m_objStoreLock);
    // A user scheme index (and arrays to hold it).
    bool isUserScheme(int p_nScheme) const EXCLUDES(m_objStoreLock);

    // The time window of a scheme as hhmm numbers (a scheme without the window records
    // has the empty window 0:00 to 0:00).
    void schemeWindow(int p_nScheme, u32& p_nStart, u32& p_nEnd) EXCLUDES(m_objStoreLock);
    int paramCheck();
    void paramFileName(int p_nScheme, char* p_szName, size_t p_nSize) const;

    // A copy of a scheme (empty when there is no such scheme).
    std::vector<KeyVal> scheme(int p_nScheme) const EXCLUDES(m_objStoreLock);
    // Copies a scheme into p_pOut (room for p_nRoom records, no allocation); the count copied.
    u32 copyScheme(int p_nScheme, KeyVal* p_pOut, u32 p_nRoom) const EXCLUDES(m_objStoreLock);
    // Replaces the values of a scheme with p_pRecords, one per record of the scheme.
    void replaceScheme(int p_nScheme, const KeyVal* p_pRecords) EXCLUDES(m_objStoreLock);
    // Position of a key's record in a scheme, or -1.
    int keyPos(int p_nScheme, u32 p_nKey) const EXCLUDES(m_objStoreLock);
    // A user scheme whose file exists but could not be read at start-up: its file is not
    // written until it has been read or the controller reset.
    bool isUnread(int p_nScheme) const EXCLUDES(m_objStoreLock);
    // Writes a scheme to its parameter file (flush): the file's result.
    int writeScheme(int p_nScheme) EXCLUDES(m_objStoreLock);
    // Writes records as a scheme's file; once written, the file counts as read.
    int writeSchemeFile(int p_nScheme, KeyVal* p_pRecords) EXCLUDES(m_objStoreLock);
    // The parameter file of the scheme read over p_pRecords (keyValFromFile's result);
    // once read, the file counts as read.
    int readSchemeFile(int p_nScheme, KeyVal* p_pRecords) EXCLUDES(m_objStoreLock);

    // For the lock order of those that call in.
    Mutex& lock() RETURN_CAPABILITY(m_objStoreLock) { return m_objStoreLock; }

    // For tests: renames the first record with key in a scheme.
    void renameKey(int p_nScheme, u32 p_nKey, u32 p_nNewKey) EXCLUDES(m_objStoreLock);

private:
    bool isSchemeIndexLocked(int p_nScheme) const REQUIRES(m_objStoreLock);
    int findPos(int p_nScheme, u32 p_nKey) const REQUIRES(m_objStoreLock);
    int createParamFile(u32 p_nScheme, char* p_szName, bool p_bLPRMode) REQUIRES(m_objStoreLock);
    int setLocked(u32 p_nScheme, u32 p_nKey, u32 p_nValue, bool p_bAnyScheme) REQUIRES(m_objStoreLock);
    int getLocked(u32 p_nScheme, u32 p_nKey, u32& p_nValue) REQUIRES(m_objStoreLock);

    const SensorStateFlags& m_nFlags;
    const Bridge& m_objBridge;
    mutable Mutex m_objStoreLock;
    std::atomic<int> m_nLastScheme{-1};
    std::atomic<int> m_nCurScheme{-1};
    // The user schemes' count as the system configuration gave it.
    std::atomic<u32> m_nSchemeSum{0};
    KeyVal** m_ppUserKeyVal GUARDED_BY(m_objStoreLock) = nullptr;
    KeyVal* m_pUserKeyValBlock GUARDED_BY(m_objStoreLock) =
        nullptr;  // the one block holding every scheme array
    // The factory set: the last scheme array, owned by the block.
    KeyVal* m_pFctKeyVal GUARDED_BY(m_objStoreLock) = nullptr;
    u32 m_nKeyValSum GUARDED_BY(m_objStoreLock) = 0;
    const u32 m_nVersion = 8;
    // User schemes whose file exists but could not be read: their file is not written
    // until it has been read or the controller reset.
    std::vector<bool> m_vecSchemeUnread GUARDED_BY(m_objStoreLock);
    std::vector<int> m_vecFileResult GUARDED_BY(m_objStoreLock);
    std::atomic<bool> m_bFilesStored{true};
};

}  // namespace sensorctl

#endif
