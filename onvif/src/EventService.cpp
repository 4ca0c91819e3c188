// The Event service: the library's change events through pull points. Settings
// changes, scheme switches (the current preset, a property with its initial state) and
// their reasons, under the project's topic namespace. Pull points are bounded in count,
// queue and lifetime; a waiting PullMessages holds no thread (Reply::later).
#include <sys/random.h>

#include <algorithm>
#include <cstring>

#include <sensordll/ISensorController.h>

#include "EndpointPrivate.h"
#include "ImagingTable.h"
#include "Values.h"

namespace sensoronvif {

namespace {

using Clock = std::chrono::system_clock;

// Turns controller events into ONVIF notifications and hands them out through pull points that
// clients create, poll, renew and end. publish() copies an event into the queue of each
// subscription whose filter wants its topic; pullMessages() takes events out again and has
// notificationMessages() write them as XML. The subscriptions are shared state under
// m_objEventsMutex, which is released before a callback or a controller is called. Ended pull
// points are removed when the list is next used here. The end of a request's path is the id of its
// subscription.
constexpr const char kPullPointPath[] = "event_service/pull-";
constexpr const char kConcreteSet[] = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
// wants() compares topic names as plain text, so the prefix is fixed to snst and topicFilter()
// rewrites a client's own prefix to it. getEventProperties() spells the same names as nested
// elements and has to change with them.
constexpr const char kSettingTopic[] = "snst:ImagingSettings/Value";
constexpr const char kPresetTopic[] = "snst:ImagingPreset/Current";
constexpr int kDefaultLifetimeSeconds = 60;
constexpr size_t kMaxMessageLimit = 1024;

// The value is escaped, the name is not, so names have to be literals that are valid in an
// attribute. message() relies on this and inserts the items as finished XML.
std::string item(const char* p_szName, const std::string& p_strValue) {
    return std::string("<tt:SimpleItem Name=\"") + p_szName + "\" Value=\"" + escapeXml(p_strValue) + "\"/>";
}

std::string message(const char* p_szTopic, Clock::time_point p_tTime, const char* p_szOperation,
                    const std::string& p_strSource, const std::string& p_strData) {
    return std::string("<wsnt:NotificationMessage><wsnt:Topic Dialect=\"") + kConcreteSet + "\">" + p_szTopic +
           "</wsnt:Topic><wsnt:Message><tt:Message UtcTime=\"" + formatDateTime(p_tTime) +
           "\" PropertyOperation=\"" + p_szOperation + "\"><tt:Source>" + p_strSource +
           "</tt:Source><tt:Data>" + p_strData + "</tt:Data></tt:Message></wsnt:Message></wsnt:NotificationMessage>";
}

// The settings path of a key in the field table, or empty.
std::string fieldOfKey(u32 p_nKey) {
    // Rows with '[' in the path are passed over. A key that has only such rows yields an empty
    // string, and its notification then carries the Key without a Field.
    for (size_t i = 0; i < kFieldRowCount; ++i)
        if (kFieldRows[i].key == p_nKey && std::strchr(kFieldRows[i].path, '[') == nullptr)
            return kFieldRows[i].path;
    return std::string();
}

// A correction is reported as coming from the sensor whatever eSource holds.
const char* sourceName(const SensorEvent& p_stEvent) {
    return p_stEvent.eKind == SensorEventKind::ValueCorrected ? "sensor" : valueSourceName(p_stEvent.eSource);
}

// A lifetime asked as a duration or an absolute time, kept within 1 s and the maximum.
bool lifetimeOf(const std::string& p_strText, Clock::time_point p_tNow, int p_nMaxSeconds,
                Clock::time_point& p_tEnd) {
    double seconds = kDefaultLifetimeSeconds;
    Clock::time_point absolute;
    // Empty text keeps the default of 60 s. Text that is neither a duration nor a date is refused
    // and does not fall back to the default.
    if (p_strText.empty()) {
    } else if (parseDuration(p_strText, seconds)) {
    } else if (parseDateTime(p_strText, absolute)) {
        seconds = std::chrono::duration<double>(absolute - p_tNow).count();
    } else {
        return false;
    }
    // With a maximum of 3600, 0.2 becomes 1, 10000 becomes 3600, and 90.7 is cut to 90 by the cast
    // below. An absolute time already past gives a negative number here and ends as 1 s. Clamping
    // before the cast keeps a huge duration from overflowing the long.
    seconds = std::min<double>(p_nMaxSeconds, std::max(1.0, seconds));
    p_tEnd = p_tNow + std::chrono::seconds(static_cast<long>(seconds));
    return true;
}

Fault unknownSubscription() {
    return senderFault("ter:InvalidArgVal", "", "no such pull point: it was unsubscribed or has ended");
}

// Gives 24 hex digits, two for each of the 12 bytes. The fixed length matters to the caller, which
// appends a counter: equal random parts still end in different ids.
std::string randomId() {
    unsigned char bytes[12] = {};
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const auto t = Clock::now().time_since_epoch().count();
        std::memcpy(bytes, &t, sizeof t);
    }
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) out += {digits[b >> 4], digits[b & 15]};
    return out;
}

