// Downloads one URL with the updater's download logic (HttpDownloader over the project's own
// HTTP client, with the progress text built after every chunk as the window does) and with
// `curl -o`, alternately, each in its own child process, and prints the throughput of both,
// their ratio and each child's peak resident memory.
//
//   updater_download_bench --url URL --dir DIR [--runs N] [--small-url URL]
//
// DIR receives the downloaded files, which are removed after each run. With --small-url, the
// peak memory of a download of that (smaller) file is printed as well, to show that memory
// does not grow with the file's size.

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "updater/HttpClientTransport.h"
#include "updater/HttpDownloader.h"
#include "updater/ProgressText.h"

namespace {

using namespace pellmar;

struct Measurement {
    double seconds = 0;
    long peakKilobytes = 0;
    bool ok = false;
};

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs `child` in a forked process and measures its wall time and peak memory.
template <typename Child>
Measurement InChild(Child child) {
    Measurement result;
    const double start = Now();
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(child());
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) {
        return result;
    }
    result.seconds = Now() - start;
    result.peakKilobytes = usage.ru_maxrss;
    result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return result;
}

Measurement DownloadNative(const std::string& url, const std::string& path) {
    return InChild([&] {
        HttpClientTransport transport;
        HttpDownloader downloader(transport);
        std::size_t textBytes = 0;
        const DownloadResult code =
            downloader.DownloadToFile(url, path, [&](const DownloadProgress& progress) {
                textBytes += ProgressText(progress).size();
                textBytes +=
                    static_cast<std::size_t>(ProgressBarPosition(progress.total, progress.downloaded) > 0);
            });
        return code == DownloadResult::kComplete && textBytes > 0 ? 0 : 1;
    });
}

Measurement DownloadCurl(const std::string& url, const std::string& path) {
    return InChild([&] {
        execlp("curl", "curl", "--silent", "--show-error", "--fail", "-o", path.c_str(), url.c_str(),
               nullptr);
        return 127;
    });
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

long FileSize(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return -1;
    }
    std::fseek(file, 0, SEEK_END);
    const long size = std::ftell(file);
    std::fclose(file);
    return size;
}

}  // namespace

int main(int argc, char** argv) {
    std::string url;
    std::string smallUrl;
    std::string directory;
    int runs = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--url") {
            url = argv[i + 1];
        } else if (option == "--small-url") {
            smallUrl = argv[i + 1];
        } else if (option == "--dir") {
            directory = argv[i + 1];
        } else if (option == "--runs") {
            runs = std::clamp(std::atoi(argv[i + 1]), 1, 10);
        }
    }
    if (url.empty() || directory.empty()) {
        std::fprintf(stderr, "usage: %s --url URL --dir DIR [--runs N] [--small-url URL]\n", argv[0]);
        return 2;
    }
    const std::string nativePath = directory + "/native.bin";
    const std::string curlPath = directory + "/curl.bin";

    // Alternate the two, so that both meet the same machine state; report the median run of
    // each and the highest peak memory.
    std::vector<double> nativeSeconds;
    std::vector<double> curlSeconds;
    long nativePeak = 0;
    long curlPeak = 0;
    long size = -1;
    for (int run = 0; run < runs; ++run) {
        const Measurement n = DownloadNative(url, nativePath);
        size = FileSize(nativePath);
        const Measurement c = DownloadCurl(url, curlPath);
        const long curlSize = FileSize(curlPath);
        std::remove(nativePath.c_str());
        std::remove(curlPath.c_str());
        if (!n.ok || !c.ok || size <= 0 || size != curlSize) {
            std::fprintf(stderr, "run %d failed (native %d, curl %d, sizes %ld / %ld)\n", run + 1, n.ok, c.ok,
                         size, curlSize);
            return 1;
        }
        std::printf("run %d: native %.3f s, curl %.3f s\n", run + 1, n.seconds, c.seconds);
        nativeSeconds.push_back(n.seconds);
        curlSeconds.push_back(c.seconds);
        nativePeak = std::max(nativePeak, n.peakKilobytes);
        curlPeak = std::max(curlPeak, c.peakKilobytes);
    }
    const double nativeMedian = Median(nativeSeconds);
    const double curlMedian = Median(curlSeconds);

    const double mebibytes = static_cast<double>(size) / 1048576.0;
    std::printf("file: %.1f MiB, median of %d runs each\n", mebibytes, runs);
    std::printf("native download: %8.1f MiB/s  peak memory %6ld KiB\n", mebibytes / nativeMedian, nativePeak);
    std::printf("curl -o:         %8.1f MiB/s  peak memory %6ld KiB\n", mebibytes / curlMedian, curlPeak);
    std::printf("ratio native/curl: %.2f\n", curlMedian / nativeMedian);

    if (!smallUrl.empty()) {
        const Measurement small = DownloadNative(smallUrl, nativePath);
        const long smallSize = FileSize(nativePath);
        std::remove(nativePath.c_str());
        if (!small.ok) {
            std::fprintf(stderr, "small download failed\n");
            return 1;
        }
        std::printf("native peak memory for %.1f MiB: %ld KiB, for %.1f MiB: %ld KiB\n",
                    static_cast<double>(smallSize) / 1048576.0, small.peakKilobytes, mebibytes, nativePeak);
    }
    return 0;
}
