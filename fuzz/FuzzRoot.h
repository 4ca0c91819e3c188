// A camera root for the fuzz targets: a copy of the sample tree in a fresh temporary
// directory, start-up made cheap (virtual clock, so no pause; the fuzz build's stand-in
// skips fsync) and the library's console output sent nowhere.
#ifndef FUZZ_FUZZ_ROOT_H
#define FUZZ_FUZZ_ROOT_H

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sensordll/ISensorController.h>
#include <sensordll/platform/ModuleConfigure.h>
#include <sensordll/sim/SimClock.h>

namespace fuzzroot {

// The schedule settings first, as every style must list them, then settings of each kind
// of handler: plain commands, records, day/night, mirror, anti-shake, placeholders; and
// of each kind of limit: ranges, options, the sensor's lists, a read-only setting.
constexpr const char kCompactStyle[] = R"(<style>
<tab key="schedule">
<setting id="8000" value="0"><option index="0"/><option index="1"/><option index="2"/></setting>
<setting id="8001" value="0" min="0" max="24"/><setting id="8002" value="0" min="0" max="59"/>
<setting id="8003" value="24" min="0" max="24"/><setting id="8004" value="0"/>
</tab>
<tab key="image">
<setting id="34" value="50" min="0" max="100"/><setting id="2353" value="50" min="-5"/><setting id="16" value="0"><option index="0"/><option index="1"/></setting>
<setting id="49" value="10"/><setting id="96" value="0"/><setting id="144" value="2"><option index="0"/><option index="1"/><option index="2"/></setting>
<setting id="145" value="30"/><setting id="146" value="60"/><setting id="149" value="6"/><setting id="150" value="0"/>
<setting id="151" value="18"/><setting id="152" value="0"/><setting id="154" value="3"/><setting id="161" value="0"/>
<setting id="163" value="50"/><setting id="2368" value="0"/><setting id="10" value="0"/><setting id="112" value="0" enable_list=""/>
<setting id="128" value="0" enable_list=""/><setting id="2416" value="0"/><setting id="2384" value="0"/><setting id="2385" value="0"/>
<setting id="11" value="0"/><setting id="1536" value="0"/><setting id="2432" value="0"/><setting id="2434" value="0" readonly="1"/>
</tab>
<tab key="lens"><setting id="1584" value="0"/></tab>
</style>)";

constexpr const char kCompactDiversity[] =
    R"(<FixedLens lens="F2.8,F3.6"><Delete tab_key="lens"/></FixedLens>)";

inline const std::string& dir() {
    static const std::string s_dir = [] {
        namespace fs = std::filesystem;
        // Memory-backed when there is one: every start-up creates and renames files.
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string tmpl = (base / "sensor-fuzz-XXXXXX").string();
        if (mkdtemp(&tmpl[0]) == nullptr) abort();
        fs::copy(fs::path(SENSOR_SOURCE_DIR) / "data" / "rootfs", tmpl,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (const char* d : {"mnt/mtd/code/config_file", "mnt/mtd/sign", "mnt/mtd/log", "tmp"})
            fs::create_directories(fs::path(tmpl) / d);
        // Small style documents: the targets are about other files, and each start-up
        // parses, merges and adapts the style once.
        const std::string styleDir = tmpl + "/hd1/moduleConfig/sensorConfig/";
        for (const char* name : {"Style.xml", "Style_dome.xml", "Style_Thermal.xml"})
            std::ofstream(styleDir + "style/" + name, std::ios::trunc) << kCompactStyle;
        for (const char* name :
             {"StyleDiversity.xml", "StyleDiversity_dome.xml", "StyleDiversity_Thermal.xml"})
            std::ofstream(styleDir + "styleDiversity/" + name, std::ios::trunc) << kCompactDiversity;
        setenv("SENSOR_ROOT", tmpl.c_str(), 1);
        simclock::setMode(simclock::Mode::Virtual);
        // Debug and newline output of every call would dominate the run.
        const int devNull = open("/dev/null", O_WRONLY);
        if (devNull >= 0) dup2(devNull, STDOUT_FILENO);
        return tmpl;
    }();
    return s_dir;
}

inline std::string path(const std::string& devicePath) { return dir() + devicePath; }

inline void writeFile(const std::string& devicePath, const std::string& content) {
    std::ofstream out(path(devicePath), std::ios::binary | std::ios::trunc);
    out << content;
}

inline void removeFile(const std::string& devicePath) { unlink(path(devicePath).c_str()); }

// The sample bullet module.
inline ModuleConfigure bulletModule() {
    ModuleConfigure module;
    module.setModuleId(3);
    module.setParameters("sensor=imx385");
    module.setDetail("(max_scheme=4)(lens=F2.8)(isInfrared=1)(model=B2)");
    return module;
}

// A controller started once on the root with the bullet module; it runs until the
// process ends, as on the camera.
inline ISensorController& startedController() {
    static ISensorController* controller = [] {
        dir();
        ISensorController* started = new ISensorController;
        started->init(bulletModule());
        return started;
    }();
    return *controller;
}

}  // namespace fuzzroot

#endif