// The namespace a prefix of an element's text stands for.
std::string prefixNamespace(const tinyxml2::XMLElement* p_pElement, const std::string& p_strPrefix) {
    const std::string attr = "xmlns:" + p_strPrefix;
    // Walks outwards, so the nearest declaration of the prefix wins, as XML scoping demands. The
    // root's parent is the document, for which ToElement() returns null, and that ends the loop.
    for (const tinyxml2::XMLElement* e = p_pElement; e != nullptr;
         e = e->Parent() ? e->Parent()->ToElement() : nullptr)
        if (const char* value = e->Attribute(attr.c_str())) return value;
    return std::string();
}

// The topics a Filter asks for, as "snst:..." names ("snst:X//." for X and below);
// empty for every topic. Topics of other namespaces match none of this service's.
bool topicFilter(const tinyxml2::XMLElement* p_pFilter, std::vector<std::string>& p_vecTopics,
                 std::string& p_strWhy) {
    if (p_pFilter == nullptr) return true;
    for (const tinyxml2::XMLElement* e = p_pFilter->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        // Other filter kinds are refused and not skipped: a client whose filter was silently
        // dropped would receive events it meant to exclude.
        if (localName(e) != "TopicExpression") {
            p_strWhy = "only topic filters are taken, not " + localName(e);
            return false;
        }
        const char* dialect = e->Attribute("Dialect");
        if (dialect == nullptr || std::strcmp(dialect, kConcreteSet) != 0) {
            p_strWhy = std::string("topic expressions are taken in the dialect ") + kConcreteSet;
            return false;
        }
        const std::string text = textOf(e);
        size_t start = 0;
        // Splits alternatives at '|'. For "a:X|a:Y" start goes 0, 4, 8, and 8 is past the 7
        // characters. Because of <=, a trailing '|' or an empty text still yields an empty topic,
        // which is refused below.
        while (start <= text.size()) {
            const size_t bar = text.find('|', start);
            std::string topic = text.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            start = bar == std::string::npos ? text.size() + 1 : bar + 1;
            const size_t colon = topic.find(':');
            if (colon == std::string::npos || topic.empty()) {
                p_strWhy = "the topic '" + topic + "' names no namespace prefix";
                return false;
            }
            // The client may choose any prefix, as its namespace decides: with t bound to
            // ns::kTopics, "t:ImagingPreset/Current" is stored as "snst:ImagingPreset/Current".
            if (prefixNamespace(e, topic.substr(0, colon)) == ns::kTopics)
                p_vecTopics.push_back("snst" + topic.substr(colon));
            else
                p_vecTopics.push_back(std::string());  // asks for something, none of ours
        }
    }
    return true;
}

bool wants(const Subscription& p_objSubscription, const char* p_szTopic) {
    if (p_objSubscription.topics.empty()) return true;
    const std::string topic = p_szTopic;
    for (const std::string& asked : p_objSubscription.topics) {
        if (asked == topic) return true;
        // For "snst:ImagingPreset//." the parent is "snst:ImagingPreset", which matches itself and
        // "snst:ImagingPreset/Current". The slash added in the comparison keeps out a longer
        // sibling name such as "snst:ImagingPresetX".
        const size_t any = asked.rfind("//.");
        if (any != std::string::npos && any + 3 == asked.size() && !asked.empty()) {
            const std::string parent = asked.substr(0, any);
            if (topic == parent || topic.compare(0, parent.size() + 1, parent + "/") == 0) return true;
        }
    }
    return false;
}

}  // namespace

