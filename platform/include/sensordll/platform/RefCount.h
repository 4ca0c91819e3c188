/**
 * @file
 * @brief Process-wide registry of shared reference counts.
 */
#ifndef PLATFORM_REF_COUNT_H
#define PLATFORM_REF_COUNT_H
#include <mutex>

/// One shared reference count of the registry.
class ref_count {
public:
    /// A record counting nothing.
    ref_count() = default;
    /// Not copyable.
    ref_count(const ref_count&) = delete;
    /// Not assignable.
    ref_count& operator=(const ref_count&) = delete;
    /// Locks the record. @return 0 on success.
    int lock();
    /// Unlocks the record.
    void unLock();
    /// @return The pointer the record counts.
    const void* getPointer() const;
    /// Counts one more reference. @return false when the record no longer counts a live pointer.
    bool inc_reference();
    /// Counts one reference less. @return The references left.
    int dec_reference();

private:
    friend class RefCountManager;
    std::mutex m_mutex;
    const void* m_pPointer = nullptr;
    int m_nCount = 0;
    bool m_bInUse = false;
};

/// Process-wide registry of shared reference counts.
class RefCountManager {
public:
    /// @return The registry.
    static RefCountManager* getInstance();
    /// @return A record counting one reference to p.
    ref_count* retrieveRefCount(const void* p, const char* typeName);
    /// Hands a record back; it stays valid (and lockable) for the caller's unLock.
    void returnbackRefCount(ref_count* record, const char* typeName);
};
#endif
