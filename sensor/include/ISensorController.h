// The image-sensor controller of one video channel.
#ifndef SENSOR_ISENSOR_CONTROLLER_H
#define SENSOR_ISENSOR_CONTROLLER_H

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "SensorTypes.h"
#include "framework/GThread.h"
#include "framework/KvMutex.h"
#include "framework/MachineInfo.h"
#include "framework/ModuleConfigure.h"
#include "framework/SensorZoomFocusParam.h"
#include "framework/VideoStream.h"

// The corridor option is offered (one flag per process).
SENSOR_API extern bool g_bShoWBeawayFalg;
SENSOR_API void setshowBeawayFalg(bool p_bShow);
SENSOR_API bool getshowBeawayFalg();

// State flags of a controller. One atomic word, so that "no busy flag is set, now I
// switch" is a single compare-and-set shared by host calls and the worker thread.
class SensorStateFlags {
public:
    enum : u32 {
        initializing_flag = 1u << 0,
        uninitializing_flag = 1u << 1,
        initialized_flag = 1u << 2,
        resetting_flag = 1u << 3,
        restoring_flag = 1u << 4,
        switching_flag = 1u << 5,
    };
    // While any of these is set no scheme switch begins.
    static constexpr u32 kBusyMask = resetting_flag | restoring_flag | switching_flag;
    // While any of these is set one-shot user commands are dropped.
    static constexpr u32 kUserCmdMask = initializing_flag | kBusyMask;

    bool test(u32 bits) const { return (m_nWord.load() & bits) != 0; }
    u32 load() const { return m_nWord.load(); }
    void set(u32 bits) { m_nWord.fetch_or(bits); }
    void clear(u32 bits) { m_nWord.fetch_and(~bits); }
    void reset() { m_nWord.store(0); }
    // Sets bit only when none of mask is set; true when it did.
    bool trySetIfNone(u32 bit, u32 mask) {
        u32 cur = m_nWord.load();
        while ((cur & mask) == 0) {
            if (m_nWord.compare_exchange_weak(cur, cur | bit)) return true;
        }
        return false;
    }

private:
    std::atomic<u32> m_nWord{0};
};

class SENSOR_API ISensorController {
public:
    ISensorController();
    ~ISensorController();
    ISensorController(const ISensorController&) = delete;
    ISensorController& operator=(const ISensorController&) = delete;

    // Object, start-up and shut-down.
    void setChannelID(int p_nChannel);
    void setVideoStreamModule(const VideoStreamModule* p_pVideoStreamModule);
    int getSensorType();
    int getSensorStatus();
    void printDebugMsg();
    int paramCheck();
    bool init(const ModuleConfigure& p_objModuleConfigure);
    void uinit();

    // Key-command map and parameter engine.
    int findFromKeyCmdMap(const keycmd* p_pKeyCmdMap, u32 p_nKey, keycmd& p_stKeyCmd);
    int setParameters(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bUpdateCache);
    int flush();

    // Scheme value accessors.
    int setKeyValToCache(u32 p_nScheme, u32 p_nKey, u32 p_nValue, bool p_bAnyScheme);
    int getKeyValFromCache(u32 p_nScheme, u32 p_nKey, u32& p_nValue);
    bool isKeyValSame(const KeyVal& p_stKeyVal);

    // Values and texts.
    int setParameters(const std::string& p_strParameters, bool p_bUpdateCache);
    int setParameter(int p_nKey, int p_nValue, bool p_bUpdateCache);
    bool getParameter(int p_nKey, int& p_nVal);
    bool getParameters(const std::string& p_strIds, std::string& p_strOut);
    bool getAllParameters(std::string& p_strOut);
    bool parseSensorParameter(const std::string& p_strText, std::vector<std::string>& p_vecItems);
    bool getCmdExecStatus(int p_nCmd, int& p_nValue);
    int SensorCheck(std::string& p_strText);
    bool getBeaway(int& p_nVal);
    bool getMirrorValue(int& p_nVal);
    bool setMirrorMode(int p_nVal);
    bool setDNMode(int p_nVal);

    // Schemes.
    int switch_to(int p_nScheme, bool p_bForce = false);
    bool setParamScheme(int p_nScheme);
    bool getParamScheme(int& p_nScheme);
    bool setParamMode(int p_nMode);
    bool getParamMode(int& p_nMode);
    int sensorThread();
    int judgeCurScheme(int& p_nScheme, int& p_nSchedule);
    int LPR_switch_to(int p_nScheme);
    bool getDNState(int& p_nState);
    int restore(int p_nKey);
    bool restoreAeMode();
    bool resetToLastParameters();
    bool resetParameters();