// Judges the form of the path alone and takes no lock; subscriptionOf() finds out whether the pull
// point exists. Ids made here fit the limit of 64: 24 hex digits and a counter of at most 20.
bool OnvifEndpoint::Impl::isSubscriptionPath(const std::string& p_strPath) const {
    const std::string prefix = m_objConfig.basePath + kPullPointPath;
    return p_strPath.size() > prefix.size() && p_strPath.size() <= prefix.size() + 64 &&
           p_strPath.compare(0, prefix.size(), prefix) == 0;
}

// Needs m_objEventsMutex held. Erasing moves later elements, so a Subscription pointer obtained
// before this call must not be used after it.
void OnvifEndpoint::Impl::dropEnded(Clock::time_point p_tNow) {
    m_vecSubscriptions.erase(std::remove_if(m_vecSubscriptions.begin(), m_vecSubscriptions.end(),
                                            [p_tNow](const Subscription& s) { return s.termination <= p_tNow; }),
                             m_vecSubscriptions.end());
}

// Ended pull points go first, so a request after the termination time finds nothing. The returned
// pointer refers into m_vecSubscriptions and holds until the lock is released or the vector
// changes.
Subscription* OnvifEndpoint::Impl::subscriptionOf(const Call& p_objCall, Fault& p_objFault) {
    dropEnded(now());
    const std::string prefix = m_objConfig.basePath + kPullPointPath;
    const std::string id = p_objCall.path.size() > prefix.size() ? p_objCall.path.substr(prefix.size()) : "";
    for (Subscription& s : m_vecSubscriptions)
        if (!id.empty() && s.id == id) return &s;
    p_objFault = unknownSubscription();
    return nullptr;
}

void OnvifEndpoint::Impl::publish(int p_nChannel, const SensorEvent& p_stEvent) {
    switch (p_stEvent.eKind) {
        case SensorEventKind::SchemeSwitched:
        case SensorEventKind::ValueApplied:
        case SensorEventKind::ValueCorrected:
            break;
        case SensorEventKind::FileStored:
        case SensorEventKind::AssertionReported:
            return;
    }
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_objEventsMutex);
        const Clock::time_point time = now();
        dropEnded(time);
        const char* topic = p_stEvent.eKind == SensorEventKind::SchemeSwitched ? kPresetTopic : kSettingTopic;
        for (Subscription& s : m_vecSubscriptions) {
            // Filtering on entry keeps unwanted events from taking places in the bounded queue and
            // from waking a waiting pull.
            if (!wants(s, topic)) continue;
            // A full queue loses its oldest message: a slow client cannot grow it.
            if (s.queue.size() >= m_objConfig.maxQueuedEvents) s.queue.pop_front();
            s.queue.push_back({p_nChannel, p_stEvent, time});
            queued = true;
        }
    }
    // Called after the lock is released: std::mutex is not recursive, and a callback that asks a
    // waiting answer again would come back to m_objEventsMutex and block.
    if (queued && m_objConfig.onMessages) m_objConfig.onMessages();
}

