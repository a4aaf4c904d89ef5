/*
 * Reads a Windows program file held in memory. FindResource checks the MZ and PE signatures and
 * reads the section table. It maps the resource directory's relative address to a file offset,
 * then walks the type, identifier and first-language levels down to a data entry, whose address is
 * mapped the same way. ReadVersionResource walks the version resource's tree of length-prefixed
 * nodes: it reads the fixed version numbers from the root, then the strings of the first table
 * under each StringFileInfo block. Every raw read goes through ReadU16 or ReadU32, which give
 * nullopt rather than read past the bytes.
 */
#include "tests/resources/PeResources.h"

#include <vector>

namespace pellmar::test {
namespace {

// Little-endian reads that fail (nullopt) instead of reading past the end.
std::optional<std::uint32_t> ReadU32(std::string_view bytes, std::size_t offset) {
    // Testing offset against the size first keeps the subtraction from wrapping: with 10 bytes and
    // offset 7, 3 bytes remain, which is fewer than 4, so the result is nullopt.
    if (offset > bytes.size() || bytes.size() - offset < 4) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    // The bytes are taken from the last down to the first, so the byte at offset ends up least
    // significant: 01 02 03 04 gives 0x04030201.
    for (int i = 3; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + i]);
    }
    return value;
}

std::optional<std::uint16_t> ReadU16(std::string_view bytes, std::size_t offset) {
    if (offset > bytes.size() || bytes.size() - offset < 2) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[offset]) |
                                      (static_cast<unsigned char>(bytes[offset + 1]) << 8));
}

// The four fields of a section header needed to turn a relative virtual address into a file
// offset.
struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t virtualSize;
    std::uint32_t rawOffset;
    std::uint32_t rawSize;
};

// The file offset of `size` bytes at the relative virtual address `rva`, when one section holds
// all of them in the file.
std::optional<std::size_t> FileOffset(const std::vector<Section>& sections, std::uint32_t rva,
                                      std::uint32_t size, std::size_t fileSize) {
    for (const Section& section : sections) {
        const std::uint64_t start = section.virtualAddress;
        // Only bytes present both in memory and in the file count; a virtual size of zero falls
        // back to the raw size. With virtual 0x1200 and raw 0x1000 the section covers 0x1000
        // bytes.
        const std::uint64_t end =
            start + std::min(section.virtualSize ? section.virtualSize : section.rawSize, section.rawSize);
        // The sum is widened to 64 bits so that rva + size cannot wrap around.
        if (rva >= start && std::uint64_t{rva} + size <= end) {
            // With a section at 0x3000 stored from file offset 0x800, rva 0x3010 maps to 0x810.
            const std::uint64_t offset = section.rawOffset + (rva - start);
            // The range must also lie within the bytes actually given, so a truncated file gives
            // nullopt.
            if (offset + size <= fileSize) {
                return static_cast<std::size_t>(offset);
            }
        }
    }
    return std::nullopt;
}

// The entry of a resource directory (at `directory` within the section) with numeric `id`, or
// its first entry when `id` is nullopt: the offset field, relative to the section.
std::optional<std::uint32_t> DirectoryEntry(std::string_view section, std::uint32_t directory,
                                            std::optional<std::uint16_t> id) {
    // A directory has a 16-byte header with the named entry count at 12 and the numbered count at
    // 14; 8-byte entries follow at 16.
    const auto named = ReadU16(section, directory + 12);
    const auto numbered = ReadU16(section, directory + 14);
    if (!named || !numbered) {
        return std::nullopt;
    }
    const std::size_t count = std::size_t{*named} + *numbered;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = directory + 16 + 8 * i;
        const auto name = ReadU32(section, entry);
        const auto target = ReadU32(section, entry + 4);
        if (!name || !target) {
            return std::nullopt;
        }
        // A set high bit marks a string name rather than a number, so only numbered entries can
        // match id; with no id, the first entry is returned whatever its kind.
        const bool isNumbered = (*name & 0x80000000u) == 0;
        if (!id || (isNumbered && *name == *id)) {
            // The target's high bit tells a subdirectory from a data entry; callers check it.
            return *target;
        }
    }
    return std::nullopt;
}

// UTF-16 text from little-endian bytes.
std::u16string Utf16At(std::string_view bytes, std::size_t offset, std::size_t units) {
    std::u16string text;
    for (std::size_t i = 0; i < units; ++i) {
        text.push_back(static_cast<char16_t>(*ReadU16(bytes, offset + 2 * i)));
    }
    return text;
}

