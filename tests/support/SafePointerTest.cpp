#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <typeinfo>

#include <sensordll/KvMutexManager.h>
#include <sensordll/KvRuntimeError.h>
#include <sensordll/SafePointer.h>
#include <sensordll/function.h>

namespace {

// Counts deletions, so a test sees exactly when the last owner lets go.
struct Tracked {
    static int s_nDeleted;
    ~Tracked() { ++s_nDeleted; }
};
int Tracked::s_nDeleted = 0;

class SafePointerTest : public ::testing::Test {
protected:
    void SetUp() override { Tracked::s_nDeleted = 0; }
};

int answer() { return 42; }

struct Worker {
    int m_nRuns = 0;
    int run() { return ++m_nRuns; }
};

std::string report(const char* msg) {
    return std::string("SafePointer Report:") + typeid(function_obj_base<int>).name() + " " + msg;
}

// Runs fn, which must throw a KvRuntimeError; returns its text and what fn printed.
std::pair<std::string, std::string> thrownAndPrinted(const std::function<void()>& fn) {
    std::string text = "<nothing thrown>";
    ::testing::internal::CaptureStdout();
    try {
        fn();
    } catch (const KvRuntimeError& e) {
        text = e.what();
    }
    return {text, ::testing::internal::GetCapturedStdout()};
}

TEST_F(SafePointerTest, FunctionFromNullPointerIsBuilt) {
    EXPECT_NO_THROW({
        function<int> f(static_cast<int (*)()>(nullptr));
        function<int> copy(f);
    });
}

TEST_F(SafePointerTest, CopyOutlivesOriginal) {
    auto first = std::make_unique<function<int>>(&answer);
    function<int> copy(*first);
    first.reset();
    EXPECT_EQ(copy(), 42);
}

TEST_F(SafePointerTest, BoundMemberRunsOnItsObject) {
    Worker worker;
    function<int> f(bind_funcobj(&Worker::run, &worker));
    function<int> other(&answer);
    other = f;
    EXPECT_EQ(f(), 1);
    EXPECT_EQ(other(), 2);
    EXPECT_EQ(worker.m_nRuns, 2);
}

TEST_F(SafePointerTest, PointeeDeletedWithLastCopy) {
    {
        auto a = std::make_unique<SafePointer<Tracked>>(new Tracked);
        auto b = std::make_unique<SafePointer<Tracked>>(*a);
        SafePointer<Tracked> c(*b);
        a.reset();
        b.reset();
        EXPECT_EQ(Tracked::s_nDeleted, 0);
        c.dec_reference();
        EXPECT_EQ(Tracked::s_nDeleted, 1);
        EXPECT_TRUE(c.isNull());
        // An empty pointer lets go of nothing, now or at its destruction.
        c.dec_reference();
    }
    EXPECT_EQ(Tracked::s_nDeleted, 1);
}

TEST_F(SafePointerTest, AssignmentReleasesOnlyTheOldShare) {
    auto* shared = new Tracked;
    SafePointer<Tracked> x(shared);
    auto keeper = std::make_unique<SafePointer<Tracked>>(x);
    {
        SafePointer<Tracked> y(new Tracked);
        x = y;
        EXPECT_EQ(x.get(), y.get());
        EXPECT_EQ(Tracked::s_nDeleted, 0);  // keeper still holds the first pointee
    }
    EXPECT_EQ(Tracked::s_nDeleted, 0);  // x still holds the second
    EXPECT_EQ(keeper->get(), shared);
    keeper.reset();
    EXPECT_EQ(Tracked::s_nDeleted, 1);
}

TEST_F(SafePointerTest, MisuseIsReportedAndThrown) {
    struct Case {
        const char* name;
        std::function<void()> misuse;
        const char* msg;
    };
    const Case cases[] = {
        {"null original", [] { SafePointer<Tracked> p(nullptr); }, "Construct from NULL original pointer"},
        {"copy of empty",
         [] {
             SafePointer<Tracked> p(new Tracked);
             p.dec_reference();
             SafePointer<Tracked> copy(p);
         },
         "Construct from NULL <T>pointer"},
        {"increment of empty",
         [] {
             SafePointer<Tracked> p(new Tracked);
             p.dec_reference();
             p.inc_reference();
         },
         "Already destructed 1"},
        {"throw_error", [] { throw_error("x"); }, "x"},
        {"throw_error2", [] { throw_error2("x"); }, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = thrownAndPrinted(c.misuse);
        EXPECT_EQ(result.first, report(c.msg));
        EXPECT_EQ(result.second, report(c.msg) + "\n");
    }
}

// Runs fn on its own thread; false when it has not finished within a few seconds, which
// is how a record left locked shows (the thread is then abandoned).
bool finishesSoon(const std::function<void()>& fn) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([fn, done] {
        fn();
        done->set_value();
    }).detach();
    return finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// A copy kept past the release of its pointee (the owner let go of the last count by
// hand) still points at the record, which the registry has taken back and issued again.
TEST_F(SafePointerTest, StaleRecordFailsBothCountsAndStaysUnlocked) {
    SafePointer<Tracked> owner(new Tracked);
    auto* stale = new SafePointer<Tracked>(owner);
    // Allocated while the first pointee lives, so the two addresses differ.
    auto* next = new Tracked;
    owner.dec_reference();
    owner.dec_reference();
    ASSERT_EQ(Tracked::s_nDeleted, 1);
    SafePointer<Tracked> other(next);

    const auto inc = thrownAndPrinted([&] { stale->inc_reference(); });
    EXPECT_EQ(inc.first, "not valid pointer in inc_reference ");
    EXPECT_EQ(inc.second, "");

    // Each release locks the record first: one left locked would hang here.
    std::pair<std::string, std::string> dec;
    ASSERT_TRUE(finishesSoon([&] { dec = thrownAndPrinted([&] { stale->dec_reference(); }); }));
    EXPECT_EQ(dec.first, "not valid pointer in dec_reference");
    EXPECT_EQ(dec.second, "");
    ASSERT_TRUE(finishesSoon([&] { EXPECT_THROW(delete stale, KvRuntimeError); }));

    EXPECT_NO_THROW(SafePointer<Tracked> copy(other));
    EXPECT_EQ(Tracked::s_nDeleted, 1);
}

TEST(KvRuntimeErrorTest, KeepsItsText) {
    const char* none = nullptr;
    const char* some = "boom";
    EXPECT_STREQ(KvRuntimeError(none).what(), "");
    EXPECT_STREQ(KvRuntimeError(some).what(), "boom");
    EXPECT_STREQ(KvRuntimeError(std::string("text")).what(), "text");
}

TEST(KvMutexManagerTest, HoldsTheMutexForItsBlock) {
    KvMutex mutex;
    std::atomic<bool> entered(false);
    std::future<void> other;
    {
        KV_LOCK_GUARD(mutex);
        other = std::async(std::launch::async, [&] {
            KvMutexManager second(mutex, __FILE__, __LINE__);
            entered = true;
        });
        EXPECT_EQ(other.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
        EXPECT_FALSE(entered);
    }
    other.get();
    EXPECT_TRUE(entered);
}

}  // namespace
