// What a record's route reads and where it sends, for the two modes of one run: set
// (the scheme store, the pipeline and the video module themselves) and try (a staged
// copy of the schemes and a note of what would be sent). Every route and handler is
// written once, against this context, so that a try predicts a set by running the same
// code. Not exported.
#ifndef SENSOR_ROUTE_H
#define SENSOR_ROUTE_H

#include <atomic>
#include <vector>

#include <sensordll/SensorTypes.h>

#include "Bridge.h"
#include "SchemeStore.h"

namespace sensorctl {

enum class RouteMode { Try, Set };

// The selection rule that scheme 0's scheme mode sets: 1 the time schedule, 2 the
// day/night state, anything else none.
class SelectionRule {
public:
    SelectionRule() = default;
    SelectionRule(const SelectionRule& p_objOther) { copy(p_objOther); }
    SelectionRule& operator=(const SelectionRule& p_objOther) {
        copy(p_objOther);
        return *this;
    }
    void take(u32 p_nMode) {
        m_bTime = (1 == p_nMode);
        m_bDayNight = (2 == p_nMode);
    }
    bool time() const { return m_bTime.load(); }
    bool dayNight() const { return m_bDayNight.load(); }

private:
    void copy(const SelectionRule& p_objOther) {
        m_bTime = p_objOther.time();
        m_bDayNight = p_objOther.dayNight();
    }
    std::atomic<bool> m_bTime{false};
    std::atomic<bool> m_bDayNight{false};
};

// The schemes a run reads and writes, with the accessors' meaning: positions, -1 for a
// missing key, -2 for a scheme the write may not touch.
class SchemeView {
public:
    virtual ~SchemeView() = default;
    virtual int current() const = 0;
    // The scheme whose values are in force: the one being left while a switch runs.
    virtual int inForce() const = 0;
    virtual int last() const = 0;
    virtual u32 schemeSum() const = 0;
    virtual bool isUserScheme(int p_nScheme) const = 0;
    virtual int get(u32 p_nScheme, u32 p_nKey, u32& p_nValue) = 0;
    virtual int put(u32 p_nScheme, u32 p_nKey, u32 p_nValue, bool p_bAnyScheme) = 0;
    virtual SelectionRule& rule() = 0;

    // The current scheme's value of a key, 0 when absent (what the handlers combine).
    u32 stored(u32 p_nKey);
    // Equal to the value in force: a set skips it.
    bool same(const KeyVal& p_stKeyVal);
};

// The store itself.
class LiveSchemes : public SchemeView {
public:
    LiveSchemes(SchemeStore& p_objStore, SelectionRule& p_objRule) : m_objStore(p_objStore), m_objRule(p_objRule) {}
    int current() const override { return m_objStore.current(); }
    int inForce() const override { return m_objStore.schemeInForce(); }
    int last() const override { return m_objStore.last(); }
    u32 schemeSum() const override { return m_objStore.schemeSum(); }
    bool isUserScheme(int p_nScheme) const override { return m_objStore.isUserScheme(p_nScheme); }
    int get(u32 p_nScheme, u32 p_nKey, u32& p_nValue) override {
        return m_objStore.getKeyValFromCache(p_nScheme, p_nKey, p_nValue);
    }
    int put(u32 p_nScheme, u32 p_nKey, u32 p_nValue, bool p_bAnyScheme) override {
        return m_objStore.setKeyValToCache(p_nScheme, p_nKey, p_nValue, p_bAnyScheme);
    }
    SelectionRule& rule() override { return m_objRule; }

private:
    SchemeStore& m_objStore;
    SelectionRule& m_objRule;
};

// A copy of every scheme and of the rule, taken when a try begins; what the try's records
// write stays here.
class StagedSchemes : public SchemeView {
public:
    StagedSchemes(const SchemeStore& p_objStore, const SelectionRule& p_objRule);
    int current() const override { return m_nCurrent; }
    int inForce() const override { return m_nInForce; }
    int last() const override { return m_nLast; }
    u32 schemeSum() const override { return m_nSchemeSum; }
    bool isUserScheme(int p_nScheme) const override {
        return p_nScheme >= 0 && static_cast<u32>(p_nScheme) < m_nSchemeSum && !m_vecSchemes.empty();
    }
    int get(u32 p_nScheme, u32 p_nKey, u32& p_nValue) override;
    int put(u32 p_nScheme, u32 p_nKey, u32 p_nValue, bool p_bAnyScheme) override;
    SelectionRule& rule() override { return m_objRule; }

private:
    int m_nCurrent;
    int m_nInForce;
    int m_nLast;
    u32 m_nSchemeSum;
    std::vector<std::vector<KeyVal> > m_vecSchemes;  // the user schemes and the factory set
    SelectionRule m_objRule;
};

// What one record's route sent to the pipeline, or would send.
struct RecordTrace {
    bool bSent = false;  // a set reached (or would reach) the image-algorithm library
    u32 nCmd = 0;        // its command
    s32 nSent = 0;       // the value it carried (the record's own value for a record command)
    u32 nNotes = 0;      // notifications of the video module
};

class RouteContext {
public:
    RouteContext(RouteMode p_eMode, Bridge& p_objBridge, SchemeView& p_objSchemes)
        : m_eMode(p_eMode), m_objBridge(p_objBridge), m_objSchemes(p_objSchemes) {}
    RouteContext(const RouteContext&) = delete;
    RouteContext& operator=(const RouteContext&) = delete;

    bool setting() const { return RouteMode::Set == m_eMode; }
    SchemeView& schemes() { return m_objSchemes; }
    int channel() const { return m_objBridge.channel(); }

    // A new record: its value, for the trace of a record command.
    void beginRecord(s32 p_nValue) {
        m_stTrace = RecordTrace();
        m_nRecordValue = p_nValue;
    }
    const RecordTrace& trace() const { return m_stTrace; }

    // The pipeline and the video module: reached when setting; when trying, what would be
    // sent is noted and the library's answer, unknown before it is asked, taken as success.
    // A command the bridge drops is dropped in both modes.
    int doIaCmd(u32 p_nCmd, u32 p_nDir, void* p_pVal);
    int doIaCmd_User(u32 p_nCmd, u32 p_nDir, void* p_pVal);
    int notifyToVideo(int p_nKey, int p_nVal);

private:
    const RouteMode m_eMode;
    Bridge& m_objBridge;
    SchemeView& m_objSchemes;
    RecordTrace m_stTrace;
    s32 m_nRecordValue = 0;
};

}  // namespace sensorctl

#endif
