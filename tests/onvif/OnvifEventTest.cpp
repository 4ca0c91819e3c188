// The Event service over a started controller: the library's change events reach pull
// points as messages (settings with their source, preset switches with their reason),
// the current preset as a property after a synchronization point, and every pull point
// stays within its bounds.
#include <gmock/gmock.h>

#include <atomic>

#include "OnvifTestSupport.h"

namespace onviftest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Namespace of the pull point operations, the default of eventOp().
constexpr const char kEvents[] = "http://www.onvif.org/ver10/events/wsdl";
// Renew and Unsubscribe are sent in this namespace instead, so those calls pass it explicitly.
constexpr const char kWsnt[] = "http://docs.oasis-open.org/wsn/b-2";

// One notification: topic, property operation and its items.
struct Note {
    // The topic as written in the answer, prefix included, such as snst:ImagingPreset/Current.
    std::string topic;
    std::string operation;
    // Items from all parts of the message in one map by name. If two parts used the same name, the
    // later value would replace the earlier.
    std::map<std::string, std::string> items;
};

// Connects the controller to the endpoint and gives the tests a small pull point client. A change
// travels from the controller through the event sink to publish(), waits in the queue of each pull
// point, and leaves it with pull(), whose answer notes() flattens for comparison.
class OnvifEventTest : public OnvifTest {
protected:
    // The sink captures this fixture and uses its endpoint, so it is removed before the base class
    // tears down what it refers to.
    void TearDown() override {
        ctrl().clearEventSink();
        OnvifTest::TearDown();
    }
    // Takes the limits a test wants to set, but replaces any onMessages callback with the wake
    // counter.
    void start(sensoronvif::OnvifEndpointConfig p_objConfig = {}) {
        // Must be set before the configuration is moved into startUnit() below.
        p_objConfig.onMessages = [this] { ++m_nWakes; };
        startUnit(kFixedLens, std::move(p_objConfig));
        // The sink is set after startUnit(), so changes made while starting do not pass through
        // it.
        ctrl().setEventSink([this](const SensorEvent& e) { endpoint().publish(1, e); });
    }
    std::string eventOp(const std::string& p_strName, const std::string& p_strInner = std::string(),
                        const char* p_szNs = kEvents) {
        return "<e:" + p_strName + " xmlns:e=\"" + p_szNs + "\">" + p_strInner + "</e:" + p_strName + ">";
    }
    // A new pull point: the path of its address.
    std::string subscribe(const std::string& p_strInner = "<e:InitialTerminationTime>PT60S</e:InitialTerminationTime>") {
        // A termination time is part of the default request; a test that passes its own inner XML
        // replaces it entirely.
        const Answer created = post("/onvif/event_service", envelope(eventOp("CreatePullPointSubscription", p_strInner), freshToken()));
        EXPECT_EQ(200, created.status()) << created.reason();
        const std::string address =
            created.text("CreatePullPointSubscriptionResponse/SubscriptionReference/Address");
        const std::string root = "http://192.0.2.10:8080";
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void.
        EXPECT_EQ(0u, address.find(root)) << address;
        // The min() keeps substr() from throwing when the address is shorter than the root, as
        // after a failed creation. The path is then empty.
        return address.substr(std::min(address.size(), root.size()));
    }
    Answer at(const std::string& p_strPath, const std::string& p_strOperation) {
        return post(p_strPath, envelope(p_strOperation, freshToken()));
    }
    // With the default timeout of zero the pull answers at once with what is queued, possibly
    // nothing.
    Answer pull(const std::string& p_strPath, const char* p_szTimeout = "PT0S", int p_nLimit = 100) {
        return at(p_strPath, eventOp("PullMessages", std::string("<e:Timeout>") + p_szTimeout +
                                                         "</e:Timeout><e:MessageLimit>" + std::to_string(p_nLimit) +
                                                         "</e:MessageLimit>"));
    }
    static std::vector<Note> notes(const Answer& p_objAnswer) {
        std::vector<Note> out;
        // The walk starts at the first notification and takes each following sibling without
        // checking its name, so notifications have to be the last elements of the response.
        for (const tinyxml2::XMLElement* m = p_objAnswer.find("PullMessagesResponse/NotificationMessage");
             m != nullptr; m = m->NextSiblingElement()) {
            Note note;
            // Relies on the order inside a notification: the topic is the first child and the
            // wrapper of the message the last.
            note.topic = m->FirstChildElement()->GetText();
            const tinyxml2::XMLElement* message = m->LastChildElement()->FirstChildElement();
            note.operation = message->Attribute("PropertyOperation");
            // Two levels: the parts of the message, then the items within each part, all merged
            // into the one map.
            for (const tinyxml2::XMLElement* part = message->FirstChildElement(); part != nullptr;
                 part = part->NextSiblingElement())
                for (const tinyxml2::XMLElement* i = part->FirstChildElement(); i != nullptr; i = i->NextSiblingElement())
                    note.items[i->Attribute("Name")] = i->Attribute("Value");
            out.push_back(note);
        }
        return out;
    }
    // Joins topic and operation, as in "snst:ImagingPreset/Current Changed", so one matcher can
    // check content and order together.
    std::vector<std::string> topics(const Answer& p_objAnswer) {
        std::vector<std::string> out;
        for (const Note& n : notes(p_objAnswer)) out.push_back(n.topic + " " + n.operation);
        return out;
    }
    // Atomic, so that the callback may count on one thread while the test reads on another.
    std::atomic<int> m_nWakes{0};
};