std::size_t AlignTo4(std::size_t offset) {
    // Rounds up to a multiple of 4: 13 gives 16 and 16 stays 16.
    return (offset + 3) & ~std::size_t{3};
}

// One node of a version resource: key, value and the range of its children.
struct VersionNode {
    std::u16string key;
    std::size_t valueOffset = 0;
    std::size_t valueLength = 0;  // as stored: bytes for binary values, characters for texts
    std::size_t childrenOffset = 0;
    std::size_t end = 0;
};

std::optional<VersionNode> ReadVersionNode(std::string_view bytes, std::size_t offset, std::size_t limit) {
    const auto length = ReadU16(bytes, offset);
    const auto valueLength = ReadU16(bytes, offset + 2);
    const auto type = ReadU16(bytes, offset + 4);
    // Six bytes is the smallest header (length, value length, type); a node must also end within
    // its parent's limit.
    if (!length || !valueLength || !type || *length < 6 || offset + *length > limit) {
        return std::nullopt;
    }
    VersionNode node;
    node.end = offset + *length;
    std::size_t cursor = offset + 6;
    // The key is zero-terminated UTF-16, and each unit, including the zero, must lie inside the
    // node.
    while (true) {
        const auto unit = ReadU16(bytes, cursor);
        if (!unit || cursor + 2 > node.end) {
            return std::nullopt;
        }
        cursor += 2;
        if (*unit == 0) {
            break;
        }
        node.key.push_back(static_cast<char16_t>(*unit));
    }
    node.valueOffset = AlignTo4(cursor);
    node.valueLength = *valueLength;
    // Type 1 marks a text value counted in UTF-16 units, so 5 units are 10 bytes.
    const std::size_t valueBytes = *type == 1 ? 2 * node.valueLength : node.valueLength;
    if (node.valueOffset + valueBytes > node.end) {
        return std::nullopt;
    }
    node.childrenOffset = AlignTo4(node.valueOffset + valueBytes);
    return node;
}

// The children of a node, in order; nullopt when one of them is malformed.
std::optional<std::vector<VersionNode>> Children(std::string_view bytes, const VersionNode& parent) {
    std::vector<VersionNode> children;
    // Each child is bounded by the parent's end, so a bad length cannot lead the walk outside the
    // parent.
    for (std::size_t offset = parent.childrenOffset; offset < parent.end;) {
        const auto child = ReadVersionNode(bytes, offset, parent.end);
        if (!child) {
            return std::nullopt;
        }
        children.push_back(*child);
        // Siblings are padded to 4-byte boundaries.
        offset = AlignTo4(child->end);
    }
    return children;
}

}  // namespace

