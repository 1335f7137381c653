// Lets work that may run after its object has gone (a posted task, a timer, a callback kept by
// someone else) find out whether the object is still there. The object holds the token, best as its
// last member so that it expires first; the work holds a guarded function.
#pragma once

#include <memory>
#include <utility>

namespace qs {

template <typename T>
class LifetimeToken {
public:
    explicit LifetimeToken(T* object) : self_(std::make_shared<T*>(object)) {}
    LifetimeToken(const LifetimeToken&) = delete;
    LifetimeToken& operator=(const LifetimeToken&) = delete;

    // A function that calls `work(object, arguments...)` while the object is there and does
    // nothing once it has gone. Called on the object's own thread only.
    template <typename Work>
    [[nodiscard]] auto guard(Work work) const {
        return [weak = std::weak_ptr<T*>(self_), work = std::move(work)](auto&&... arguments) {
            if (const auto alive = weak.lock())
                work(**alive, std::forward<decltype(arguments)>(arguments)...);
        };
    }

private:
    std::shared_ptr<T*> self_;
};

}  // namespace qs
