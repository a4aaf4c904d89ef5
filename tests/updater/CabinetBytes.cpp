/*
 * Builds an in-memory cabinet with libgcab, holding the given name and content pairs in one MSZIP
 * folder. It returns the cabinet's bytes, or throws with gcab's message when writing fails.
 */
#include "tests/updater/CabinetBytes.h"

#include <libgcab.h>

#include <stdexcept>

namespace pellmar::testing {

std::string CabinetBytes(const std::vector<std::pair<std::string, std::string>>& files) {
    GCabCabinet* cabinet = gcab_cabinet_new();
    GCabFolder* folder = gcab_folder_new(GCAB_COMPRESSION_MSZIP);
    for (const auto& [name, content] : files) {
        GBytes* bytes = g_bytes_new(content.data(), content.size());
        GCabFile* file = gcab_file_new_with_bytes(name.c_str(), bytes);
        gcab_folder_add_file(folder, file, FALSE, nullptr, nullptr);
        g_object_unref(file);
        g_bytes_unref(bytes);
    }
    gcab_cabinet_add_folder(cabinet, folder, nullptr);
    g_object_unref(folder);
    GOutputStream* stream = g_memory_output_stream_new_resizable();
    GError* error = nullptr;
    const bool written = gcab_cabinet_write_simple(cabinet, stream, nullptr, nullptr, nullptr, &error);
    g_output_stream_close(stream, nullptr, nullptr);
    // The bytes are copied into `result` before the stream, which holds that memory, is released.
    std::string result(
        static_cast<const char*>(g_memory_output_stream_get_data(G_MEMORY_OUTPUT_STREAM(stream))),
        g_memory_output_stream_get_data_size(G_MEMORY_OUTPUT_STREAM(stream)));
    g_object_unref(stream);
    g_object_unref(cabinet);
    if (!written) {
        // The message is copied before g_clear_error frees the error.
        const std::string message = error != nullptr ? error->message : "";
        g_clear_error(&error);
        throw std::runtime_error("gcab: " + message);
    }
    return result;
}

}  // namespace pellmar::testing
