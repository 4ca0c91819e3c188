// Camera module configuration: id, parameters text and detail text of one module.
#ifndef PLATFORM_MODULE_CONFIGURE_H
#define PLATFORM_MODULE_CONFIGURE_H
#include <string>
#include <vector>

class ModuleConfigure {
public:
    int getModuleId() const { return m_nModuleId; }
    const std::string& getDetail() const { return m_strDetail; }
    const std::string& getParameters() const { return m_strParameters; }
    void setModuleId(int id) { m_nModuleId = id; }
    void setDetail(const std::string& detail) { m_strDetail = detail; }
    void setParameters(const std::string& parameters) { m_strParameters = parameters; }

private:
    int m_nModuleId = 0;
    std::string m_strDetail;
    std::string m_strParameters;
};

class ModuleConfigureParser {
public:
    // Appends to list the modules of the file that fit the hardware model and code
    // (a module without model or code attributes fits every unit). false when the file
    // cannot be read or parsed; list is then left as it was.
    static bool parse(const std::string& path, const std::string& hardwareModel,
                      const std::string& hardwareCode, std::vector<ModuleConfigure>& list);
};
#endif
