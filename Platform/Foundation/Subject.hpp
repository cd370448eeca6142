#pragma once
#include "Platform/Foundation/Cancellable.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// A publisher that hands every value sent to its subscribers, in the order they subscribed (Combine's
// PassthroughSubject). Owned by the object that sends; used on one thread, the owner's (the main queue for
// observable objects). A subscriber may subscribe, cancel or send from inside its own block: a send goes to the
// subscribers of the moment it began, minus those cancelled since. A token may outlive the subject.
template <typename... Values> class Subject {
public:
    using Receiver = std::function<void(const Values&...)>;

    Subject() = default;
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    Cancellable sink(Receiver receiver) {
        auto entry = std::make_shared<Entry>(Entry{std::move(receiver), true});
        entries_->push_back(entry);
        return Cancellable([entries = std::weak_ptr<Entries>(entries_), weakEntry = std::weak_ptr<Entry>(entry)] {
            const auto entry = weakEntry.lock();
            const auto list = entries.lock();
            if (!entry || !list) {
                return;
            }
            // The receiver itself stays until no send holds it: it may be the one running now.
            entry->active = false;
            list->erase(std::remove(list->begin(), list->end(), entry), list->end());
        });
    }

    void send(const Values&... values) const {
        const Entries snapshot = *entries_;
        for (const auto& entry : snapshot) {
            if (entry->active) {
                entry->receiver(values...);
            }
        }
    }

private:
    struct Entry {
        Receiver receiver;
        bool active;
    };
    using Entries = std::vector<std::shared_ptr<Entry>>;

    std::shared_ptr<Entries> entries_ = std::make_shared<Entries>();
};

} // namespace platform
