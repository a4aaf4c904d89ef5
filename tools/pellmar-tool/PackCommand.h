#pragma once
// pellmar-tool pack FOLDER OUT.cab: makes a package of every file below FOLDER, under its path
// relative to FOLDER, with the system's own cabinet support (CabinetWriter.h). A manifest
// (pellmar-package.txt at the top of FOLDER) goes in as it is. Before anything is written,
// every name is checked by the updater's own package path rule and the manifest by its reader,
// so that a package the updater would refuse is never made. Exit codes: 0 written, 1 refused or
// not written (with the reason), 2 wrong usage.

namespace pellmar::tool {

int RunPack(int argc, char** argv);

extern const char kPackUsage[];

}  // namespace pellmar::tool