// Formats the messages outside the events lock: the controllers are asked for the
// preset tokens and, when due, the current state.
std::string OnvifEndpoint::Impl::notificationMessages(const std::vector<QueuedEvent>& p_vecEvents,
                                                      bool p_bSynchronize) {
    std::string out;
    // Messages are grouped by channel in configuration order: the current state first when it is
    // due, then that channel's events, oldest first. An event of a channel that is not configured
    // writes nothing.
    for (const OnvifChannel& channel : m_objConfig.channels) {
        const std::string source = item("VideoSourceToken", "VideoSource_" + std::to_string(channel.channel));
        int users = 0;
        std::string initial;
        channel.access([&](ISensorController& c) {
            // Counted even when no synchronization is due, because presetToken() needs the number
            // for the events below; the early return therefore comes after it.
            users = userSchemes(c);
            if (!p_bSynchronize) return;
            int current = -1;
            if (!c.getParamScheme(current) || current < 0) return;
            // The reason of the last switch, as the switch history keeps it.
            std::vector<SchemeSwitchRecord> history;
            std::string reason = switchReasonName(SwitchReason::StartUp);
            if (c.getSwitchHistory(history) && !history.empty()) reason = switchReasonName(history.back().eReason);
            initial = message(kPresetTopic, now(), "Initialized", source,
                              item("PresetToken", presetToken(current, users)) + item("Reason", reason));
        });
        out += initial;
        for (const QueuedEvent& queued : p_vecEvents) {
            if (queued.channel != channel.channel) continue;
            const SensorEvent& e = queued.event;
            if (e.eKind == SensorEventKind::SchemeSwitched) {
                std::string data = item("PresetToken", presetToken(e.nScheme, users));
                // A negative nFromScheme leaves no previous scheme to name, so the item is
                // omitted.
                if (e.nFromScheme >= 0) data += item("Previous", presetToken(e.nFromScheme, users));
                out += message(kPresetTopic, queued.time, "Changed", source,
                               data + item("Reason", switchReasonName(e.eReason)));
                continue;
            }
            const std::string field = fieldOfKey(e.nKey);
            std::string data = item("Key", std::to_string(e.nKey));
            if (!field.empty()) data += item("Field", field);
            data += item("Value", std::to_string(e.nNew));
            if (e.eKind == SensorEventKind::ValueCorrected || e.bHasOld)
                data += item("Previous", std::to_string(e.nOld));
            data += item("Source", sourceName(e)) + item("PresetToken", presetToken(e.nScheme, users));
            out += message(kSettingTopic, queued.time, "Changed", source, data);
        }
    }
    return out;
}

Reply OnvifEndpoint::Impl::getEventServiceCapabilities(const Call&) {
    return Reply::of("<tev:GetServiceCapabilitiesResponse>" + serviceCapabilities(ns::kEvents) +
                     "</tev:GetServiceCapabilitiesResponse>");
}

// The items described here have to follow what notificationMessages() writes, so a topic or item
// added there needs its description here. Field and Previous are listed although a message may
// lack them. Current is a property because it has an Initialized message; Value has none.
Reply OnvifEndpoint::Impl::getEventProperties(const Call&) {
    const std::string source =
        "<tt:Source><tt:SimpleItemDescription Name=\"VideoSourceToken\" Type=\"tt:ReferenceToken\"/></tt:Source>";
    const auto description = [](const char* p_szName, const char* p_szType) {
        return std::string("<tt:SimpleItemDescription Name=\"") + p_szName + "\" Type=\"" + p_szType + "\"/>";
    };
    return Reply::of(
        std::string("<tev:GetEventPropertiesResponse><tev:TopicNamespaceLocation>") + ns::kTopics +
        "</tev:TopicNamespaceLocation><wsnt:FixedTopicSet>true</wsnt:FixedTopicSet><wstop:TopicSet>"
        "<snst:ImagingSettings><snst:Value wstop:topic=\"true\"><tt:MessageDescription IsProperty=\"false\">" +
        source + "<tt:Data>" + description("Key", "xs:unsignedInt") + description("Field", "xs:string") +
        description("Value", "xs:int") + description("Previous", "xs:int") + description("Source", "xs:string") +
        description("PresetToken", "tt:ReferenceToken") +
        "</tt:Data></tt:MessageDescription></snst:Value></snst:ImagingSettings><snst:ImagingPreset>"
        "<snst:Current wstop:topic=\"true\"><tt:MessageDescription IsProperty=\"true\">" +
        source + "<tt:Data>" + description("PresetToken", "tt:ReferenceToken") +
        description("Previous", "tt:ReferenceToken") + description("Reason", "xs:string") +
        "</tt:Data></tt:MessageDescription></snst:Current></snst:ImagingPreset></wstop:TopicSet>"
        "<wsnt:TopicExpressionDialect>" +
        kConcreteSet +
        "</wsnt:TopicExpressionDialect><tev:MessageContentFilterDialect>http://www.onvif.org/ver10/tev/"
        "messageContentFilter/ItemFilter</tev:MessageContentFilterDialect><tev:MessageContentSchemaLocation>"
        "http://www.onvif.org/onvif/ver10/schema/onvif.xsd</tev:MessageContentSchemaLocation>"
        "</tev:GetEventPropertiesResponse>");
}

