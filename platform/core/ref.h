// Weak references to scene objects and components: a Ref turns false once its target is
// destroyed, so a field that names a widget of an unloaded scene reads as "gone", never dangles.
#pragma once

#include <cassert>
#include <memory>

namespace vel {

// Base of everything a Ref can point at. The token dies with the object.
class Tracked {
public:
    Tracked() : life_(std::make_shared<char>(0)) {}
    Tracked(const Tracked&) = delete;
    Tracked& operator=(const Tracked&) = delete;
    virtual ~Tracked() = default;
    std::weak_ptr<char> lifeToken() const { return life_; }

protected:
    // Called when the engine destroys the object: every Ref to it reads null from here on,
    // even while the memory lives until the end of the frame.
    void revokeRefs() { life_.reset(); }

private:
    std::shared_ptr<char> life_;
};

template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) : ptr_(p) {
        if (p) token_ = static_cast<const Tracked*>(p)->lifeToken();
    }
    Ref(T& p) : Ref(&p) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& o) : Ref(o.get()) {}

    T* get() const { return token_.expired() ? nullptr : ptr_; }
    explicit operator bool() const { return get() != nullptr; }
    T* operator->() const {
        T* p = get();
        assert(p && "dereferencing a destroyed or unset Ref");
        return p;
    }
    T& operator*() const { return *operator->(); }
    bool operator==(const Ref& o) const { return get() == o.get(); }
    bool operator==(const T* p) const { return get() == p; }

private:
    T* ptr_ = nullptr;
    std::weak_ptr<char> token_;
};

} // namespace vel
