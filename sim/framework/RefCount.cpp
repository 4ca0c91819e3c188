// Registry of shared reference counts. Records are pooled and never freed while the
// process lives: a safe pointer hands its record back while it still holds the record's
// lock, so the record must stay valid, and must not be issued again, until that unlock.

#include <deque>
#include <mutex>
#include <vector>

#include <sensordll/platform/RefCount.h>

namespace {

struct RefCountPool {
    std::mutex mutex;
    std::deque<ref_count> records;  // a deque keeps the addresses of issued records stable
    std::vector<ref_count*> freeList;
};

// Never destroyed: safe pointers in static objects release their records during exit.
RefCountPool& pool() {
    static RefCountPool* p = new RefCountPool;
    return *p;
}

}  // namespace

int ref_count::lock() {
    m_mutex.lock();
    return 0;
}

void ref_count::unLock() { m_mutex.unlock(); }

const void* ref_count::getPointer() const { return m_pPointer; }

bool ref_count::inc_reference() {
    if (!m_bInUse) return false;
    ++m_nCount;
    return true;
}

int ref_count::dec_reference() {
    // A record that counts nothing must never tell its caller to delete a pointee.
    if (!m_bInUse || m_nCount <= 0) return -1;
    return --m_nCount;
}

RefCountManager* RefCountManager::getInstance() {
    static RefCountManager instance;
    return &instance;
}

ref_count* RefCountManager::retrieveRefCount(const void* p, const char* /*typeName*/) {
    RefCountPool& rp = pool();
    ref_count* record = nullptr;
    {
        std::lock_guard<std::mutex> guard(rp.mutex);
        if (rp.freeList.empty()) {
            rp.records.emplace_back();
            record = &rp.records.back();
        } else {
            record = rp.freeList.back();
            rp.freeList.pop_back();
        }
    }
    // A recycled record may still be locked by the pointer that handed it back.
    std::lock_guard<std::mutex> recordGuard(record->m_mutex);
    record->m_pPointer = p;
    record->m_nCount = 1;
    record->m_bInUse = true;
    return record;
}

void RefCountManager::returnbackRefCount(ref_count* record, const char* /*typeName*/) {
    if (record == nullptr) return;
    // The caller holds the record's lock, which guards these fields.
    if (!record->m_bInUse) return;  // handed back twice: keep it out of the free list once
    record->m_bInUse = false;
    record->m_pPointer = nullptr;
    record->m_nCount = 0;
    RefCountPool& rp = pool();
    std::lock_guard<std::mutex> guard(rp.mutex);
    rp.freeList.push_back(record);
}
