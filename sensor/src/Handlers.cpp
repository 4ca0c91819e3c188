// Handlers of the keys that need more than one plain command, and the show flags.
#include "Handlers.h"

#include <sensordll/ISensorController.h>
#include <sensordll/SensorLog.h>
#include <sensordll/platform/ia_ioctrl.h>

#include "ReportSites.h"

bool g_bShoWBeawayFalg = true;

// Every controller of the process shares the flag and its handlers read it on any thread;
// it stays a plain exported variable, so it is accessed atomically in place.
void setshowBeawayFalg(bool p_bShow) { __atomic_store_n(&g_bShoWBeawayFalg, p_bShow, __ATOMIC_RELAXED); }

bool getshowBeawayFalg() { return __atomic_load_n(&g_bShoWBeawayFalg, __ATOMIC_RELAXED); }

namespace {

// In corridor mode the picture is turned by 90 degrees, so horizontal and vertical
// mirroring (1 and 2) trade places; other mirror values are unaffected.
u32 mirrorForCorridor(u32 p_nMirror, u32 p_nBeaway) {
    if (p_nBeaway == 0) return p_nMirror;
    if (p_nMirror == 1) return 2;
    if (p_nMirror == 2) return 1;
    return p_nMirror;
}

s32& valueAt(void* p_pVal) { return *static_cast<s32*>(p_pVal); }

}  // namespace

