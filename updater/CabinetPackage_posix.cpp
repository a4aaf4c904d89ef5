// Extracting a package with Debian's libgcab, the native counterpart of cabinet.dll, so that the
// updater's whole install runs in the native tests.

#include <libgcab.h>

#include <memory>

#include "shared/Files.h"
#include "updater/CabinetPackage.h"
#include "updater/PackagePath.h"

namespace pellmar {
namespace {

// Lets std::unique_ptr drop the one reference each GLib object here is created with, so every
// early return in ExtractCabinet releases the file, stream, cabinet and folder it has made so far.
template <typename T>
struct GObjectUnref {
    void operator()(T* object) const {
        if (object != nullptr) {
            g_object_unref(object);
        }
    }
};
template <typename T>
using GObjectPointer = std::unique_ptr<T, GObjectUnref<T>>;

// std::unique_ptr calls this only for a non-null error, so each GError set by a failing call is
// freed once, whichever path returns.
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};

// The names of every file in the loaded cabinet, as GBK; nullopt when one cannot be.
std::optional<std::vector<std::string>> CabinetNames(GCabCabinet* cabinet) {
    std::vector<std::string> names;
    // The folder array belongs to the cabinet and is not freed here.
    GPtrArray* folders = gcab_cabinet_get_folders(cabinet);
    for (guint i = 0; i < folders->len; ++i) {
        auto* folder = static_cast<GCabFolder*>(g_ptr_array_index(folders, i));
        // The list is the caller's and is freed on both exits, the early return included; the
        // GCabFile objects in it stay the folder's.
        GSList* files = gcab_folder_get_files(folder);
        for (GSList* each = files; each != nullptr; each = each->next) {
            auto* file = static_cast<GCabFile*>(each->data);
            // Every name is passed as marked UTF-8, so each goes through the conversion; one that
            // fails makes the whole list fail, and nothing is extracted.
            std::optional<std::string> name = CabinetNameAsGbk(gcab_file_get_name(file), true);
            if (!name) {
                g_slist_free(files);
                return std::nullopt;
            }
            names.push_back(std::move(*name));
        }
        g_slist_free(files);
    }
    return names;
}

// Passed to NameFile as its gpointer, so the callback can add to the result that ExtractCabinet
// returns.
struct Extraction {
    CabinetExtraction* result;
};

// Names each file for extraction by its checked path, in the file system's form, relative to
// the folder given to gcab_cabinet_extract_simple.
gboolean NameFile(GCabFile* file, gpointer data) {
    auto& extraction = *static_cast<Extraction*>(data);
    const std::optional<std::string> name = CabinetNameAsGbk(gcab_file_get_name(file), true);
    // A name that cannot be converted is checked as the empty text; CheckCabinetNames has already
    // passed every name before extraction starts, and the check here yields the parts to join.
    const PackagePath path = CheckPackagePath(name.value_or(""));
    if (path.problem != PackagePathProblem::kNone) {
        return FALSE;
    }
    std::string relative;
    for (const std::string& part : path.parts) {
        // Parts are joined with '/', each in its file-system form: the parts "bin" and "a.dll"
        // give "bin/a.dll".
        relative += (relative.empty() ? "" : "/") + FileSystemName(part);
    }
    gcab_file_set_extract_name(file, relative.c_str());
    // Recorded as each file is named, so after a failure part-way the list holds every file named
    // so far.
    extraction.result->files.push_back(path.text);
    extraction.result->bytes += gcab_file_get_size(file);
    return TRUE;
}

}  // namespace

CabinetExtraction ExtractCabinet(std::string_view cabinetPath, std::string_view directory) {
    CabinetExtraction result;
    const std::string path(cabinetPath);
    GObjectPointer<GFile> file(g_file_new_for_path(path.c_str()));
    GError* rawError = nullptr;
    // GLib leaves rawError null when a call succeeds, so it can be passed again to
    // gcab_cabinet_load and gcab_cabinet_extract_simple.
    GObjectPointer<GFileInputStream> stream(g_file_read(file.get(), nullptr, &rawError));
    std::unique_ptr<GError, ErrorDeleter> error(rawError);
    if (!stream) {
        result.problem = "cannot open the package: " + std::string(error ? error->message : "");
        return result;
    }
    GObjectPointer<GCabCabinet> cabinet(gcab_cabinet_new());
    if (!gcab_cabinet_load(cabinet.get(), G_INPUT_STREAM(stream.get()), nullptr, &rawError)) {
        error.reset(rawError);
        result.problem = "not a whole cabinet: " + std::string(error ? error->message : "");
        return result;
    }
    const std::optional<std::vector<std::string>> names = CabinetNames(cabinet.get());
    if (!names) {
        result.problem = "the package holds a name that is not GBK text";
        return result;
    }
    // All names are judged together before the target folder is made or anything is written, so a
    // refused package leaves the disk as it was.
    if (std::string problem = CheckCabinetNames(*names); !problem.empty()) {
        result.problem = std::move(problem);
        return result;
    }
    const std::string target(directory);
    if (!IsDirectory(target) && !CreateOneDirectory(target)) {
        result.problem = "cannot make " + target;
        return result;
    }
    GObjectPointer<GFile> folder(g_file_new_for_path(target.c_str()));
    Extraction extraction{&result};
    // gcab calls NameFile for each file before writing it; the files and bytes of the result are
    // filled in there.
    if (!gcab_cabinet_extract_simple(cabinet.get(), folder.get(), NameFile, &extraction, nullptr,
                                     &rawError)) {
        error.reset(rawError);
        result.problem = "the package could not be extracted: " + std::string(error ? error->message : "");
        return result;
    }
    result.extracted = true;
    return result;
}

}  // namespace pellmar
