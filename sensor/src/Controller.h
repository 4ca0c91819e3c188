// The implementation of a controller: everything ISensorController holds and does. The
// public class forwards each call here; nothing of this layout is installed. Not exported.
#ifndef SENSOR_CONTROLLER_H
#define SENSOR_CONTROLLER_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ControllerAddOns.h"
#include "ControllerPrivate.h"
#include "ISensorController.h"
#include "StateFlags.h"
#include "framework/GThread.h"
#include "framework/KvMutex.h"
#include "framework/MachineInfo.h"

namespace sensorctl {

class Controller {
public:
    // p_objFace: the public object, whose handlers the key-command map names.
    explicit Controller(ISensorController& p_objFace);
    ~Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;
    // The implementation of a public object.
    static Controller& of(ISensorController& p_objFace) { return *p_objFace.m_pImpl; }
    static const Controller& of(const ISensorController& p_objFace) { return *p_objFace.m_pImpl; }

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
    bool validateParameters(const std::string& p_strParameters, std::string& p_strReport);
    bool validateParameters(const KeyVal* p_pKeyval, u32 p_nKeyValNum, std::string& p_strReport);
    bool exportScheme(int p_nScheme, std::string& p_strText);
    bool importScheme(int p_nScheme, const std::string& p_strText, std::string& p_strReport);
    bool setEventSink(const SensorEventSink& p_fnSink, u32 p_nQueueSize = SNS_EVENT_QUEUE_DEFAULT);
    void clearEventSink();
    u32 getDroppedEvents();
    void drainEvents();
    bool getSwitchHistory(std::vector<SchemeSwitchRecord>& p_vecOut);
    u32 getSwitchesPerHour();
    bool setDayNightCalm(u32 p_nDwell, u32 p_nHold);
    bool getDayNightCalm(u32& p_nDwell, u32& p_nHold);

private:
    ISensorController& m_objFace;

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
    void applySwitch(int p_nScheme, bool p_bForce, SwitchReason p_eReason);
    int switchExclusive(int p_nScheme, bool p_bForce, SwitchReason p_eReason);
    void applyLPRSwitch(int p_nScheme, SwitchReason p_eReason);
    void waitAndClaim(u32 p_nFlag);
    bool isSchemeIndex(int p_nScheme) const;
    bool isUserScheme(int p_nScheme) const;
    void schemeWindow(int p_nScheme, u32& p_nStart, u32& p_nEnd);
    void selectByDayNight();
    bool calmAllows(int p_nScheme);
    void selectBySchedule();
    // The current scheme's stored value of a key (0 when absent), for the handlers.
    u32 storedValue(u32 p_nKey);

    // Value checks.
    bool mapHasKey(u32 p_nKey) const;
    bool judgeRecord(const KeyVal& p_stKeyVal, std::string& p_strReport);

    // Reports to the switch history and the event sink.
    SwitchReason switchReason(SwitchReason p_eAsked) const;
    void noteSwitch(int p_nFrom, int p_nTo, SwitchReason p_eReason);
    bool eventsWanted() const;
    void noteApplied(u32 p_nKey, bool p_bHasOld, s32 p_nOld, s32 p_nNew);
    void noteCorrected(u32 p_nKey, s32 p_nAsked, s32 p_nGot);
    void noteStored(int p_nScheme, int p_nResult);

    // Start-up and shut-down.
    void buildKeyCmdMap();
    void allocateSchemes();
    void readDayNightCalm();
    // true when the version file already holds m_nVersion and nothing else.
    bool checkVersion();
    void loadSchemes();
    int createParamFile(u32 p_nScheme, char* p_szName);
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
    // Events, switch history and the calm day/night rule.
    std::unique_ptr<ControllerAddOns> m_pAddOns;
    // User schemes whose file exists but could not be read: their file is not written
    // until it has been read or the controller reset.
    std::vector<bool> m_vecSchemeUnread;
    bool m_bFilesStored{true};  // the last start-up wrote every file it had to
};

}  // namespace sensorctl

#endif
