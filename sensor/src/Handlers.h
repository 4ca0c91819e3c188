// The special key handlers: the keys that need more than one plain command (the video
// module paused around a mode change, records built from stored values, the mirror
// turned with the corridor mode). Each runs in a set or a try (Route.h). Not exported.
#ifndef SENSOR_HANDLERS_H
#define SENSOR_HANDLERS_H

#include <sensordll/SensorTypes.h>

#include "ControllerPrivate.h"
#include "Route.h"
#include "StateFlags.h"
#include "StyleConfig.h"

namespace sensorctl {

class Handlers {
public:
    Handlers(StyleConfig& p_objStyle, const SensorStateFlags& p_objFlags)
        : m_objStyle(p_objStyle), m_nFlags(p_objFlags) {}
    Handlers(const Handlers&) = delete;
    Handlers& operator=(const Handlers&) = delete;

    // The handler of a map row on a value, in the context's mode: the values a handler
    // combines come from the context's schemes, what it sends goes through the context.
    int run(HandlerId p_eHandler, u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext);

    int doHwdr(u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext);
    int doImageAdjust(u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext);
    int doDIS(u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext);
    int doIaCmd_PanoTuning(u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext);
    int doDNThr(u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext);
    int doDNTime(u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext);
    int doMirror(u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext);
    int doBeaway(u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext);

    void setShowWDRFalg(bool p_bShow);
    bool getShowWDRFalg(bool& p_bShow);
    void setShowBeawayFalg(bool p_bShow);
    bool getShowBeawayFalg(bool& p_bShow);

private:
    StyleConfig& m_objStyle;
    const SensorStateFlags& m_nFlags;
};

}  // namespace sensorctl

#endif
