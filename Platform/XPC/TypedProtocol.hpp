#pragma once
#include "Platform/XPC/Interface.hpp"
#include "Platform/XPC/ReplyBlock.hpp"
#include "Platform/XPC/ReplyToken.hpp"
#include "Platform/XPC/TypedMethod.hpp"
#include "Platform/XPC/Value.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <tuple>
#include <utility>

namespace platform::xpc {

// A protocol as the list of its typed methods (TypedMethod). It yields the Interface both ends give their
// connection, and the exported object's dispatch: a lookup of the selector in a table made from the list, which
// decodes the arguments by their types and calls the object's `serve(M{}, arguments..., ReplyBlock<M>)` overload of
// that method. An object that lacks an overload for one of the methods does not compile. Stateless.
template <typename... Methods> struct TypedProtocol {
    static const Interface& interface() {
        static const Interface described{Methods::describe()...};
        return described;
    }

    // Hands the call to `object` (see above). A selector the protocol lacks reaches nobody and returns false; the
    // token then goes unanswered, which tells the caller. Argument kinds that do not match throw XPCError
    // (invalidMessage) before the object is called; the connection has checked them against interface() already.
    template <typename Object>
    static bool dispatch(Object& object, std::string_view selector, Arguments arguments, ReplyToken reply) {
        const auto& table = Table<Object>::sorted;
        const auto found = std::lower_bound(
            table.begin(), table.end(), selector,
            [](const Entry<Object>& entry, std::string_view wanted) { return entry.selector < wanted; });
        if (found == table.end() || found->selector != selector) {
            return false;
        }
        found->invoke(object, arguments, std::move(reply));
        return true;
    }

private:
    template <typename Object> struct Entry {
        std::string_view selector;
        void (*invoke)(Object&, const Arguments&, ReplyToken&&);
    };

    template <typename M, typename Object>
    static void invoke(Object& object, const Arguments& arguments, ReplyToken&& reply) {
        auto values = WireTuple<typename M::Arguments>::decode(arguments);
        std::apply([&](auto&... each) { object.serve(M{}, std::move(each)..., ReplyBlock<M>(std::move(reply))); },
                   values);
    }

    template <typename Object> struct Table {
        static constexpr std::array<Entry<Object>, sizeof...(Methods)> sorted = [] {
            std::array<Entry<Object>, sizeof...(Methods)> entries{
                Entry<Object>{Methods::selector, &invoke<Methods, Object>}...};
            std::sort(entries.begin(), entries.end(),
                      [](const Entry<Object>& a, const Entry<Object>& b) { return a.selector < b.selector; });
            return entries;
        }();
    };
};

} // namespace platform::xpc
