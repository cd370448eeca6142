#pragma once
#include "Platform/Foundation/Cancellable.hpp"
#include "Platform/Foundation/ObservableObjectPublisher.hpp"
#include "Platform/Foundation/Subject.hpp"

#include <functional>
#include <utility>

namespace platform {

// A published property of an observable object (@Published): a value that user-interface code reads and binds to.
// Every assignment first tells the object's objectWillChange, then hands the new value to the property's own
// subscribers, and only then stores it, so both see the change before it takes effect; equal values are announced
// like any other. A property of its owner, made with it, used on the owner's thread (the main queue) and never
// copied.
template <typename T> class Published {
public:
    // The property's publisher (`$property`): a new subscriber gets the current value at once, then every value
    // assigned.
    class Publisher {
    public:
        Cancellable sink(std::function<void(const T&)> receiver) {
            receiver(property_.value_);
            return property_.subject_.sink(std::move(receiver));
        }

    private:
        friend class Published;
        explicit Publisher(Published& property) : property_(property) {}
        Published& property_;
    };

    Published(T initialValue, ObservableObjectPublisher& objectWillChange)
        : value_(std::move(initialValue)), objectWillChange_(objectWillChange) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& value() const noexcept { return value_; }

    void set(T newValue) {
        objectWillChange_.send();
        subject_.send(newValue);
        value_ = std::move(newValue);
    }

    Publisher& publisher() noexcept { return publisher_; }

private:
    T value_;
    ObservableObjectPublisher& objectWillChange_;
    Subject<T> subject_;
    Publisher publisher_{*this};
};

} // namespace platform