TEST_F(OnvifEventTest, PropertiesAnnounceTheTopicsAndTheirNamespace) {
    start();
    const Answer properties = at("/onvif/event_service", eventOp("GetEventProperties"));
    ASSERT_EQ(200, properties.status()) << properties.reason();
    EXPECT_EQ("urn:sensordll:onvif:topics", properties.text("GetEventPropertiesResponse/TopicNamespaceLocation"));
    // The topic set nests one element per topic level, so the topic ImagingPreset/Current is found
    // as a path.
    const tinyxml2::XMLElement* current = properties.find("GetEventPropertiesResponse/TopicSet/ImagingPreset/Current");
    ASSERT_NE(nullptr, current);
    // The flag sits on the description inside the topic element, not on the topic element itself.
    EXPECT_STREQ("true", current->FirstChildElement()->Attribute("IsProperty"));
    EXPECT_NE(nullptr, properties.find("GetEventPropertiesResponse/TopicSet/ImagingSettings/Value"));
    // The device says where the service is.
    EXPECT_EQ("http://192.0.2.10:8080/onvif/event_service",
              call("<tds:GetCapabilities xmlns:tds=\"" + std::string(ns::kDevice) +
                   "\"><tds:Category>Events</tds:Category></tds:GetCapabilities>")
                  .text("GetCapabilitiesResponse/Capabilities/Events/XAddr"));
}

