// One install of a package as the updater does it, natively: the cabinet is unpacked into the
// staging folder (libgcab, the native counterpart of cabinet.dll) and installed over the
// program's folder through the journal, which is then committed as after a good start. Prints
// the milliseconds and the process's peak memory, for compare-package.sh to set beside a plain
// copy of the same folder.
//   package_install_bench CABINET PROGRAM_FOLDER

#include <sys/resource.h>

#include <cstdio>

#include "shared/TickCount.h"
#include "updater/CabinetPackage.h"
#include "updater/InstallJournal.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: package_install_bench CABINET PROGRAM_FOLDER\n");
        return 2;
    }
    const std::int64_t start = pellmar::SteadyTickCount();
    const pellmar::InstallLayout layout = pellmar::MakeInstallLayout(argv[2], "app");
    pellmar::JournalFiles& files = pellmar::SystemJournalFiles();
    files.MakeDirectory(layout.workDirectory);
    const pellmar::CabinetExtraction extraction = pellmar::ExtractCabinet(argv[1], layout.stagingDirectory);
    if (!extraction.extracted) {
        std::fprintf(stderr, "unpacking: %s\n", extraction.problem.c_str());
        return 1;
    }
    const pellmar::InstallReport report = pellmar::InstallStaged(layout, extraction.files, {}, files);
    if (report.result != pellmar::InstallResult::kInstalled || !pellmar::CommitInstall(layout, files)) {
        std::fprintf(stderr, "installing failed at %s\n", report.failedPath.c_str());
        return 1;
    }
    const double milliseconds = static_cast<double>(pellmar::SteadyTickCount() - start);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%zu files, %.1f MB: %.0f ms, peak memory %.1f MB\n", extraction.files.size(),
                static_cast<double>(extraction.bytes) / 1e6, milliseconds,
                static_cast<double>(usage.ru_maxrss) / 1024);
    return 0;
}
