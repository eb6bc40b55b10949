// HEIC and AVIF pictures through libheif, whose item and property boxes exiv2 0.27 misreads for
// pictures of odd sizes. libheif reads the file through a reader of ours on the window: it checks
// every item against the file's length and reads the picture's coded data as it opens the file,
// so the reader claims the length the boxes declare (a file cut short after its metadata still
// opens) and hands large reads zeros instead of the file's bytes (the coded picture is never
// decoded, and reading it would cost the whole file).

#include "engine/tags/LibraryTags.h"
#include "engine/tags/PhotoFacts.h"

#include <algorithm>
#include <cstring>
#include <libheif/heif.h>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace quavine {
namespace {

/// Reads above this size are the coded picture, unless a metadata block turns out to be one.
constexpr std::size_t LargeRead = 64 * 1024;
/// What a file cut short may claim beyond twice its own length.
constexpr std::uint64_t ClaimBeyond = 64ULL * 1024 * 1024;
/// Top-level boxes walked to find where the file's declared boxes end.
constexpr int MaxTopBoxes = 1024;

struct TRead
{
    std::uint64_t Offset;
    std::size_t Size;
};

struct THeifSource
{
    TFileWindow& Window;
    std::uint64_t Claimed; ///< the length the boxes declare, at least the file's own
    std::vector<TRead> Allowed;
    std::vector<TRead> Skipped;
    std::uint64_t Position = 0;
};

std::uint64_t BigEndian(const unsigned char* bytes, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[i];
    return value;
}

/// Where the last top-level box ends as the boxes declare it, beyond the file when it was cut.
std::uint64_t DeclaredEnd(TFileWindow& window)
{
    std::uint64_t offset = 0;
    for (int box = 0; box < MaxTopBoxes && offset + 8 <= window.Size(); ++box) {
        unsigned char header[16] = {};
        const std::size_t got = window.Read(offset, header, sizeof header);
        if (got < 8)
            break;
        std::uint64_t size = BigEndian(header, 4);
        if (size == 1 && got == sizeof header)
            size = BigEndian(header + 8, 8);
        else if (size == 0)
            size = window.Size() - offset;
        if (size < 8 || size > window.Size() + (1ULL << 40))
            break;
        offset += size;
    }
    // A file cut short may claim what it lost; a claim far past the file would let a crafted
    // item make libheif take memory for data that is not there.
    return std::clamp(offset, window.Size(), window.Size() * 2 + ClaimBeyond);
}

const heif_reader Reader{
    1,
    [](void* source) -> std::int64_t {
        return static_cast<std::int64_t>(static_cast<THeifSource*>(source)->Position);
    },
    [](void* data, std::size_t size, void* user) -> int {
        auto& source = *static_cast<THeifSource*>(user);
        if (source.Position + size > source.Claimed)
            return 1;
        auto* out = static_cast<unsigned char*>(data);
        bool read = size <= LargeRead;
        for (const TRead& allowed : source.Allowed)
            read = read || (allowed.Offset == source.Position && allowed.Size == size);
        std::size_t got = 0;
        if (read)
            got = source.Window.Read(source.Position, out, size);
        else
            source.Skipped.push_back({source.Position, size});
        std::memset(out + got, 0, size - got);
        source.Position += size;
        return 0;
    },
    [](std::int64_t position, void* user) -> int {
        auto& source = *static_cast<THeifSource*>(user);
        if (position < 0 || static_cast<std::uint64_t>(position) > source.Claimed)
            return 1;
        source.Position = static_cast<std::uint64_t>(position);
        return 0;
    },
    [](std::int64_t target, void* user) {
        return target >= 0 && static_cast<std::uint64_t>(target) <=
                                  static_cast<THeifSource*>(user)->Claimed
                   ? heif_reader_grow_status_size_reached
                   : heif_reader_grow_status_size_beyond_eof;
    }};

struct TContextFree
{
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct THandleRelease
{
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
using TContext = std::unique_ptr<heif_context, TContextFree>;
using THandle = std::unique_ptr<heif_image_handle, THandleRelease>;

/// The primary image of the file read through `source`, or null.
THandle OpenPrimary(THeifSource& source, TContext& context)
{
    context.reset(heif_context_alloc());
    source.Position = 0;
    source.Skipped.clear();
    if (!context || heif_context_read_from_reader(context.get(), &Reader, &source, nullptr).code !=
                        heif_error_Ok)
        return nullptr;
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok)
        return nullptr;
    return THandle(handle);
}

struct TBlock
{
    heif_item_id Id;
    std::string Kind; ///< "Exif", or "mime" with its content type
    std::string ContentType;
};

std::vector<TBlock> MetadataBlocks(heif_image_handle* handle)
{
    std::vector<TBlock> blocks;
    const int count = heif_image_handle_get_number_of_metadata_blocks(handle, nullptr);
    if (count <= 0)
        return blocks;
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    const int listed =
        heif_image_handle_get_list_of_metadata_block_IDs(handle, nullptr, ids.data(), count);
    for (int i = 0; i < listed; ++i) {
        const heif_item_id id = ids[static_cast<std::size_t>(i)];
        const char* kind = heif_image_handle_get_metadata_type(handle, id);
        const char* type = heif_image_handle_get_metadata_content_type(handle, id);
        blocks.push_back({id, kind != nullptr ? kind : "", type != nullptr ? type : ""});
    }
    return blocks;
}

bool ReadHeif(TFileWindow& window, const std::vector<std::string>& keys, TFileTags& tags)
{
    THeifSource source{window, DeclaredEnd(window), {}, {}};
    TContext context;
    THandle primary = OpenPrimary(source, context);
    if (!primary)
        return false;
    std::vector<TBlock> blocks = MetadataBlocks(primary.get());
    // A metadata block too big for a read of ours was skipped with the picture: open again
    // with its read let through.
    std::vector<TRead> wanted;
    for (const TBlock& block : blocks) {
        const std::size_t size = heif_image_handle_get_metadata_size(primary.get(), block.Id);
        for (const TRead& skipped : source.Skipped)
            if (skipped.Size == size)
                wanted.push_back(skipped);
    }
    if (!wanted.empty()) {
        source.Allowed = std::move(wanted);
        primary = OpenPrimary(source, context);
        if (!primary)
            return false;
        blocks = MetadataBlocks(primary.get());
    }
    const int width = heif_image_handle_get_width(primary.get());
    const int height = heif_image_handle_get_height(primary.get());
    if (width > 0 && height > 0) {
        tags.Width = width;
        tags.Height = height;
    }
    Exiv2::ExifData exif;
    Exiv2::XmpData xmp;
    for (const TBlock& block : blocks) {
        std::vector<unsigned char> data(
            heif_image_handle_get_metadata_size(primary.get(), block.Id));
        if (data.empty() ||
            heif_image_handle_get_metadata(primary.get(), block.Id, data.data()).code !=
                heif_error_Ok)
            continue;
        try {
            if (block.Kind == "Exif" && data.size() > 4 && exif.empty()) {
                // The block starts with the offset of the TIFF header from the end of the offset.
                const std::uint64_t skip = 4 + BigEndian(data.data(), 4);
                if (skip < data.size())
                    Exiv2::ExifParser::decode(exif, data.data() + skip,
                                              static_cast<std::uint32_t>(data.size() - skip));
            } else if (block.Kind == "mime" && block.ContentType == "application/rdf+xml" &&
                       xmp.empty()) {
                Exiv2::XmpParser::decode(
                    xmp, std::string(reinterpret_cast<const char*>(data.data()), data.size()));
            }
        } catch (const std::exception&) {
            // A damaged block says nothing; the picture's own size still holds.
        }
    }
    ReadPhotoFacts(exif, xmp, tags);
    ReadKeyedTags(exif, xmp, nullptr, keys, tags);
    return true;
}

} // namespace

bool IsHeifPicture(TFileWindow& window)
{
    static constexpr std::string_view Brands[] = {"heic", "heix", "heim", "heis", "hevc",
                                                  "hevx", "mif1", "msf1", "avif", "avis"};
    unsigned char box[12] = {};
    if (window.Read(0, box, sizeof box) != sizeof box || std::memcmp(box + 4, "ftyp", 4) != 0)
        return false;
    const std::string_view brand(reinterpret_cast<const char*>(box + 8), 4);
    for (const std::string_view known : Brands)
        if (brand == known)
            return true;
    return false;
}

bool ReadHeifTags(TFileWindow& window, const std::vector<std::string>& keys, TFileTags& tags)
{
    try {
        return ReadHeif(window, keys, tags);
    } catch (const std::exception&) {
        // libheif's own, and memory refused at the bound.
        return false;
    }
}

} // namespace quavine
