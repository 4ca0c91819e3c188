// The ONVIF endpoint on a started controller over the simulated pipeline, with one
// user, a fixed clock, and helpers that build requests and read responses.
#ifndef TESTS_ONVIF_TEST_SUPPORT_H
#define TESTS_ONVIF_TEST_SUPPORT_H

#include <tinyxml2.h>

#include <chrono>
#include <memory>
#include <string>

#include <sensordll/OnvifEndpoint.h>

#include "ControllerTestSupport.h"

namespace onviftest {

// One of the sample units: its sensor profile, module and machine.
struct Unit {
    const char* name;  // also the profile's name in data/profiles
    const char* detail;
    int moduleId;
    int deviceType;
    const char* hardware;
    int channel;
};

extern const Unit kFixedLens;
extern const Unit kMotorZoom;
extern const Unit kThermal;

constexpr const char kUser[] = "operator";
constexpr const char kPassword[] = "s3cret pass";

// 2026-03-01T10:00:00Z
constexpr int64_t kNowSeconds = 1772359200;

namespace ns {
constexpr const char kDevice[] = "http://www.onvif.org/ver10/device/wsdl";
constexpr const char kMedia[] = "http://www.onvif.org/ver10/media/wsdl";
constexpr const char kImaging[] = "http://www.onvif.org/ver20/imaging/wsdl";
constexpr const char kSchema[] = "http://www.onvif.org/ver10/schema";
}  // namespace ns

// "2026-03-01T10:00:00Z" plus an offset in seconds.
std::string isoTime(int64_t p_nOffsetSeconds = 0);

// A WS-Security header with a PasswordDigest token.
std::string securityHeader(const std::string& p_strUser, const std::string& p_strPassword,
                           const std::string& p_strNonce, const std::string& p_strCreated);

// A SOAP 1.2 envelope around an operation; the header may be empty.
std::string envelope(const std::string& p_strOperation, const std::string& p_strHeader);

// A parsed response and element look-ups by local names ("Body/Fault/Code/Value").
class Answer {
public:
    explicit Answer(const sensoronvif::OnvifResponse& p_objResponse);
    int status() const { return m_objResponse.status; }
    const sensoronvif::OnvifResponse& response() const { return m_objResponse; }
    bool wellFormed() const { return m_bParsed; }
    // The first element on the path from the envelope's Body; null when absent.
    const tinyxml2::XMLElement* find(const std::string& p_strPath) const;
    std::string text(const std::string& p_strPath) const;
    bool has(const std::string& p_strPath) const { return find(p_strPath) != nullptr; }
    // "env:Sender ter:InvalidArgVal ter:SettingsInvalid", empty for no fault.
    std::string faultCodes() const;
    std::string reason() const { return text("Fault/Reason/Text"); }
    // Every text of the repeated last element of the path.
    std::vector<std::string> texts(const std::string& p_strPath) const;

private:
    sensoronvif::OnvifResponse m_objResponse;
    tinyxml2::XMLDocument m_objDoc;
    bool m_bParsed = false;
};

// A started unit and its endpoint.
class OnvifTest : public controllertest::ControllerTest {
protected:
    void TearDown() override;

    // Starts the controller of the unit and an endpoint for it.
    void startUnit(const Unit& p_objUnit, sensoronvif::OnvifEndpointConfig p_objConfig = {});
    sensoronvif::OnvifEndpoint& endpoint() { return *m_pEndpoint; }
    const Unit& unit() const { return *m_pUnit; }
    std::string source() const { return "VideoSource_" + std::to_string(m_pUnit->channel); }

    // The operation sent to the service of its namespace, with a fresh valid token unless
    // a header is given (an empty one sends no token).
    Answer call(const std::string& p_strOperation);
    Answer callWith(const std::string& p_strOperation, const std::string& p_strHeader);
    Answer post(const std::string& p_strPath, const std::string& p_strBody);
    // <ns:Op xmlns:ns="..."><ns:VideoSourceToken>...</ns:VideoSourceToken>inner</ns:Op>
    std::string imagingOp(const std::string& p_strName, const std::string& p_strInner = std::string()) const;
    std::string freshToken();

    // The clock the endpoint reads.
    int64_t m_nClockSeconds = kNowSeconds;
    sensoronvif::OnvifUserMap m_objUsers;

private:
    std::unique_ptr<sensoronvif::OnvifEndpoint> m_pEndpoint;
    const Unit* m_pUnit = nullptr;
    int m_nNonce = 0;
};

}  // namespace onviftest

#endif