std::optional<std::string_view> FindResource(std::string_view image, std::uint16_t type, std::uint16_t id) {
    // The PE header's offset is stored at 0x3C.
    const auto peOffset = ReadU32(image, 0x3C);
    // The offset is compared with the size first; an offset equal to the size yields an empty view
    // that fails the signature comparison.
    if (image.substr(0, 2) != "MZ" || !peOffset || *peOffset > image.size() ||
        image.substr(*peOffset, 4) != std::string_view("PE\0\0", 4)) {
        return std::nullopt;
    }
    // The COFF header follows the 4-byte signature: section count at +2, optional header size at
    // +16, optional header at +20.
    const std::size_t coff = *peOffset + 4;
    const auto sectionCount = ReadU16(image, coff + 2);
    const auto optionalSize = ReadU16(image, coff + 16);
    const std::size_t optional = coff + 20;
    const auto magic = ReadU16(image, optional);
    // 0x10b marks PE32 and 0x20b PE32+.
    if (!sectionCount || !optionalSize || !magic || (*magic != 0x10b && *magic != 0x20b)) {
        return std::nullopt;
    }
    // The data directories follow the fields that differ between PE32 and PE32+.
    const std::size_t directories = optional + (*magic == 0x20b ? 112 : 96);
    // The directory count sits just before the directories. The resource directory is entry 2, 8
    // bytes each, so at least 3 entries are needed.
    const auto directoryCount = ReadU32(image, directories - 4);
    const auto resourceRva = ReadU32(image, directories + 2 * 8);
    const auto resourceSize = ReadU32(image, directories + 2 * 8 + 4);
    if (!directoryCount || *directoryCount < 3 || !resourceRva || !resourceSize || *resourceRva == 0) {
        return std::nullopt;
    }

    std::vector<Section> sections;
    // The section table starts after the optional header at the size the file declares. Each
    // header is 40 bytes.
    const std::size_t sectionTable = optional + *optionalSize;
    for (std::size_t i = 0; i < *sectionCount; ++i) {
        const std::size_t header = sectionTable + 40 * i;
        const auto virtualSize = ReadU32(image, header + 8);
        const auto virtualAddress = ReadU32(image, header + 12);
        const auto rawSize = ReadU32(image, header + 16);
        const auto rawOffset = ReadU32(image, header + 20);
        if (!virtualSize || !virtualAddress || !rawSize || !rawOffset) {
            return std::nullopt;
        }
        sections.push_back({*virtualAddress, *virtualSize, *rawOffset, *rawSize});
    }
    const auto sectionOffset = FileOffset(sections, *resourceRva, *resourceSize, image.size());
    if (!sectionOffset) {
        return std::nullopt;
    }
    // Offsets inside the resource directory are relative to this view.
    const std::string_view section = image.substr(*sectionOffset, *resourceSize);

    // Three levels: type, identifier, language. The first two name subdirectories.
    const auto byType = DirectoryEntry(section, 0, type);
    // Masking off the high bit leaves the subdirectory's offset within the section.
    if (!byType || (*byType & 0x80000000u) == 0) {
        return std::nullopt;
    }
    const auto byId = DirectoryEntry(section, *byType & 0x7FFFFFFFu, id);
    if (!byId || (*byId & 0x80000000u) == 0) {
        return std::nullopt;
    }
    // The language level takes its first entry, which must be a data entry with the high bit
    // clear.
    const auto byLanguage = DirectoryEntry(section, *byId & 0x7FFFFFFFu, std::nullopt);
    if (!byLanguage || (*byLanguage & 0x80000000u) != 0) {
        return std::nullopt;
    }
    // The data entry's address is relative to the image, not the section, so it is mapped through
    // the sections again.
    const auto dataRva = ReadU32(section, *byLanguage);
    const auto dataSize = ReadU32(section, *byLanguage + 4);
    if (!dataRva || !dataSize) {
        return std::nullopt;
    }
    const auto dataOffset = FileOffset(sections, *dataRva, *dataSize, image.size());
    if (!dataOffset) {
        return std::nullopt;
    }
    return image.substr(*dataOffset, *dataSize);
}

std::optional<VersionResource> ReadVersionResource(std::string_view resource) {
    const auto root = ReadVersionNode(resource, 0, resource.size());
    if (!root || root->key != u"VS_VERSION_INFO" || root->valueLength != 52 ||
        ReadU32(resource, root->valueOffset) != 0xFEEF04BDu) {
        return std::nullopt;
    }
    VersionResource version;
    // Each version is two 32-bit words, high word first: 0x00010005 then 0 gives {1, 5, 0, 0}. The
    // file and product versions lie at 8 and 16 within the fixed block.
    auto splitVersion = [&](std::size_t offset, std::array<std::uint16_t, 4>& numbers) {
        const std::uint32_t high = *ReadU32(resource, offset);
        const std::uint32_t low = *ReadU32(resource, offset + 4);
        numbers = {static_cast<std::uint16_t>(high >> 16), static_cast<std::uint16_t>(high & 0xFFFF),
                   static_cast<std::uint16_t>(low >> 16), static_cast<std::uint16_t>(low & 0xFFFF)};
    };
    splitVersion(root->valueOffset + 8, version.fileVersion);
    splitVersion(root->valueOffset + 16, version.productVersion);

    const auto blocks = Children(resource, *root);
    if (!blocks) {
        return std::nullopt;
    }
    // Other blocks are skipped; a second StringFileInfo would replace tableKey and add its strings
    // to the map.
    for (const VersionNode& block : *blocks) {
        if (block.key != u"StringFileInfo") {
            continue;
        }
        const auto tables = Children(resource, block);
        if (!tables || tables->empty()) {
            return std::nullopt;
        }
        version.tableKey = tables->front().key;
        const auto strings = Children(resource, tables->front());
        if (!strings) {
            return std::nullopt;
        }
        for (const VersionNode& string : *strings) {
            // The stored length of a text counts its closing zero.
            std::u16string value = Utf16At(resource, string.valueOffset, string.valueLength);
            // Every trailing zero is removed, so a stored length of 4 for "1.5" and its terminator
            // gives "1.5".
            while (!value.empty() && value.back() == u'\0') {
                value.pop_back();
            }
            version.strings[string.key] = value;
        }
    }
    return version;
}

}  // namespace pellmar::test
