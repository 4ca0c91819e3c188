/**
 * @file
 * @brief Unit identity from the machine information file.
 */
#ifndef PLATFORM_MACHINE_INFO_H
#define PLATFORM_MACHINE_INFO_H
#include <string>

/// Unit identity read from the machine information file.
class MachineInfo {
public:
    /// @return The device type id (DeviceType).
    int getDeviceType() const { return m_nDeviceType; }
    /// @return The hardware model, e.g. "Hi3516AV200".
    const std::string& getHardwareModel() const { return m_strHardwareModel; }
    /// @return The hardware code.
    const std::string& getHardwareCode() const { return m_strHardwareCode; }
    /// Sets the device type id.
    void setDeviceType(int type) { m_nDeviceType = type; }
    /// Sets the hardware model.
    void setHardwareModel(const std::string& model) { m_strHardwareModel = model; }
    /// Sets the hardware code.
    void setHardwareCode(const std::string& code) { m_strHardwareCode = code; }

private:
    int m_nDeviceType = 0;
    std::string m_strHardwareModel;
    std::string m_strHardwareCode;
};

/// Reader of the machine information file.
class SystemInfoParser {
public:
    /// Fills info from an INI file; fields the file lacks keep their values.
    /// @return false when the file is missing or malformed.
    static bool parseMachineInfo(const std::string& path, MachineInfo& info);
};

/// Device type ids of the machine information.
class DeviceType {
public:
    /// The ids.
    enum {
        IPCAMERA = 1,
        IPDOME = 4,
        LPR = 8,
        FACE_DETECT = 9,
        VEHICLE_DETECT = 11,
        THERMAL_DEVICE = 13,
        THERMAL_DOUBLE_SENSOR_DEVICE = 14,
        IPP = 15,
        AIMULTI_OBJECT_DETECT = 16,
        HUMAN_TEMPERATURE = 17,
        FISHEYE = 18,
        THERMAL_DOUBLE_SENSOR_DOME_DEVICE = 19,
        DOMECORE = 20,
        DOMECORE_THERMAL_DEVICE = 104,
    };
    /// Sets the id.
    void setDeviceTypeId(int id) { m_nId = id; }
    /// @return The id.
    int getDeviceTypeId() const { return m_nId; }

private:
    int m_nId = 0;
};
#endif
