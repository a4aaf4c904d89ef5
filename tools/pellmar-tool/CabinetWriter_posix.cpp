// Packages made with Debian's libgcab.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libgcab.h>
#include <algorithm>
#include <memory>

#include "shared/Codepage.h"
#include "shared/Files.h"
#include "tools/pellmar-tool/CabinetWriter.h"

namespace pellmar::tool {
namespace {

// This is the deleter for GObjectPointer. It skips null, so an empty pointer, such as a failed
// g_file_replace, needs no special case.
struct Unref {
    void operator()(void* object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};
template <typename T>
using GObjectPointer = std::unique_ptr<T, Unref>;

// It takes ownership of the GError: the message is copied, then the error is freed. A null error
// gives "unknown error".
std::string ErrorText(GError* error) {
    std::string text = error != nullptr ? error->message : "unknown error";
    if (error != nullptr) {
        g_error_free(error);
    }
    return text;
}

// The walk is depth-first and stops at the first problem. When listing.problem is set, files may
// hold only part of the folder.
void ListBelow(const std::string& folder, const std::string& prefix, FolderListing& listing) {
    DIR* directory = ::opendir(folder.c_str());
    if (directory == nullptr) {
        listing.problem = "cannot read the folder " + folder;
        return;
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(directory)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    ::closedir(directory);
    // Sorting by byte value gives an order that does not depend on readdir's order.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = JoinPath(folder, name);
        // File names are UTF-8 here; one that is not is taken as GBK bytes already.
        std::optional<std::string> gbk =
            IsValidUtf8(name) ? Utf8ToGbk(name) : std::optional<std::string>(name);
        if (!gbk) {
            listing.problem = "the name of " + path + " holds a character that GBK lacks";
            return;
        }
        const std::string packageName = prefix.empty() ? *gbk : prefix + "\\" + *gbk;
        struct stat status {};
        // lstat does not follow links. A failed lstat is reported with the same link message.
        if (::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) {
            listing.problem = path + " is a link; a package holds files only";
            return;
        }
        if (S_ISDIR(status.st_mode)) {
            ListBelow(path, packageName, listing);
        } else if (S_ISREG(status.st_mode)) {
            listing.files.push_back({path, packageName});
        } else {
            // Sockets, FIFOs and devices end up here.
            listing.problem = path + " is not a file";
        }
        if (!listing.problem.empty()) {
            return;
        }
    }
}

}  // namespace

FolderListing ListFolderFiles(std::string_view folder) {
    FolderListing listing;
    ListBelow(std::string(folder), "", listing);
    return listing;
}

std::string WriteCabinet(const std::vector<PackFile>& files, std::string_view outputPath) {
    GObjectPointer<GCabCabinet> cabinet(gcab_cabinet_new());
    // folder is not held by a GObjectPointer, so every exit below unrefs it by hand.
    GCabFolder* folder = gcab_folder_new(GCAB_COMPRESSION_MSZIP);
    for (const PackFile& file : files) {
        // Package names are GBK, and gcab gets UTF-8; if the conversion fails, the GBK bytes are
        // used as they are.
        const std::optional<std::string> name = GbkToUtf8(file.name);
        GObjectPointer<GFile> source(g_file_new_for_path(file.sourcePath.c_str()));
        GObjectPointer<GCabFile> entry(
            gcab_file_new_with_file(name.value_or(file.name).c_str(), source.get()));
        GError* error = nullptr;
        if (!gcab_folder_add_file(folder, entry.get(), FALSE, nullptr, &error)) {
            g_object_unref(folder);
            return "cannot add " + file.sourcePath + ": " + ErrorText(error);
        }
    }
    GError* error = nullptr;
    if (!gcab_cabinet_add_folder(cabinet.get(), folder, &error)) {
        g_object_unref(folder);
        return ErrorText(error);
    }
    g_object_unref(folder);
    const std::string output(outputPath);
    GObjectPointer<GFile> target(g_file_new_for_path(output.c_str()));
    GObjectPointer<GFileOutputStream> stream(
        g_file_replace(target.get(), nullptr, FALSE, G_FILE_CREATE_NONE, nullptr, &error));
    if (!stream) {
        return "cannot create " + output + ": " + ErrorText(error);
    }
    // The close is checked as well as the write. On either failure the partly written file is
    // removed.
    const bool written = gcab_cabinet_write_simple(cabinet.get(), G_OUTPUT_STREAM(stream.get()), nullptr,
                                                   nullptr, nullptr, &error) &&
                         g_output_stream_close(G_OUTPUT_STREAM(stream.get()), nullptr, &error);
    if (!written) {
        ::unlink(output.c_str());
        return "cannot write " + output + ": " + ErrorText(error);
    }
    return {};
}

}  // namespace pellmar::tool
