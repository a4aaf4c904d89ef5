#pragma once
// The complete updater program Pellmar.exe of this build, as bytes. The build generates the
// definition from the Pellmar target (library/EmbedFile.cmake), so the image is always the
// updater built alongside.

#include <string_view>

namespace pellmar {

std::string_view UpdaterImage();

}  // namespace pellmar