Reply OnvifEndpoint::Impl::createPullPointSubscription(const Call& p_objCall) {
    std::vector<std::string> topics;
    std::string why;
    // Filter and termination time are checked before a pull point exists, so a bad request uses up
    // no place.
    if (!topicFilter(childNamed(p_objCall.operation, "Filter"), topics, why))
        return Reply::failed(senderFault("ter:InvalidArgVal", "", why));
    const Clock::time_point time = now();
    Clock::time_point end;
    const std::string asked = textOf(childNamed(p_objCall.operation, "InitialTerminationTime"));
    if (!lifetimeOf(asked, time, m_objConfig.maxSubscriptionSeconds, end))
        return Reply::failed(senderFault("ter:InvalidArgVal", "",
                                         "InitialTerminationTime '" + asked + "' is neither a duration nor a time"));
    std::string id;
    {
        std::lock_guard<std::mutex> lock(m_objEventsMutex);
        // Has to come before the count is compared, or ended pull points would keep new clients
        // out.
        dropEnded(time);
        if (m_vecSubscriptions.size() >= m_objConfig.maxSubscriptions)
            return Reply::failed(receiverFault("ter:Action", "",
                                               "every one of the " + std::to_string(m_objConfig.maxSubscriptions) +
                                                   " pull points is in use"));
        Subscription s;
        // The counter is raised under the lock and not reset, so an old address cannot reach a
        // newer pull point of this object.
        s.id = randomId() + std::to_string(++m_nSubscriptionSeed);
        s.termination = end;
        s.topics = std::move(topics);
        id = s.id;
        m_vecSubscriptions.push_back(std::move(s));
    }
    return Reply::of("<tev:CreatePullPointSubscriptionResponse><tev:SubscriptionReference><wsa:Address>" +
                     escapeXml(p_objCall.serviceRoot + kPullPointPath + id) +
                     "</wsa:Address></tev:SubscriptionReference><wsnt:CurrentTime>" + formatDateTime(time) +
                     "</wsnt:CurrentTime><wsnt:TerminationTime>" + formatDateTime(end) +
                     "</wsnt:TerminationTime></tev:CreatePullPointSubscriptionResponse>");
}

Reply OnvifEndpoint::Impl::pullMessages(const Call& p_objCall) {
    double timeout = 0;
    const std::string timeoutText = textOf(childNamed(p_objCall.operation, "Timeout"));
    if (!parseDuration(timeoutText, timeout) || timeout < 0)
        return Reply::failed(senderFault("ter:InvalidArgVal", "", "Timeout '" + timeoutText + "' is not a duration"));
    double limit = 0;
    const std::string limitText = textOf(childNamed(p_objCall.operation, "MessageLimit"));
    // Comparing with the truncated number rejects fractions: 2.5 differs from 2.
    if (!parseNumber(limitText, limit) || limit < 1 || limit != static_cast<long>(limit))
        return Reply::failed(
            senderFault("ter:InvalidArgVal", "", "MessageLimit '" + limitText + "' is not a positive whole number"));
    const size_t count = static_cast<size_t>(std::min<double>(limit, kMaxMessageLimit));
    // With a maximum of 20 s, a Timeout of 60 s waits 20000 ms and one of 0.5 s waits 500.
    const int waitMs = static_cast<int>(std::min<double>(timeout, m_objConfig.maxPullWaitSeconds) * 1000);
    {
        std::lock_guard<std::mutex> lock(m_objEventsMutex);
        Fault fault;
        if (subscriptionOf(p_objCall, fault) == nullptr) return Reply::failed(fault);
    }
    // Copied because p_objCall belongs to a request that may be gone when the answer is asked
    // again. The lambda also keeps this as a plain pointer, so the Impl has to outlive a waiting
    // reply.
    const std::string path = p_objCall.path;
    // Asked again by the host until it answers: once something is queued, or at the end.
    auto answer = [this, path, count](bool p_bLast, Reply& p_objOut) {
        std::vector<QueuedEvent> events;
        bool synchronize = false;
        Clock::time_point termination;
        {
            std::lock_guard<std::mutex> lock(m_objEventsMutex);
            Call call;
            call.path = path;
            Fault fault;
            // Looked up anew each time, as no lock is held while waiting and the pull point may
            // have ended meanwhile. The fault is then the final answer.
            Subscription* s = subscriptionOf(call, fault);
            if (s == nullptr) {
                p_objOut = Reply::failed(fault);
                return true;
            }
            // False means nothing to say yet. On the last asking an answer without messages is
            // given, so a timeout ends in a normal response.
            if (s->queue.empty() && !s->synchronize && !p_bLast) return false;
            synchronize = s->synchronize && wants(*s, kPresetTopic);
            // Cleared even when the filter does not want the preset topic; left set, it would make
            // each later pull answer at once.
            s->synchronize = false;
            // A due current state takes one place when count is above 1: with a count of 10, at
            // most 9 events leave the queue and the rest stay for the next pull.
            const size_t n = std::min(count - (synchronize && count > 1 ? 1 : 0), s->queue.size());
            events.assign(s->queue.begin(), s->queue.begin() + static_cast<long>(n));
            s->queue.erase(s->queue.begin(), s->queue.begin() + static_cast<long>(n));
            termination = s->termination;
        }
        p_objOut = Reply::of("<tev:PullMessagesResponse><tev:CurrentTime>" + formatDateTime(now()) +
                             "</tev:CurrentTime><tev:TerminationTime>" + formatDateTime(termination) +
                             "</tev:TerminationTime>" + notificationMessages(events, synchronize) +
                             "</tev:PullMessagesResponse>");
        return true;
    };
    Reply reply;
    // Without a wait p_bLast is true and the answer is certain, so later is set just for a
    // positive waitMs.
    if (answer(waitMs <= 0, reply)) return reply;
    reply.later = answer;
    reply.waitMs = waitMs;
    return reply;
}

