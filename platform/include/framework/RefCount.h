// Process-wide registry of shared reference counts.
#ifndef PLATFORM_REF_COUNT_H
#define PLATFORM_REF_COUNT_H
#include <mutex>

class ref_count {
public:
    ref_count() = default;
    ref_count(const ref_count&) = delete;
    ref_count& operator=(const ref_count&) = delete;
    // 0 on success.
    int lock();
    void unLock();
    const void* getPointer() const;
    // false when the record no longer counts a live pointer.
    bool inc_reference();
    // The references left after the decrement.
    int dec_reference();

private:
    friend class RefCountManager;
    std::mutex m_mutex;
    const void* m_pPointer = nullptr;
    int m_nCount = 0;
    bool m_bInUse = false;
};

class RefCountManager {
public:
    static RefCountManager* getInstance();
    // A record counting one reference to p.
    ref_count* retrieveRefCount(const void* p, const char* typeName);
    // Hands a record back; it stays valid (and lockable) for the caller's unLock.
    void returnbackRefCount(ref_count* record, const char* typeName);
};
#endif
