/**
 * @file
 * @brief Shared owner whose count lives in the host's process-wide registry, so that a copy
 * handed to the host outlives the owner's own copies.
 */
#ifndef SUPPORT_SAFE_POINTER_H
#define SUPPORT_SAFE_POINTER_H
#include <typeinfo>
#include <utility>

#include <sensordll/KvRuntimeError.h>
#include <sensordll/platform/RefCount.h>

class BaseSafePointer {
public:
    // Releasing a corrupted record throws from the derived destructor.
    virtual ~BaseSafePointer() noexcept(false) {}
};

/// Shared owner whose count lives in the host's process-wide registry (RefCountManager).
template <typename T>
class SafePointer : public BaseSafePointer {
public:
    /// Takes ownership of p; a null p throws KvRuntimeError.
    explicit SafePointer(T* p) : m_pPointee(p), m_pRefCount(nullptr) {
        if (p == nullptr) throw_error("Construct from NULL original pointer");
        m_pRefCount = RefCountManager::getInstance()->retrieveRefCount(p, typeid(T).name());
    }

    /// Shares the pointee; a released source throws KvRuntimeError.
    SafePointer(const SafePointer& s) : m_pPointee(nullptr), m_pRefCount(nullptr) {
        if (s.m_pPointee == nullptr) throw_error("Construct from NULL <T>pointer");
        s.inc_reference();
        m_pPointee = s.m_pPointee;
        m_pRefCount = s.m_pRefCount;
    }

    // Copy and swap: the temporary releases what this pointer held before.
    /// Shares the pointee of s, releasing the one held before.
    SafePointer& operator=(const SafePointer& s) {
        if (this != &s) {
            SafePointer copy(s);
            std::swap(m_pPointee, copy.m_pPointee);
            std::swap(m_pRefCount, copy.m_pRefCount);
        }
        return *this;
    }

    // Releasing may throw on a corrupted record.
    ~SafePointer() noexcept(false) override { dec_reference(); }

    /// @return The pointee.
    T* get() const { return m_pPointee; }
    /// @return The pointee.
    T* operator->() const { return m_pPointee; }
    /// @return true once the pointee has been released.
    bool isNull() const { return m_pPointee == nullptr; }

    /// Counts one more owner; throws KvRuntimeError on a released or corrupted record.
    void inc_reference() const {
        if (m_pRefCount == nullptr) throw_error2("Already destructed 1");
        if (m_pRefCount->lock() != 0) throw_error2("Already destructed 2");
        if (m_pRefCount->getPointer() != m_pPointee) {
            m_pRefCount->unLock();
            throw KvRuntimeError(std::string("not valid pointer in inc_reference "));
        }
        if (!m_pRefCount->inc_reference()) {
            m_pRefCount->unLock();
            throw_error2("Already destructed 3");
        }
        m_pRefCount->unLock();
    }

    /// Counts one owner less and deletes the pointee with the last.
    void dec_reference() {
        if (m_pPointee == nullptr) return;
        ref_count* record = m_pRefCount;
        record->lock();
        if (record->getPointer() != m_pPointee) {
            record->unLock();
            throw KvRuntimeError(std::string("not valid pointer in dec_reference"));
        }
        if (record->dec_reference() == 0) {
            delete m_pPointee;
            m_pPointee = nullptr;
            m_pRefCount = nullptr;
            RefCountManager::getInstance()->returnbackRefCount(record, typeid(T).name());
        }
        record->unLock();
    }

private:
    T* m_pPointee;
    ref_count* m_pRefCount;
};
#endif
