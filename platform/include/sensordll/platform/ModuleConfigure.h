/**
 * @file
 * @brief Camera module configuration: id, parameters text and detail text of one module.
 */
#ifndef PLATFORM_MODULE_CONFIGURE_H
#define PLATFORM_MODULE_CONFIGURE_H
#include <string>
#include <vector>

/// Configuration of one camera module: id, parameters text and detail text.
class ModuleConfigure {
public:
    /// @return The module id.
    int getModuleId() const { return m_nModuleId; }
    /// @return The detail text, groups "(name=value)".
    const std::string& getDetail() const { return m_strDetail; }
    /// @return The parameters text.
    const std::string& getParameters() const { return m_strParameters; }
    /// Sets the module id.
    void setModuleId(int id) { m_nModuleId = id; }
    /// Sets the detail text.
    void setDetail(const std::string& detail) { m_strDetail = detail; }
    /// Sets the parameters text.
    void setParameters(const std::string& parameters) { m_strParameters = parameters; }

private:
    int m_nModuleId = 0;
    std::string m_strDetail;
    std::string m_strParameters;
};

/// Reader of the module configuration file.
class ModuleConfigureParser {
public:
    /// Appends to list the modules of the file that fit the hardware model and code
    /// (a module without model or code attributes fits every unit).
    /// @return false when the file cannot be read or parsed; list is then left as it was.
    static bool parse(const std::string& path, const std::string& hardwareModel,
                      const std::string& hardwareCode, std::vector<ModuleConfigure>& list);
};
#endif