// The new end counts from now and replaces the old one, so a renewal can also shorten the
// lifetime. The maximum applies to each renewal, not to the total age.
Reply OnvifEndpoint::Impl::renew(const Call& p_objCall) {
    const Clock::time_point time = now();
    Clock::time_point end;
    const std::string asked = textOf(childNamed(p_objCall.operation, "TerminationTime"));
    if (!lifetimeOf(asked, time, m_objConfig.maxSubscriptionSeconds, end))
        return Reply::failed(
            senderFault("ter:InvalidArgVal", "", "TerminationTime '" + asked + "' is neither a duration nor a time"));
    std::lock_guard<std::mutex> lock(m_objEventsMutex);
    Fault fault;
    Subscription* s = subscriptionOf(p_objCall, fault);
    if (s == nullptr) return Reply::failed(fault);
    s->termination = end;
    return Reply::of("<wsnt:RenewResponse><wsnt:TerminationTime>" + formatDateTime(end) +
                     "</wsnt:TerminationTime><wsnt:CurrentTime>" + formatDateTime(time) +
                     "</wsnt:CurrentTime></wsnt:RenewResponse>");
}

Reply OnvifEndpoint::Impl::unsubscribe(const Call& p_objCall) {
    std::lock_guard<std::mutex> lock(m_objEventsMutex);
    Fault fault;
    Subscription* s = subscriptionOf(p_objCall, fault);
    if (s == nullptr) return Reply::failed(fault);
    // The pointer's distance from data() is the element's index. A pull still waiting on this id
    // gets the unknown pull point fault when it is next asked.
    m_vecSubscriptions.erase(m_vecSubscriptions.begin() + (s - m_vecSubscriptions.data()));
    return Reply::of("<wsnt:UnsubscribeResponse/>");
}

// Sends nothing itself: it marks the state as due, and the next or waiting pull delivers it.
// onMessages runs after the lock is released, as in publish().
Reply OnvifEndpoint::Impl::setSynchronizationPoint(const Call& p_objCall) {
    bool queued = false;
    {
        std::lock_guard<std::mutex> lock(m_objEventsMutex);
        Fault fault;
        Subscription* s = subscriptionOf(p_objCall, fault);
        if (s == nullptr) return Reply::failed(fault);
        s->synchronize = queued = true;
    }
    if (queued && m_objConfig.onMessages) m_objConfig.onMessages();
    return Reply::of("<tev:SetSynchronizationPointResponse/>");
}

}  // namespace sensoronvif