namespace sensorctl {

int Handlers::run(HandlerId p_eHandler, u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext) {
    switch (p_eHandler) {
        case HandlerId::NONE:
            return SNS_SUCCESS;
        case HandlerId::doIaCmd:
            return p_objContext.doIaCmd(p_nKey, p_nDir, p_pVal);
        case HandlerId::doIaCmd_User:
            return p_objContext.doIaCmd_User(p_nKey, p_nDir, p_pVal);
        case HandlerId::doHwdr:
            return doHwdr(p_nKey, p_nDir, p_pVal, p_objContext);
        case HandlerId::doImageAdjust:
            return doImageAdjust(p_nKey, p_nDir, p_pVal, p_objContext);
        case HandlerId::doDIS:
            return doDIS(p_nKey, p_nDir, p_pVal, p_objContext);
        case HandlerId::doIaCmd_PanoTuning:
            return doIaCmd_PanoTuning(p_nKey, p_nDir, p_pVal, p_objContext);
        case HandlerId::doDNThr:
            return doDNThr(p_nKey, p_nDir, p_pVal, p_objContext);
        case HandlerId::doDNTime:
            return doDNTime(p_nKey, p_nDir, p_pVal, p_objContext);
        case HandlerId::doMirror:
            return doMirror(p_nKey, p_nDir, p_pVal, p_objContext);
        case HandlerId::doBeaway:
            return doBeaway(p_nKey, p_nDir, p_pVal, p_objContext);
    }
    return SNS_SUCCESS;
}

int Handlers::doHwdr(u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext) {
    // A unit without wide dynamic range keeps the mode off.
    if (!m_objStyle.showWDR()) {
        valueAt(p_pVal) = 0;
        return SNS_SUCCESS;
    }
    // The video module pauses around the mode change.
    p_objContext.notifyToVideo(IA_CMD_WDR_CHANGE_STATE, 0);
    const int nRet = p_objContext.notifyToVideo(static_cast<int>(p_nKey), valueAt(p_pVal));
    const int nIaRet = p_objContext.doIaCmd(p_nKey, p_nDir, p_pVal);
    SNS_ASSERT_AT(site::kDoHwdr, SNS_SUCCESS == nIaRet, "SNS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal)", "");
    p_objContext.notifyToVideo(IA_CMD_WDR_CHANGE_STATE, 1);
    return nRet;
}

int Handlers::doImageAdjust(u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext) {
    const int nIaRet = p_objContext.doIaCmd(p_nKey, p_nDir, p_pVal);
    SNS_ASSERT_AT(site::kDoImageAdjust, SNS_SUCCESS == nIaRet,
                  "SNS_SUCCESS == doIaCmd(p_nKey, p_nDir, p_pVal)", "");
    return p_objContext.notifyToVideo(static_cast<int>(p_nKey), valueAt(p_pVal));
}

int Handlers::doDIS(u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext) {
    const int nVideoRet = p_objContext.notifyToVideo(static_cast<int>(p_nKey), valueAt(p_pVal));
    SNS_ASSERT_AT(site::kDoDIS, SNS_SUCCESS == nVideoRet,
                  "SNS_SUCCESS == notifyToVideo(p_nKey, *(u32*)p_pVal)", "");
    return p_objContext.doIaCmd(p_nKey, p_nDir, p_pVal);
}

int Handlers::doIaCmd_PanoTuning(u32 p_nKey, u32 /*p_nDir*/, void* p_pVal, RouteContext& p_objContext) {
    // Stitching is done by the video module alone.
    const int nVideoRet = p_objContext.notifyToVideo(static_cast<int>(p_nKey), valueAt(p_pVal));
    SNS_ASSERT_AT(site::kDoPanoTuning, SNS_SUCCESS == nVideoRet, "SNS_SUCCESS == notifyToVideo(nKey, nVal)",
                  "");
    return SNS_SUCCESS;
}

int Handlers::doDNThr(u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext) {
    SchemeView& objSchemes = p_objContext.schemes();
    // The library takes both thresholds at once; a field the key does not carry is sent
    // as 0 rather than as stack garbage.
    dn_thr_st stThr = {0, 0, 0};
    const u32 nValue = static_cast<u32>(valueAt(p_pVal));
    switch (p_nKey) {
        case KEY_DTN_THR:
            stThr.d2n_thr = nValue;
            stThr.n2d_thr = objSchemes.stored(KEY_NTD_THR);
            break;
        case KEY_NTD_THR:
            stThr.d2n_thr = objSchemes.stored(KEY_DTN_THR);
            stThr.n2d_thr = nValue;
            break;
        default:
            stThr.dn_sensitivity = nValue;
            break;
    }
    if (p_objContext.setting())
        SNS_PDBG(0,
                 "m_nCurScheme(%u) dn_thr_st.d2n_thr(%u) dn_thr_st.n2d_thr(%u)  dn_thr_st.dn_sensitivity(%u)\n",
                 static_cast<u32>(objSchemes.current()), stThr.d2n_thr, stThr.n2d_thr, stThr.dn_sensitivity);
    const int nRet = p_objContext.doIaCmd(p_nKey, p_nDir, &stThr);
    // A reload must not stop at thresholds the library refuses.
    if (m_nFlags.test(SensorStateFlags::restoring_flag)) return SNS_SUCCESS;
    return nRet;
}

int Handlers::doDNTime(u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext) {
    SchemeView& objSchemes = p_objContext.schemes();
    // The schedule is one record: the other three times come from the current scheme.
    dn_time_st stTime;
    stTime.d2n_hour = objSchemes.stored(KEY_DTN_H);
    stTime.d2n_min = objSchemes.stored(KEY_DTN_M);
    stTime.n2d_hour = objSchemes.stored(KEY_NTD_H);
    stTime.n2d_min = objSchemes.stored(KEY_NTD_M);
    const u32 nValue = static_cast<u32>(valueAt(p_pVal));
    switch (p_nKey) {
        case KEY_DTN_H:
            stTime.d2n_hour = nValue;
            break;
        case KEY_DTN_M:
            stTime.d2n_min = nValue;
            break;
        case KEY_NTD_H:
            stTime.n2d_hour = nValue;
            break;
        default:
            stTime.n2d_min = nValue;
            break;
    }
    if (p_objContext.setting())
        SNS_PDBG(0,
                 "m_nCurScheme(%u) dn_time_st.d2n_hour(%u) dn_time_st.d2n_min(%u) dn_time_st.n2d_hour(%u) "
                 "dn_time_st.n2d_min(%u) \n",
                 static_cast<u32>(objSchemes.current()), stTime.d2n_hour, stTime.d2n_min, stTime.n2d_hour,
                 stTime.n2d_min);
    return p_objContext.doIaCmd(p_nKey, p_nDir, &stTime);
}

int Handlers::doMirror(u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext) {
    const u32 nMirrorIn = static_cast<u32>(valueAt(p_pVal));
    const u32 nBeaway = p_objContext.schemes().stored(KEY_BEAWAY);
    // Only what goes out is swapped; the scheme keeps the mirror the user chose.
    u32 nMirror = mirrorForCorridor(nMirrorIn, nBeaway);
    if (p_objContext.setting()) SNS_DBG(0, "nMirror(%u --> %u), nBeaway:%u\n", nMirrorIn, nMirror, nBeaway);
    const int nVideoRet = p_objContext.notifyToVideo(static_cast<int>(p_nKey), static_cast<int>(nMirror));
    SNS_ASSERT_AT(site::kDoMirror, SNS_SUCCESS == nVideoRet, "SNS_SUCCESS == notifyToVideo(p_nKey, nMirror)",
                  "");
    return p_objContext.doIaCmd(p_nKey, p_nDir, &nMirror);
}

int Handlers::doBeaway(u32 p_nKey, u32 p_nDir, void* p_pVal, RouteContext& p_objContext) {
    // A unit without corridor mode keeps it off.
    if (!getshowBeawayFalg()) {
        valueAt(p_pVal) = 0;
        return SNS_SUCCESS;
    }
    u32 nBeaway = static_cast<u32>(valueAt(p_pVal));
    const u32 nMirror = mirrorForCorridor(p_objContext.schemes().stored(KEY_MIRROR), nBeaway);
    // The video module's mirror follows the new corridor state at once.
    const int nMirrorRet = p_objContext.notifyToVideo(IA_CMD_UI_MIRROR, static_cast<int>(nMirror));
    SNS_ASSERT_AT(site::kDoBeaway, SNS_SUCCESS == nMirrorRet,
                  "SNS_SUCCESS == notifyToVideo(IA_CMD_UI_MIRROR, nMirror)", "");
    const int nBeawayRet = p_objContext.notifyToVideo(static_cast<int>(p_nKey), static_cast<int>(nBeaway));
    SNS_ASSERT_AT(site::kDoBeaway, SNS_SUCCESS == nBeawayRet, "SNS_SUCCESS == notifyToVideo(p_nKey, nBeaway)",
                  "");
    return p_objContext.doIaCmd(p_nKey, p_nDir, &nBeaway);
}

void Handlers::setShowWDRFalg(bool p_bShow) { m_objStyle.setShowWDR(p_bShow); }

bool Handlers::getShowWDRFalg(bool& p_bShow) {
    p_bShow = m_objStyle.showWDR();
    return true;
}

void Handlers::setShowBeawayFalg(bool p_bShow) { setshowBeawayFalg(p_bShow); }

bool Handlers::getShowBeawayFalg(bool& p_bShow) {
    p_bShow = getshowBeawayFalg() ? true : false;
    return true;
}

}  // namespace sensorctl
