// The special key handlers: the keys that need more than one plain command (the video
// module paused around a mode change, records built from stored values, the mirror
// turned with the corridor mode), and what each would do with a value. Not exported.
#ifndef SENSOR_HANDLERS_H
#define SENSOR_HANDLERS_H

#include <sensordll/SensorTypes.h>

#include "Bridge.h"
#include "SchemeStore.h"
#include "StateFlags.h"
#include "StyleConfig.h"

namespace sensorctl {

// What a handler does with a value, decided before it runs.
struct HandlerEffect {
    bool bPipeline = true;  // the value reaches the image-algorithm library
    s32 nSent = 0;          // as this value
    s32 nKept = 0;          // the value the handler leaves for the scheme
};

class Handlers {
public:
    Handlers(Bridge& p_objBridge, SchemeStore& p_objStore, StyleConfig& p_objStyle,
             const SensorStateFlags& p_objFlags)
        : m_objBridge(p_objBridge), m_objStore(p_objStore), m_objStyle(p_objStyle), m_nFlags(p_objFlags) {}
    Handlers(const Handlers&) = delete;
    Handlers& operator=(const Handlers&) = delete;

    int doHwdr(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doImageAdjust(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doDIS(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doIaCmd_PanoTuning(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doDNThr(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doDNTime(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doMirror(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doBeaway(u32 p_nKey, u32 p_nDir, void* p_pVal);

    void setShowWDRFalg(bool p_bShow);
    bool getShowWDRFalg(bool& p_bShow);
    void setShowBeawayFalg(bool p_bShow);
    bool getShowBeawayFalg(bool& p_bShow);

    // What a set through a map row's handler would do with a value, from the same
    // conditions the handlers test (and without running them).
    HandlerEffect effect(KeyCmdHandler p_fnHandler, u32 p_nCmd, s32 p_nValue);

private:
    // The mirror value the pipeline and the video module get for a mirror the user chose.
    u32 mirrorSent(u32 p_nMirror);

    Bridge& m_objBridge;
    SchemeStore& m_objStore;
    StyleConfig& m_objStyle;
    const SensorStateFlags& m_nFlags;
};

}  // namespace sensorctl

#endif
