/*
 * Tests the observable-property types. On each set, Published first fires its owning
 * ObservableObjectPublisher, then its own publisher with the new value, before the value is
 * stored. A property's publisher replays the current value to each new subscriber. Cancellable
 * tokens end their subscription when cancelled, destroyed, assigned over or moved from, including
 * from inside a delivery and after the publisher is destroyed. A subscriber added to a Subject
 * during a send hears only later sends.
 */
#include "Platform/Foundation/Cancellable.hpp"
#include "Platform/Foundation/ObservableObjectPublisher.hpp"
#include "Platform/Foundation/Published.hpp"
#include "Platform/Foundation/Subject.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
namespace {

// An observable object with two published properties, as the observers of the system are built.
struct Model {
    // Declared before the properties because members are initialised in declaration order, so it
    // exists when they are constructed with a reference to it.
    ObservableObjectPublisher objectWillChange;
    Published<std::string> name{"initial", objectWillChange};
    Published<int> count{0, objectWillChange};
};

TEST(PublishedTest, EveryAssignmentIsAnnouncedBeforeItTakesEffectAlsoWhenTheValueIsEqual) {
    Model model;
    std::vector<std::string> events;
    Cancellable willChange =
        model.objectWillChange.sink([&] { events.push_back("willChange, stored " + model.name.value()); });
    Cancellable values = model.name.publisher().sink(
        [&](const std::string& value) { events.push_back("value " + value + ", stored " + model.name.value()); });
    model.name.set("ada");
    // Setting an equal value still announces: the second set("ada") produces both events again.
    model.name.set("ada");
    EXPECT_EQ(model.name.value(), "ada");
    // Each value event still sees the old stored value, so the property's publisher also fires
    // before the store is updated.
    EXPECT_EQ(events, (std::vector<std::string>{
                          "value initial, stored initial", // the current value, at subscription
                          "willChange, stored initial",
                          "value ada, stored initial",
                          "willChange, stored ada",
                          "value ada, stored ada",
                      }));
}

TEST(PublishedTest, ObjectWillChangeCoversEveryPropertyAndEachPublisherOnlyItsOwn) {
    Model model;
    int willChange = 0;
    std::vector<int> counts;
    Cancellable a = model.objectWillChange.sink([&] { ++willChange; });
    Cancellable b = model.count.publisher().sink([&](int value) { counts.push_back(value); });
    model.name.set("x");
    model.count.set(3);
    EXPECT_EQ(willChange, 2);
    // 0 is the replay at subscription and 3 is the set; the name change never reaches the count
    // publisher.
    EXPECT_EQ(counts, (std::vector<int>{0, 3}));
}

TEST(PublishedTest, ASubscriptionEndsWithItsTokenAlsoFromInsideADeliveryAndAfterThePublisherIsGone) {
    auto model = std::make_unique<Model>();
    std::vector<std::string> seen;
    Cancellable first;
    first = model->objectWillChange.sink([&] {
        seen.push_back("first");
        first.cancel(); // from inside its own delivery
    });
    Cancellable second = model->objectWillChange.sink([&] { seen.push_back("second"); });
    {
        // The token is destroyed at the end of this scope, before any set, so "dropped" never
        // appears.
        Cancellable dropped = model->objectWillChange.sink([&] { seen.push_back("dropped"); });
    }
    model->count.set(1);
    model->count.set(2);
    // First cancels itself during set(1), so only "second" hears set(2).
    EXPECT_EQ(seen, (std::vector<std::string>{"first", "second", "second"}));

    // Moving a token moves the subscription; assigning over one ends what it held.
    Cancellable moved = std::move(second);
    model->count.set(3);
    EXPECT_EQ(seen.size(), 4u);
    // Assigning an empty token over moved ends the subscription it held, so set(4) adds nothing.
    moved = Cancellable();
    model->count.set(4);
    EXPECT_EQ(seen.size(), 4u);

    Cancellable outliving = model->name.publisher().sink([](const std::string&) {});
    // Destroys the model and its publishers while outliving still holds a subscription.
    model.reset();
    outliving.cancel(); // the publisher is gone: nothing to do, nothing to crash
}

TEST(SubjectTest, ASubscriberAddedDuringASendHearsOnlyLaterSends) {
    Subject<int> subject;
    std::vector<std::string> seen;
    std::vector<Cancellable> tokens;
    tokens.push_back(subject.sink([&](int value) {
        seen.push_back("outer " + std::to_string(value));
        if (value == 1) {
            tokens.push_back(subject.sink([&](int inner) { seen.push_back("inner " + std::to_string(inner)); }));
        }
    }));
    // The inner subscriber is added while send(1) is delivering, so it hears only 2.
    subject.send(1);
    subject.send(2);
    EXPECT_EQ(seen, (std::vector<std::string>{"outer 1", "outer 2", "inner 2"}));
}

} // namespace
} // namespace platform