TEST_F(OnvifEventTest, ChangesArriveWithSourceAndReason) {
    start();
    const std::string point = subscribe();
    // First the current preset as the property's initial state.
    const Answer first = pull(point);
    ASSERT_EQ(200, first.status()) << first.reason();
    const std::vector<Note> initial = notes(first);
    ASSERT_EQ(1u, initial.size());
    EXPECT_EQ("snst:ImagingPreset/Current", initial[0].topic);
    EXPECT_EQ("Initialized", initial[0].operation);
    EXPECT_EQ("scheme0", initial[0].items.at("PresetToken"));
    EXPECT_EQ("VideoSource_1", initial[0].items.at("VideoSourceToken"));
    // Pulling removes what it delivers, so a second pull finds the initial state gone.
    EXPECT_TRUE(notes(pull(point)).empty());

    // A host change of a value.
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 71, true));
    // drainEvents() comes before the pull so that the change has gone through the sink. A pull
    // with a zero timeout does not wait for it.
    ctrl().drainEvents();
    const std::vector<Note> changed = notes(pull(point));
    ASSERT_EQ(1u, changed.size());
    EXPECT_EQ("snst:ImagingSettings/Value", changed[0].topic);
    EXPECT_EQ("Changed", changed[0].operation);
    // Key is the number of KEY_BRIGHTNESS as text; the search further down relies on the same 34.
    EXPECT_EQ("34", changed[0].items.at("Key"));
    EXPECT_EQ("Brightness", changed[0].items.at("Field"));
    EXPECT_EQ("71", changed[0].items.at("Value"));
    EXPECT_EQ("host", changed[0].items.at("Source"));
    EXPECT_EQ("scheme0", changed[0].items.at("PresetToken"));

    // The day/night rule switches to the night preset: the switch with its reason, then
    // the values it changed.
    ASSERT_EQ(0, ctrl().setParameter(KEY_SCHEME_MODE, 2, true));
    // Gives the night preset a brightness other than the 71 now in force, so that the switch has a
    // brightness change to report.
    poke(1, KEY_BRIGHTNESS, 20);
    ctrl().drainEvents();
    // Discards what the mode change has queued, so that the next pull begins with the switch
    // itself.
    pull(point);
    // The new state alone switches nothing yet; the pass that follows lets the rule act on it.
    iasim::setDayNightState(0, 1);
    passes(1);
    ctrl().drainEvents();
    const std::vector<Note> night = notes(pull(point));
    // A lower bound, as the number of messages depends on how many values differ between the two
    // presets. Just the switch has a fixed place, the first.
    ASSERT_GE(night.size(), 2u);
    EXPECT_EQ("snst:ImagingPreset/Current", night[0].topic);
    EXPECT_EQ("Changed", night[0].operation);
    EXPECT_EQ("scheme1", night[0].items.at("PresetToken"));
    EXPECT_EQ("scheme0", night[0].items.at("Previous"));
    EXPECT_EQ("daynight", night[0].items.at("Reason"));
    const auto brightness = std::find_if(night.begin(), night.end(), [](const Note& n) {
        // The preset message has no Key item and at() would throw on it, hence the count() first.
        return n.items.count("Key") && n.items.at("Key") == "34";
    });
    ASSERT_NE(night.end(), brightness);
    EXPECT_EQ("20", brightness->items.at("Value"));
    // The source tells a value changed by a preset switch from one set by the host, which was
    // "host" above.
    EXPECT_EQ("switch", brightness->items.at("Source"));

    // A synchronization point sends the current state again, with the last reason.
    ASSERT_EQ(200, at(point, eventOp("SetSynchronizationPoint")).status());
    const std::vector<Note> synced = notes(pull(point));
    ASSERT_EQ(1u, synced.size());
    EXPECT_EQ("Initialized", synced[0].operation);
    EXPECT_EQ("scheme1", synced[0].items.at("PresetToken"));
    // The reason is kept from the last switch, although the operation is Initialized again.
    EXPECT_EQ("daynight", synced[0].items.at("Reason"));
}

TEST_F(OnvifEventTest, WaitingPullIsAnsweredByTheNextMessage) {
    start();
    const std::string point = subscribe();
    // Takes the initial state out of the queue; otherwise the waiting pull below would be answered
    // at once.
    pull(point);
    const Answer waiting = pull(point, "PT20S");
    // A pull that has to wait returns a callable instead of a body. Called with false it asks
    // whether there is something to deliver yet; called with true it ends the wait and has to
    // answer.
    ASSERT_TRUE(waiting.response().later);
    EXPECT_EQ(20000, waiting.response().waitMs);
    sensoronvif::OnvifResponse out;
    EXPECT_FALSE(waiting.response().later(false, out));
    // Read before the change, so that a higher count afterwards proves the change itself woke the
    // endpoint.
    const int wakes = m_nWakes;
    ASSERT_EQ(0, ctrl().setParameter(KEY_CONTRAST, 33, true));
    ctrl().drainEvents();
    EXPECT_GT(m_nWakes, wakes);
    ASSERT_TRUE(waiting.response().later(false, out));
    // The late answer was written to out, so it is wrapped in an Answer to be parsed like a direct
    // one.
    const std::vector<Note> got = notes(Answer(out));
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ("33", got[0].items.at("Value"));
    // Nothing more: at the end of the wait an empty answer.
    const Answer again = pull(point, "PT20S");
    ASSERT_TRUE(again.response().later);
    ASSERT_TRUE(again.response().later(true, out));
    EXPECT_EQ(200, out.status);
    EXPECT_TRUE(notes(Answer(out)).empty());
    // A wait longer than the endpoint's longest is cut to it.
    EXPECT_EQ(60000, pull(point, "PT10M").response().waitMs);
}

