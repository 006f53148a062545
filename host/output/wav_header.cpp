#include "host/output/wav_header.h"

#include <cstring>
#include <optional>
#include <utility>

namespace host {
namespace {

constexpr size_t kChunkHeader = 8;  // its tag and its size
constexpr uint16_t kFloatTag = 3;
constexpr uint16_t kExtensibleTag = 0xFFFE;
constexpr uint32_t kShortFormat = 16;     // PCM's format chunk, without extension
constexpr uint32_t kStandardFormat = 18;  // with the size of an empty extension
constexpr uint32_t kExtensibleFormat = 40;
constexpr size_t kSubformatOffset = 24;  // in an extensible format chunk's data

uint32_t Read(const std::vector<unsigned char>& bytes, size_t at, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) value |= uint32_t{bytes[at + i]} << (8 * i);
    return value;
}

void Put(std::vector<unsigned char>& bytes, size_t at, size_t size, uint64_t value) {
    for (size_t i = 0; i < size; ++i) bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

bool IsRiffWave(const std::vector<unsigned char>& header) {
    return header.size() >= 12 && std::memcmp(header.data(), "RIFF", 4) == 0 &&
           std::memcmp(header.data() + 8, "WAVE", 4) == 0;
}

// The place of the first chunk tagged tag from position from on, as far as the header goes.
std::optional<size_t> FindChunk(const std::vector<unsigned char>& header, const char* tag,
                                size_t from = 12) {
    for (size_t at = from; at + kChunkHeader <= header.size();) {
        if (std::memcmp(header.data() + at, tag, 4) == 0) return at;
        at += kChunkHeader + ((Read(header, at + 4, 4) + 1) & ~uint32_t{1});
    }
    return std::nullopt;
}

}  // namespace

void StandardizeFloatFormat(std::vector<unsigned char>& header) {
    if (!IsRiffWave(header)) return;
    const std::optional<size_t> format = FindChunk(header, "fmt ");
    if (!format) return;
    const size_t data = *format + kChunkHeader;
    const uint32_t size = Read(header, *format + 4, 4);
    if (data + size > header.size()) return;
    const uint32_t tag = Read(header, data, 2);
    if (tag == kFloatTag && size == kShortFormat) {
        // Two bytes for the extension's size come out of the padding chunk that follows.
        std::optional<size_t> padding = FindChunk(header, "PAD ", data + size);
        if (!padding) padding = FindChunk(header, "JUNK", data + size);
        if (!padding) {
            // A title takes the padding's place: the fact chunk, which float data does
            // not need to be read, makes room for the two bytes and a chunk of padding.
            const std::optional<size_t> fact = FindChunk(header, "fact", data + size);
            if (!fact || Read(header, *fact + 4, 4) != 4) return;
            std::memcpy(header.data() + *fact, "JUNK", 4);
            padding = fact;
        }
        const uint32_t paddingSize = Read(header, *padding + 4, 4);
        if (paddingSize < 2 || *padding + kChunkHeader + paddingSize > header.size()) return;
        const auto at = [&header](size_t offset) {
            return header.begin() + static_cast<long>(offset);
        };
        std::vector<unsigned char> rebuilt(header.begin(), at(data + size));
        rebuilt.insert(rebuilt.end(), 2, 0);
        rebuilt.insert(rebuilt.end(), at(data + size), at(*padding + kChunkHeader));
        rebuilt.insert(rebuilt.end(), at(*padding + kChunkHeader + 2), header.end());
        Put(rebuilt, *format + 4, 4, kStandardFormat);
        Put(rebuilt, *padding + 2 + 4, 4, paddingSize - 2);
        std::memset(rebuilt.data() + *padding + 2 + kChunkHeader, 0, paddingSize - 2);
        header = std::move(rebuilt);
    } else if (tag == kExtensibleTag && size == kExtensibleFormat &&
               Read(header, data + kSubformatOffset, 2) == kFloatTag) {
        // The extensible form's room holds the standard chunk and a chunk of padding.
        Put(header, *format + 4, 4, kStandardFormat);
        Put(header, data, 2, kFloatTag);
        Put(header, data + kShortFormat, 2, 0);
        const size_t junk = data + kStandardFormat;
        std::memcpy(header.data() + junk, "JUNK", 4);
        Put(header, junk + 4, 4, kExtensibleFormat - kStandardFormat - kChunkHeader);
        std::memset(header.data() + junk + kChunkHeader, 0,
                    kExtensibleFormat - kStandardFormat - kChunkHeader);
    }
}

void CountWavData(std::vector<unsigned char>& header, int64_t frames, int frameBytes) {
    if (!IsRiffWave(header)) return;
    if (const std::optional<size_t> fact = FindChunk(header, "fact")) {
        Put(header, *fact + kChunkHeader, 4, static_cast<uint64_t>(frames));
    }
    if (const std::optional<size_t> data = FindChunk(header, "data")) {
        Put(header, *data + 4, 4, static_cast<uint64_t>(frames * frameBytes));
    }
}

}  // namespace host
