/*
 * Builds the shared, immutable table behind an Interface. The constructor rejects any argument or
 * reply kind declared absent, then sorts selector indices and rejects a repeated selector.
 * method() finds a selector by binary search over that order, and matches() checks values against
 * declared types. impl_ is set only after every check passes, so a throwing constructor leaves no
 * half-built interface.
 */
#include "Platform/XPC/Interface.hpp"

#include "Platform/XPC/XPCError.hpp"

#include <algorithm>

namespace platform::xpc {

struct Interface::Impl {
    std::vector<Method> methods;
    // Indices into `methods`, sorted by selector, for lookup by binary search.
    std::vector<std::size_t> bySelector;
};

// Both constructors end in the vector one, so both get the same checks.
Interface::Interface(std::initializer_list<Method> methods) : Interface(std::vector<Method>(methods)) {}

Interface::Interface(std::vector<Method> methods) {
    auto impl = std::make_shared<Impl>();
    impl->methods = std::move(methods);
    for (const Method& method : impl->methods) {
        // An absent value is accepted through a type's optional flag, so a kind of absent is
        // refused here.
        auto declaresAbsent = [](const Type& type) { return type.kind == Kind::absent; };
        if (std::any_of(method.arguments.begin(), method.arguments.end(), declaresAbsent) ||
            std::any_of(method.reply.begin(), method.reply.end(), declaresAbsent)) {
            throw XPCError(XPCError::Code::invalidMessage,
                           "The method " + method.selector +
                               " declares an argument of kind absent; use nullable(kind)");
        }
    }
    impl->bySelector.resize(impl->methods.size());
    for (std::size_t index = 0; index < impl->methods.size(); ++index) {
        impl->bySelector[index] = index;
    }
    const auto& all = impl->methods;
    // Sorting indices rather than the methods themselves keeps methods() in declaration order.
    std::sort(impl->bySelector.begin(), impl->bySelector.end(),
              [&all](std::size_t a, std::size_t b) { return all[a].selector < all[b].selector; });
    // Sorted, equal selectors sit side by side: methods [b, a, b] give indices [1, 0, 2], and 0
    // and 2 both name "b".
    auto repeated =
        std::adjacent_find(impl->bySelector.begin(), impl->bySelector.end(),
                           [&all](std::size_t a, std::size_t b) { return all[a].selector == all[b].selector; });
    if (repeated != impl->bySelector.end()) {
        throw XPCError(XPCError::Code::invalidMessage,
                       "The selector " + all[*repeated].selector + " is declared twice");
    }
    impl_ = std::move(impl);
}

const Method* Interface::method(std::string_view selector) const noexcept {
    const auto& all = impl_->methods;
    auto found =
        std::lower_bound(impl_->bySelector.begin(), impl_->bySelector.end(), selector,
                         [&all](std::size_t index, std::string_view wanted) { return all[index].selector < wanted; });
    // lower_bound yields the first selector not less than the wanted one, which may be a greater
    // one or the end.
    if (found == impl_->bySelector.end() || all[*found].selector != selector) {
        return nullptr;
    }
    return &all[*found];
}

const std::vector<Method>& Interface::methods() const noexcept {
    return impl_->methods;
}

bool Interface::matches(const std::vector<Type>& types, const Arguments& values) noexcept {
    // Sizes are compared first, so the loop indexes both vectors in range.
    if (types.size() != values.size()) {
        return false;
    }
    for (std::size_t index = 0; index < types.size(); ++index) {
        if (!types[index].accepts(values[index])) {
            return false;
        }
    }
    return true;
}

} // namespace platform::xpc
