#pragma once
#include "Platform/Runtime/Error.hpp"

namespace xpcshared {

// A reply carried no data where data was required. It has no text of its own: its description is the generic one an
// error without a description gets. An immutable value.
class NoDataError : public platform::Error {
public:
    std::string domain() const override { return "XPCShared.NoDataError"; }
    std::int64_t code() const override { return 1; }
    std::string localizedDescription() const override;
};

} // namespace xpcshared
