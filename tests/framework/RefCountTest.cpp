/*
 * Exercises the reference counting behind function and SafePointer, first through copies dropped
 * on several threads, then through single records taken from RefCountManager. The threaded tests
 * judge the count by its effects: calls that still work, and a destructor counter that rises once
 * per pointee. The record tests keep one order: lock the record, drop the count to zero, hand it
 * back, then unlock.
 */
#include <atomic>
#include <thread>
#include <vector>

#include <sensordll/SafePointer.h>
#include <sensordll/function.h>
#include <sensordll/platform/RefCount.h>

#include "FrameworkTestUtil.h"

namespace {

std::atomic<int> g_calls{0};
int countCall() { return ++g_calls; }

struct Tracked {
    static std::atomic<int> destroyed;
    ~Tracked() { ++destroyed; }
};
std::atomic<int> Tracked::destroyed{0};

TEST(RefCountTest, CopiesMadeAndDroppedOnManyThreadsKeepTheHolderAlive) {
    const function<int> original(&countCall);
    const int threads = 8;
    const int rounds = 2000;
    g_calls = 0;
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&original] {
            for (int i = 0; i < rounds; ++i) {
                function<int> copy(original);
                function<int> second(copy);
                // Rounds 0, 500, 1000 and 1500 make a call, so 8 threads add up to 32.
                if (i % 500 == 0) second();
            }
        });
    }
    for (std::thread& t : pool) t.join();
    EXPECT_EQ(threads * (rounds / 500), g_calls.load());
    // This call raises the counter to 33, and it needs the target to have outlived 32000 dropped
    // copies.
    EXPECT_EQ(threads * (rounds / 500) + 1, original());
}

TEST(RefCountTest, ThePointeeGoesExactlyOnceWithTheLastCopyOnAnyThread) {
    Tracked::destroyed = 0;
    for (int round = 0; round < 50; ++round) {
        auto* first = new SafePointer<Tracked>(new Tracked);
        std::vector<SafePointer<Tracked>*> copies;
        for (int i = 0; i < 4; ++i) copies.push_back(new SafePointer<Tracked>(*first));
        std::vector<std::thread> pool;
        for (SafePointer<Tracked>* c : copies) pool.emplace_back([c] { delete c; });
        // The five owners are deleted on five threads in no fixed order, so any one of them may be
        // the last.
        delete first;
        for (std::thread& t : pool) t.join();
        ASSERT_EQ(round + 1, Tracked::destroyed.load());
    }
}

TEST(RefCountTest, RecordCountsReferencesWhileInUse) {
    int target = 0;
    RefCountManager* manager = RefCountManager::getInstance();
    ASSERT_EQ(manager, RefCountManager::getInstance());
    ref_count* r = manager->retrieveRefCount(&target, "int");
    ASSERT_NE(nullptr, r);
    ASSERT_EQ(0, r->lock());
    EXPECT_EQ(&target, r->getPointer());
    EXPECT_TRUE(r->inc_reference());
    // A fresh record already counts one reference: the increment makes two, and the decrements
    // return 1, then 0.
    EXPECT_EQ(1, r->dec_reference());
    EXPECT_EQ(0, r->dec_reference());
    manager->returnbackRefCount(r, "int");
    EXPECT_FALSE(r->inc_reference());
    EXPECT_EQ(-1, r->dec_reference());  // nothing counted: never a second "last reference"
    r->unLock();
}

TEST(RefCountTest, AHandedBackRecordIsReissuedOnlyAfterItsUnlock) {
    int a = 0;
    int b = 0;
    RefCountManager* manager = RefCountManager::getInstance();
    ref_count* r = manager->retrieveRefCount(&a, "int");
    ASSERT_EQ(0, r->lock());
    ASSERT_EQ(0, r->dec_reference());
    manager->returnbackRefCount(r, "int");

    std::atomic<ref_count*> reissued{nullptr};
    // This call has to wait for the unlock below, so joining before unLock would hang.
    std::thread other([&] { reissued = manager->retrieveRefCount(&b, "int"); });
    // A slow start of the thread can only make the next check pass early, not fail wrongly.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(nullptr, reissued.load());  // still held by the pointer that handed it back
    EXPECT_EQ(nullptr, r->getPointer());
    r->unLock();
    other.join();

    ASSERT_EQ(r, reissued.load());  // the record was recycled, not leaked
    ASSERT_EQ(0, r->lock());
    EXPECT_EQ(&b, r->getPointer());
    EXPECT_EQ(0, r->dec_reference());
    manager->returnbackRefCount(r, "int");
    r->unLock();
}

}  // namespace
