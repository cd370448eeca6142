/*
 * Keeps one mutex-guarded map from each holder's address to the bytes and descriptors it holds,
 * its shed callback and its waiter, plus the running totals bytes_ and descriptors_. grow grants
 * storage up to byteLimit_ or parks a waiter. shrink and forget give storage back and then call
 * the parked waiters after the lock is released, so a waiter can call grow again without deadlock.
 * Entries are erased once they hold nothing and wait for nothing.
 */
#include "Platform/XPC/UnfinishedFrames.hpp"

#include <utility>
#include <vector>

namespace platform::xpc {

UnfinishedFrames& UnfinishedFrames::process() {
    // Leaked on purpose: connections on other threads may still report to it while static objects are destroyed.
    static auto* instance = new UnfinishedFrames();
    return *instance;
}

bool UnfinishedFrames::grow(const void* holder, std::size_t bytes, Waiter waiter) {
    platform::MutexLock lock(mutex_);
    // The entry is created even when the request is refused, so the waiter has a place. A later
    // refusal replaces the earlier waiter, and a grant clears it.
    Holder& entry = holders_[holder];
    // For example, with a limit of 100 and 90 granted, asking for 20 is refused and nothing is
    // granted.
    if (bytes_ + bytes > byteLimit_) {
        entry.waiter = std::move(waiter);
        return false;
    }
    bytes_ += bytes;
    entry.bytes += bytes;
    entry.waiter = nullptr;
    return true;
}

void UnfinishedFrames::shrink(const void* holder, std::size_t bytes) {
    std::vector<Waiter> waiters;
    {
        platform::MutexLock lock(mutex_);
        const auto found = holders_.find(holder);
        // Bytes given back must not exceed what the holder was granted, since the counts are
        // unsigned.
        if (found == holders_.end() || bytes == 0) {
            return;
        }
        found->second.bytes -= bytes;
        bytes_ -= bytes;
        dropIfEmptyLocked(found);
        // Every parked waiter of every holder is woken, not just enough to fill the freed room;
        // each then asks grow again and may park again.
        waiters = takeWaitersLocked();
    }
    for (auto& waiter : waiters) {
        waiter();
    }
}

void UnfinishedFrames::holdDescriptors(const void* holder, std::size_t count, std::function<void()> shed) {
    platform::MutexLock lock(mutex_);
    Holder& entry = holders_[holder];
    entry.descriptors += count;
    // A later shed callback replaces the earlier one for the same holder.
    entry.shed = std::move(shed);
    descriptors_ += count;
}

void UnfinishedFrames::releaseDescriptors(const void* holder, std::size_t count) {
    platform::MutexLock lock(mutex_);
    const auto found = holders_.find(holder);
    if (found == holders_.end() || count == 0) {
        return;
    }
    found->second.descriptors -= count;
    descriptors_ -= count;
    dropIfEmptyLocked(found);
}

void UnfinishedFrames::forget(const void* holder) {
    std::vector<Waiter> waiters;
    {
        platform::MutexLock lock(mutex_);
        const auto found = holders_.find(holder);
        if (found == holders_.end()) {
            return;
        }
        // Waiters are woken only when storage is freed; dropping descriptors alone makes no room
        // for them.
        const bool freed = found->second.bytes != 0;
        bytes_ -= found->second.bytes;
        descriptors_ -= found->second.descriptors;
        holders_.erase(found);
        if (freed) {
            waiters = takeWaitersLocked();
        }
    }
    for (auto& waiter : waiters) {
        waiter();
    }
}

bool UnfinishedFrames::shedDescriptors() {
    std::function<void()> shed;
    {
        platform::MutexLock lock(mutex_);
        auto most = holders_.end();
        // On a tie, the holder found first in the map's address order is kept.
        for (auto it = holders_.begin(); it != holders_.end(); ++it) {
            if (it->second.descriptors != 0 && it->second.shed &&
                (most == holders_.end() || it->second.descriptors > most->second.descriptors)) {
                most = it;
            }
        }
        if (most == holders_.end()) {
            return false;
        }
        // Asked once: the connection closes on its own strand, and its reader then forgets what it held.
        shed = std::exchange(most->second.shed, nullptr);
    }
    shed();
    return true;
}

std::size_t UnfinishedFrames::bytes() const {
    platform::MutexLock lock(mutex_);
    return bytes_;
}

std::size_t UnfinishedFrames::descriptors() const {
    platform::MutexLock lock(mutex_);
    return descriptors_;
}

void UnfinishedFrames::dropIfEmptyLocked(std::map<const void*, Holder>::iterator holder) {
    // An entry with a parked waiter stays even at zero, so that it can still be woken.
    if (holder->second.bytes == 0 && holder->second.descriptors == 0 && !holder->second.waiter) {
        holders_.erase(holder);
    }
}

std::vector<UnfinishedFrames::Waiter> UnfinishedFrames::takeWaitersLocked() {
    std::vector<Waiter> waiters;
    for (auto it = holders_.begin(); it != holders_.end();) {
        if (it->second.waiter) {
            waiters.push_back(std::move(it->second.waiter));
            it->second.waiter = nullptr;
        }
        if (it->second.bytes == 0 && it->second.descriptors == 0) {
            it = holders_.erase(it);
        } else {
            ++it;
        }
    }
    return waiters;
}

} // namespace platform::xpc
