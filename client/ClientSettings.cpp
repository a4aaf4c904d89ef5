#include "client/ClientSettings.h"

#include "shared/CheckinHeader.h"

#include <algorithm>

#include "shared/Files.h"
#include "shared/ProfileFile.h"
#include "shared/Text.h"

namespace pellmar {

std::string ClientProfilePath(std::string_view programPath) {
    return std::string(programPath.substr(0, FileNameStart(programPath))) +
           FileNameBeforeLastDot(programPath) + ".ini";
}

ClientSettings ReadClientSettings(std::string_view profilePath) {
    using namespace client_profile;
    ClientSettings settings;
    settings.serverAddress = ReadConfigItem(kServerAddressKey, profilePath, kConfigSection,
                                            std::string_view(settings.serverAddress));
    settings.port = ReadConfigItem(kPortKey, profilePath, kConfigSection, std::string_view(settings.port));
    settings.password =
        ReadConfigItem(kPasswordKey, profilePath, kConfigSection, std::string_view(settings.password));
    // A time-out that is not a positive number of seconds gives the default; a very long one
    // is held at the limit, so that the window always opens in reasonable time.
    const long long seconds = ReadInteger(ReadConfigItem(kCheckTimeoutKey, profilePath, kConfigSection, "5"));
    if (seconds > 0) {
        settings.checkTimeoutSeconds =
            static_cast<int>(std::min<long long>(seconds, kMaxQueryTimeoutSeconds));
    }
    // A channel the library would refuse must not keep the program from checking at all.
    const std::string channel = RemoveSpaces(ReadConfigItem(kChannelKey, profilePath));
    if (IsChannelName(channel)) {
        settings.channel = channel;
    }
    return settings;
}

}  // namespace pellmar
