#pragma once
#include "Platform/Foundation/PropertyListValue.hpp"

#include <string>

namespace hostappactivator {

// The host application's name as the user knows it, for log lines and error texts: the HOST_APP_NAME entry of the
// given Info.plist when it is text, else "Quillon for Xcode". Looked up anew at each call. Any thread may call it.
std::string hostAppName(const platform::PropertyListDictionary& infoDictionary);

} // namespace hostappactivator
