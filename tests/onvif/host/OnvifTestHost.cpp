// A small HTTP host for the real-client test: one controller on the simulated pipeline,
// the ONVIF endpoint under /onvif/ with HTTP digest through libmicrohttpd, and test
// routes that show what the library holds (GET /state, /calls, /events).
//   onvif-test-host --profile FILE --detail TEXT --users FILE
// Prints "listening PORT" once it serves (on 127.0.0.1, a free port), and runs until
// its standard input closes.
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include <sensordll/ISensorController.h>
#include <sensordll/OnvifEndpoint.h>
#include <sensordll/platform/ModuleConfigure.h>
#include <sensordll/sim/CameraRoot.h>
#include <sensordll/sim/IaSim.h>
#include <sensordll/sim/RecordingVideoModule.h>

namespace {

// The digest hash covers the realm, so the challenge and the later check must use this same
// string. With two different realms every client's answer would fail.
constexpr const char kRealm[] = "onvif-test-host";
constexpr const char kOpaque[] = "0a4f113b";

// State shared by the connection threads, the event sink and the endpoint's message callback.
// eventsMutex guards events, and wakeMutex guards wakes. The controller and endpoint pointers are
// borrowed from main's locals and set before the server starts, so requests can use them without a
// null check.
struct Host {
    ISensorController* controller = nullptr;
    sensoronvif::OnvifEndpoint* endpoint = nullptr;
    sensoronvif::OnvifUserMap users;
    std::mutex eventsMutex;
    std::string events;
    size_t callsSeen = 0;
    std::mutex wakeMutex;  // messages for a waiting PullMessages
    std::condition_variable woken;
    uint64_t wakes = 0;
};

// The body of one request, gathered over several onRequest calls. It is created on the first call
// and deleted in onCompleted.
struct Upload {
    std::string body;
    bool tooLarge = false;
};

MHD_Result reply(MHD_Connection* p_pConnection, int p_nStatus, const std::string& p_strBody,
                 const char* p_szType = "text/plain; charset=utf-8") {
    // The body is often a temporary or a local that is gone before the server has sent it, hence
    // the copying mode.
    MHD_Response* response = MHD_create_response_from_buffer(
        p_strBody.size(), const_cast<char*>(p_strBody.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, "Content-Type", p_szType);
    const MHD_Result result = MHD_queue_response(p_pConnection, static_cast<unsigned>(p_nStatus), response);
    // Queuing took its own reference to the response, so this gives up only ours. Leaving it out
    // would leak one response per request.
    MHD_destroy_response(response);
    return result;
}

MHD_Result collectHeader(void* p_pCls, MHD_ValueKind, const char* p_szKey, const char* p_szValue) {
    // A header can arrive without a value, which is a null pointer here. It is stored as an empty
    // string, since building a std::string from null is undefined.
    static_cast<sensoronvif::OnvifRequest*>(p_pCls)->headers.emplace_back(p_szKey,
                                                                          p_szValue ? p_szValue : "");
    return MHD_YES;
}

// An unknown path matches no branch and gives an empty text, which onRequest still sends with
// status 200.
std::string testRoute(Host& p_objHost, const std::string& p_strUrl, const char* p_szKeys) {
    // Each connection has its thread: one look at a time.
    static std::mutex routes;
    std::lock_guard<std::mutex> one(routes);
    std::ostringstream out;
    if (p_strUrl == "/state") {
        std::istringstream keys(p_szKeys != nullptr ? p_szKeys : "");
        std::string key;
        // With keys=34,2353 the answer has one line per key, such as "34=50". A key the controller
        // cannot read is left out rather than reported, so a client has to look for the missing
        // line.
        while (std::getline(keys, key, ',')) {
            int value = 0;
            if (p_objHost.controller->getParameter(std::atoi(key.c_str()), value))
                out << key << "=" << value << "\n";
        }
        int focus = 0;
        if (p_objHost.controller->getFocusValue(focus)) out << "focus=" << focus << "\n";
    } else if (p_strUrl == "/calls") {
        // The pipeline's SET calls since the last look.
        const std::vector<iasim::Call> calls = iasim::callLog();
        for (size_t i = p_objHost.callsSeen; i < calls.size(); ++i)
            if (calls[i].option == IA_CMD_OPT_SET) out << calls[i].cmd << " " << calls[i].value << "\n";
        // The mark moves past the whole log, including calls that were not SET. With 3 calls seen
        // and 5 logged, this look examines the fourth and fifth, and the next one starts at the
        // sixth. The first look also returns what startup sent.
        p_objHost.callsSeen = calls.size();
    } else if (p_strUrl == "/events") {
        // Draining comes before the lock because the event sink takes eventsMutex itself. Holding
        // it here while waiting for the sink would deadlock. The text is not cleared afterwards,
        // so each look returns the events since the start.
        p_objHost.controller->drainEvents();
        std::lock_guard<std::mutex> lock(p_objHost.eventsMutex);
        out << p_objHost.events;
    }
    return out.str();
}

// libmicrohttpd calls this several times per request: once with the headers only, then once per
// piece of body, and a last time with size 0. Only that last call builds an answer. The Upload
// behind p_ppState carries the body from call to call.
MHD_Result onRequest(void* p_pCls, MHD_Connection* p_pConnection, const char* p_szUrl, const char* p_szMethod,
                     const char*, const char* p_szData, size_t* p_pSize, void** p_ppState) {
    Host& host = *static_cast<Host*>(p_pCls);
    if (*p_ppState == nullptr) {
        *p_ppState = new Upload;
        return MHD_YES;
    }
    Upload& upload = *static_cast<Upload*>(*p_ppState);
    // Setting the size to 0 tells the server that the piece was consumed. The limit is 65537
    // bytes: with 60000 held, a piece of 6000 would make 66000, so it is dropped and the upload is
    // marked too large.
    if (*p_pSize != 0) {
        // Kept only up to one byte past the endpoint's limit: enough to refuse it.
        if (upload.body.size() + *p_pSize > 64 * 1024 + 1)
            upload.tooLarge = true;
        else
            upload.body.append(p_szData, *p_pSize);
        *p_pSize = 0;
        return MHD_YES;
    }
    const std::string url = p_szUrl;
    // rfind with position 0 is a prefix test. A GET outside /onvif/ goes to the test routes
    // without any login, while a GET under /onvif/ still reaches the endpoint.
    if (std::strcmp(p_szMethod, "GET") == 0 && url.rfind("/onvif/", 0) != 0)
        return reply(
            p_pConnection, 200,
            testRoute(host, url, MHD_lookup_connection_value(p_pConnection, MHD_GET_ARGUMENT_KIND, "keys")));
    sensoronvif::OnvifRequest request;
    request.method = p_szMethod;
    request.path = url;
    // An oversized upload is replaced by blanks one byte past 64 KiB, so the endpoint itself meets
    // a body over its limit and words the refusal.
    request.body = upload.tooLarge ? std::string(64 * 1024 + 1, ' ') : upload.body;
    MHD_get_connection_values(p_pConnection, MHD_HEADER_KIND, collectHeader, &request);
    // HTTP digest, when the client sends it: the endpoint is told the user.
    char* user = MHD_digest_auth_get_username(p_pConnection);
    if (user != nullptr) {
        std::string password;
        const bool known = host.users.findPassword(user, password);
        // 300 is the lifetime of a nonce in seconds. An unknown user skips the check and counts as
        // a plain failure.
        const int checked = known ? MHD_digest_auth_check2(p_pConnection, kRealm, user, password.c_str(), 300,
                                                           MHD_DIGEST_ALG_MD5)
                                  : MHD_NO;
        if (checked == MHD_YES) request.authenticatedUser = user;
        MHD_free(user);
        if (checked != MHD_YES) {
            MHD_Response* fail = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
            // An expired nonce is marked as stale, which lets the client retry with the new nonce
            // and the same password. Any other failure is a refusal of the credentials.
            const MHD_Result r = MHD_queue_auth_fail_response2(
                p_pConnection, kRealm, kOpaque, fail, checked == MHD_INVALID_NONCE ? MHD_YES : MHD_NO,
                MHD_DIGEST_ALG_MD5);
            MHD_destroy_response(fail);
            return r;
        }
    }
    sensoronvif::OnvifResponse response = host.endpoint->handle(request);
    if (response.later) {
        // A waiting PullMessages: this connection's own thread waits for a message.
        const auto later = response.later;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(response.waitMs);
        std::unique_lock<std::mutex> lock(host.wakeMutex);
        for (;;) {
            // The counter is read before asking for messages. A message that arrives between
            // later() and the wait then makes wakes differ from seen, and the wait returns at once
            // instead of missing it. The lock is released around later() because onMessages takes
            // the same mutex.
            const uint64_t seen = host.wakes;
            lock.unlock();
            const bool last = std::chrono::steady_clock::now() >= deadline;
            if (later(last, response)) break;
            lock.lock();
            host.woken.wait_until(lock, deadline, [&] { return host.wakes != seen; });
        }
    }
    // This runs after the endpoint, because a request without HTTP digest may carry a token in its
    // body. If the body mentions Security, the endpoint's own answer is passed on instead of a
    // digest challenge.
    if (response.authenticationRequired && request.body.find("Security") == std::string::npos) {
        // No credentials at all: offer HTTP digest.
        MHD_Response* fail = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
        const MHD_Result r =
            MHD_queue_auth_fail_response2(p_pConnection, kRealm, kOpaque, fail, MHD_NO, MHD_DIGEST_ALG_MD5);
        MHD_destroy_response(fail);
        return r;
    }
    MHD_Response* out = MHD_create_response_from_buffer(
        response.body.size(), const_cast<char*>(response.body.data()), MHD_RESPMEM_MUST_COPY);
    for (const auto& header : response.headers)
        MHD_add_response_header(out, header.first.c_str(), header.second.c_str());
    const MHD_Result result = MHD_queue_response(p_pConnection, static_cast<unsigned>(response.status), out);
    MHD_destroy_response(out);
    return result;
}

void onCompleted(void*, MHD_Connection*, void** p_ppState, MHD_RequestTerminationCode) {
    delete static_cast<Upload*>(*p_ppState);
    *p_ppState = nullptr;
}

const char* option(int argc, char** argv, const char* p_szName) {
    // The bound i + 1 < argc means that an option given as the last word has no value and counts
    // as absent. The first match wins.
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], p_szName) == 0) return argv[i + 1];
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    const char* profileFile = option(argc, argv, "--profile");
    const char* detail = option(argc, argv, "--detail");
    const char* usersFile = option(argc, argv, "--users");
    if (profileFile == nullptr || detail == nullptr || usersFile == nullptr) {
        std::cerr << "usage: onvif-test-host --profile FILE --detail TEXT --users FILE\n";
        return 2;
    }
    Host host;
    std::ifstream users(usersFile);
    std::string line;
    while (std::getline(users, line)) {
        const size_t colon = line.find(':');
        // Splitting at the first colon lets a password contain colons: "operator:a:b" gives the
        // user operator and the password "a:b". Lines without a colon are skipped.
        if (colon != std::string::npos) host.users.add(line.substr(0, colon), line.substr(colon + 1));
    }
    simhost::RootOptions rootOptions;
    rootOptions.dataDir = SENSOR_SOURCE_DIR "/data";
    std::string error;
    std::unique_ptr<simhost::CameraRoot> root = simhost::CameraRoot::create(rootOptions, error);
    if (!root) {
        std::cerr << error << "\n";
        return 1;
    }
    root->activate();
    iasim::SensorProfile profile;
    if (!iasim::loadProfileFile(profileFile, profile, error)) {
        std::cerr << error << "\n";
        return 1;
    }
    // The profile is put in place before controller.init, so the controller starts on the chosen
    // sensor.
    iasim::setProfile(0, profile);
    simhost::RecordingVideoModule video;
    ISensorController controller;
    controller.setVideoStreamModule(&video);
    ModuleConfigure module;
    module.setModuleId(4);
    module.setParameters("sensor=imx385");
    module.setDetail(detail);
    controller.init(module);
    // The sink is installed before the endpoint exists. Until this pointer is set, events are only
    // recorded in host.events and not published.
    std::atomic<sensoronvif::OnvifEndpoint*> onvif{nullptr};
    controller.setEventSink([&host, &onvif](const SensorEvent& e) {
        {
            std::lock_guard<std::mutex> lock(host.eventsMutex);
            host.events += sensorEventText(e) + "\n";
        }
        if (sensoronvif::OnvifEndpoint* endpoint = onvif.load()) endpoint->publish(1, e);
    });
    host.controller = &controller;

    sensoronvif::OnvifEndpointConfig config;
    config.channels.push_back(sensoronvif::OnvifChannel::fixed(1, controller));
    config.users = &host.users;
    config.httpDigest = true;
    config.device.model = "onvif-test-host";
    config.device.firmwareVersion = "1";
    config.onMessages = [&host] {
        std::lock_guard<std::mutex> lock(host.wakeMutex);
        ++host.wakes;
        host.woken.notify_all();
    };
    sensoronvif::OnvifEndpoint endpoint(std::move(config));
    host.endpoint = &endpoint;
    // Events from startup are drained while onvif is still null, so they show up under /events but
    // are not published to ONVIF subscribers.
    controller.drainEvents();
    onvif = &endpoint;

    sockaddr_in loopback{};
    loopback.sin_family = AF_INET;
    loopback.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which is read back from the daemon below.
    loopback.sin_port = 0;
    // One thread per connection is required here: a waiting PullMessages blocks inside onRequest
    // and would otherwise hold up all other clients.
    MHD_Daemon* daemon = MHD_start_daemon(
        MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_ERROR_LOG, 0, nullptr, nullptr,
        &onRequest, &host,
        MHD_OPTION_NOTIFY_COMPLETED, &onCompleted, nullptr, MHD_OPTION_SOCK_ADDR, &loopback, MHD_OPTION_END);
    if (daemon == nullptr) {
        std::cerr << "the HTTP server did not start\n";
        return 1;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    // std::endl also flushes, so a parent process reading through a pipe sees the port at once.
    std::cout << "listening " << info->port << std::endl;
    std::atomic<bool> running{true};
    std::thread ticker([&] {
        while (running) {
            endpoint.tick();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    char c;
    // Input bytes are thrown away. read returns 0 at end of input and -1 on error, and both end
    // the loop.
    while (read(STDIN_FILENO, &c, 1) > 0) {
    }
    // The order matters: the ticker and the server both use the endpoint, so they stop first. The
    // sink refers to locals that are destroyed before the controller, so it is cleared before main
    // returns.
    running = false;
    ticker.join();
    MHD_stop_daemon(daemon);
    controller.clearEventSink();
    onvif = nullptr;
    controller.uinit();
    return 0;
}