    // Command bridge and special handlers (KeyCmdHandler signature).
    int doIaCmd(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int doIaCmd_User(u32 p_nKey, u32 p_nDir, void* p_pVal);
    int notifyToVideo(int p_nKey, int p_nVal);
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

    // Lens and exposure controls.
    bool focusFar();
    bool focusNear();
    bool zoomIn();
    bool zoomOut();
    bool setZoomValue(int p_nValue);
    bool getZoomValue(int& p_nPosition, int& p_nRatio);
    bool setPTZRunState(int p_nValue);
    bool setFocusValue(int p_nValue);
    bool getFocusValue(int& p_nValue);
    bool setFocusMode(int p_nValue);
    bool getFocusMode(int& p_nValue);
    bool getAFStatistic(unsigned& p_nValue);
    bool irisUp();
    bool irisDown();
    bool setIrisValue(int p_nValue);
    bool getIrisValue(int& p_nValue);
    bool getWDR(int& p_nValue);
    bool setIRSwitch(int p_nValue);
    bool getIRSwitch(int& p_nValue);
    bool setWhiteSwitch(int p_nValue);
    bool getWhiteSwitch(int& p_nValue);
    bool setWhiteMode(int p_nValue);
    bool getWhiteMode(int& p_nValue);
    bool setShutterValue(int p_nIndex);
    bool getShutterValue(int& p_nIndex);
    bool shutterUp();
    bool shutterDown();
    bool getCameraVerInf(std::string& p_strText);
    int getSensorZoomFocusParam(SensorZoomFocusParam& p_objParam);
    int setSensorZoomFocusParam(SensorZoomFocusParam& p_objParam);

    // Ranges and UI files.
    bool getSensorParamRange(int p_nCmd, int& p_nDefault, std::string& p_strRange);
    std::string getUIStyleFile();
    std::string getUILanguageFile(int p_nLanguageId);
    std::string getUICommonFile(int p_nLanguageId);

private:
    // Engine, switching and selection.
    int applyParameters(KeyVal* p_pKeyval, u32 p_nKeyValNum, bool p_bUpdateCache);
    int routeRecord(u32 p_nIndex, KeyVal& p_stKeyVal);
    void applySchemeMode(s32 p_nValue);
    int applyThroughMap(u32 p_nIndex, KeyVal& p_stKeyVal);
    // A switch body runs between claimSwitch (engine lock taken, switching_flag set when
    // no busy flag was) and releaseSwitch (flag cleared, then the lock released).
    bool claimSwitch();
    void waitAndClaimSwitch();
    void releaseSwitch();
    void applySwitch(int p_nScheme, bool p_bForce);
    int switchExclusive(int p_nScheme, bool p_bForce);
    void applyLPRSwitch(int p_nScheme);
    void waitAndClaim(u32 p_nFlag);
    bool isSchemeIndex(int p_nScheme) const;
    void schemeWindow(int p_nScheme, u32& p_nStart, u32& p_nEnd);
    void selectByDayNight();
    void selectBySchedule();
    // The current scheme's stored value of a key (0 when absent), for the handlers.
    u32 storedValue(u32 p_nKey);

    // Start-up and shut-down.
    void buildKeyCmdMap();
    void allocateSchemes();
    // true when the version file already holds m_nVersion and nothing else.
    bool checkVersion();
    void loadSchemes();
    void createParamFile(u32 p_nScheme, char* p_szName);
    void checkStreams(const std::string& p_strHardwareModel);
    void releaseStorage();
    ModuleConfigure storedModuleConfig() const;
    void paramFileName(int p_nScheme, char* p_szName, size_t p_nSize) const;

    // Shutter ladder.
    bool readShutterLadder(std::vector<int>& p_vecLadder);
    bool stepShutter(int p_nStep);

    SysConfig m_stSysConf;
    int m_nCameraID;
    KvMutex m_mutex;
    GThread* m_pSensorThread;
    std::atomic<int> m_nLastScheme;
    std::atomic<int> m_nCurScheme;
    std::atomic<int> m_nParamMode;
    KeyVal** m_ppUserKeyVal;
    KeyVal* m_pUserKeyValBlock;  // the one block holding every scheme array
    KeyVal* m_pstKeyValTmp;
    KeyVal* m_pFctKeyVal;
    u32 m_nKeyValSum;
    KeyVal* m_pstKeyValLPR;
    keycmd* m_pKeyCmdMap;
    u32 m_nVersion;
    const VideoStreamModule* m_pVideoStreamModule;
    MachineInfo m_objMachineInfo;
    SensorStateFlags m_nFlags;
    u32 m_nKeyCmdNum;
    int m_nLastSchedule;
    bool m_bLPRMode;
    std::atomic<bool> m_bShowWDRFalg;
    std::atomic<bool> m_bTimeScheme;
    std::atomic<bool> m_bDNScheme;
    SensorZoomFocusParam m_objZoomFocusParam;
    // The lock flag of m_objZoomFocusParam as doIaCmd reads it on any thread; the record
    // itself is copied in and out under m_objZoomFocusMutex.
    std::atomic<bool> m_bLockZoomFocus{false};
    std::mutex m_objZoomFocusMutex;
    // m_stSysConf owns its style text (released once, by the first uinit).
    bool m_bSysConfHeld;
    // The scheme count for the one check made before m_mutex (resetToLastParameters):
    // a factory reset rewrites m_stSysConf under m_mutex meanwhile.
    std::atomic<u32> m_nSchemeSumSeen{0};
    // Serialises the engine and every read or write of the scheme arrays between host
    // calls and the worker. Never held while anyone waits for the worker to stop.
    std::recursive_mutex m_objEngineLock;
};

#endif
