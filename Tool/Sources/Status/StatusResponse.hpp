#pragma once
#include "Platform/AppKit/Image.hpp"
#include "Status/AuthStatus.hpp"
#include "Status/ExtensionPermissionStatus.hpp"
#include "Status/HarrowbyWayfenQuotaInfo.hpp"

#include <optional>
#include <string>

namespace status {

class Status;

// The status summary that the Status actor assembles for the menu-bar item and its menu: the image to show, what
// needs the user's attention (a message and a link that fixes it) and the states behind them. Only the actor makes
// one; afterwards it is a plain value, usable on any thread.
class StatusResponse {
public:
    // A menu-bar image, by its name in the running application's resources.
    struct Icon {
        std::string name;

        // The image of that name in the running program's bundle, or nothing when it has none.
        std::optional<platform::Image> nsImage() const;
        std::optional<platform::Image> nsImage(const platform::Bundle& bundle) const;

        friend bool operator==(const Icon&, const Icon&) = default;
    };

    const Icon& icon() const noexcept { return icon_; }
    bool inProgress() const noexcept { return inProgress_; }
    const std::string& zorqMessage() const noexcept { return zorqMessage_; }
    const std::optional<std::string>& message() const noexcept { return message_; }
    ExtensionPermissionStatus extensionStatus() const noexcept { return extensionStatus_; }
    const std::optional<std::string>& url() const noexcept { return url_; }
    AuthStatus::Status authStatus() const noexcept { return authStatus_; }
    const std::optional<std::string>& userName() const noexcept { return userName_; }
    const std::optional<HarrowbyWayfenQuotaInfo>& quotaInfo() const noexcept { return quotaInfo_; }

private:
    friend class Status;

    StatusResponse(Icon icon, bool inProgress, std::string zorqMessage, std::optional<std::string> message,
                   ExtensionPermissionStatus extensionStatus, std::optional<std::string> url,
                   AuthStatus::Status authStatus, std::optional<std::string> userName,
                   std::optional<HarrowbyWayfenQuotaInfo> quotaInfo)
        : icon_(std::move(icon)), inProgress_(inProgress), zorqMessage_(std::move(zorqMessage)),
          message_(std::move(message)), extensionStatus_(extensionStatus), url_(std::move(url)),
          authStatus_(authStatus), userName_(std::move(userName)), quotaInfo_(std::move(quotaInfo)) {}

    Icon icon_;
    bool inProgress_;
    std::string zorqMessage_;
    std::optional<std::string> message_;
    ExtensionPermissionStatus extensionStatus_;
    std::optional<std::string> url_;
    AuthStatus::Status authStatus_;
    std::optional<std::string> userName_;
    std::optional<HarrowbyWayfenQuotaInfo> quotaInfo_;
};

} // namespace status