TEST_F(OnvifEventTest, PullPointsStayWithinTheirBounds) {
    sensoronvif::OnvifEndpointConfig config;
    // Small limits so that each is reached: a third pull point is refused, five changes overflow a
    // queue of three, and an hour is cut to 120 seconds.
    config.maxSubscriptions = 2;
    config.maxQueuedEvents = 3;
    config.maxSubscriptionSeconds = 120;
    start(config);
    const std::string a = subscribe("<e:InitialTerminationTime>PT1H</e:InitialTerminationTime>");
    // Uses the default of 60 seconds, so it ends well before the first one does.
    const std::string b = subscribe();
    const Answer third = post("/onvif/event_service", envelope(eventOp("CreatePullPointSubscription"), freshToken()));
    EXPECT_EQ("env:Receiver ter:Action", third.faultCodes());
    EXPECT_THAT(third.reason(), HasSubstr("2 pull points"));

    // A client that does not pull loses the oldest messages, never grows the queue.
    pull(a);
    // Five changes for three places: 41 and 42 are dropped, leaving 43, 44 and 45. The pull before
    // the loop removed the initial state, which would have taken a place as well.
    for (int v = 41; v <= 45; ++v) ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, v, true));
    ctrl().drainEvents();
    std::vector<std::string> values;
    for (const Note& n : notes(pull(a))) values.push_back(n.items.at("Value"));
    EXPECT_THAT(values, ElementsAre("43", "44", "45"));

    // An hour asked, the endpoint's two minutes given; renewed, it goes on; then it ends
    // and frees its place.
    const Answer renewed = at(a, eventOp("Renew", "<e:TerminationTime>PT100S</e:TerminationTime>", kWsnt));
    ASSERT_EQ(200, renewed.status()) << renewed.reason();
    // 100 seconds lie below the limit of 120, so they are granted in full, counted from the test
    // clock.
    EXPECT_EQ(isoTime(100), renewed.text("RenewResponse/TerminationTime"));
    // At 90 seconds the first pull point has 10 left, while the second ended at 60.
    m_nClockSeconds += 90;
    EXPECT_EQ(200, pull(a).status());
    EXPECT_EQ("env:Sender ter:InvalidArgVal", pull(b).faultCodes());  // its 60 s are over
    // Now at 110 seconds. The original grant of 120 would still run, so the fault shows that Renew
    // replaced the end and did not extend it.
    m_nClockSeconds += 20;
    EXPECT_EQ("env:Sender ter:InvalidArgVal", pull(a).faultCodes());
    // Succeeds because both ended pull points no longer count towards the limit of two.
    const std::string c = subscribe();
    ASSERT_EQ(200, at(c, eventOp("Unsubscribe", "", kWsnt)).status());
    EXPECT_EQ("env:Sender ter:InvalidArgVal", pull(c).faultCodes());
    // An address that was never handed out gets the same fault as one that has ended.
    EXPECT_EQ("env:Sender ter:InvalidArgVal", pull("/onvif/event_service/pull-guess").faultCodes());
    // With nothing after the dash the path is no pull point address at all, so the answer is an
    // HTTP 404 and not a fault about an argument.
    EXPECT_EQ(404, post("/onvif/event_service/pull-", envelope(eventOp("PullMessages"), freshToken())).status());
}

TEST_F(OnvifEventTest, TopicFilterChoosesTheMessages) {
    start();
    // The filter uses its own prefix p, while the messages come back with snst: the topic is
    // compared by namespace. The ending "//." takes in everything below ImagingPreset.
    const std::string presets = subscribe(
        "<e:Filter><wsnt:TopicExpression xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" "
        "xmlns:p=\"urn:sensordll:onvif:topics\" "
        "Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet\">p:ImagingPreset//."
        "</wsnt:TopicExpression></e:Filter>");
    // A topic of another namespace that nothing in this test publishes. Subscribing to it still
    // works; the pull point just stays empty.
    const std::string motion = subscribe(
        "<e:Filter><wsnt:TopicExpression xmlns:wsnt=\"http://docs.oasis-open.org/wsn/b-2\" "
        "xmlns:tns1=\"http://www.onvif.org/ver10/topics\" "
        "Dialect=\"http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet\">tns1:VideoSource/MotionAlarm"
        "</wsnt:TopicExpression></e:Filter>");
    ASSERT_EQ(200, call(imagingOp("SetCurrentPreset", "<timg:PresetToken>scheme1</timg:PresetToken>")).status());
    // Raises an ImagingSettings/Value message, which both filters must hold back.
    ASSERT_EQ(0, ctrl().setParameter(KEY_BRIGHTNESS, 66, true));
    ctrl().drainEvents();
    EXPECT_THAT(topics(pull(presets)),
                ElementsAre("snst:ImagingPreset/Current Initialized", "snst:ImagingPreset/Current Changed"));
    // The initial preset state is filtered like any other message, so not even that arrives here.
    EXPECT_TRUE(topics(pull(motion)).empty());
}

}  // namespace
}  // namespace onviftest
