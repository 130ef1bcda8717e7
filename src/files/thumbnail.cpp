#include "files/thumbnail.hpp"

#include <Magick++.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "core/console.hpp"
#include "core/error.hpp"
#include "core/setting.hpp"
#include "core/slot_gate.hpp"
#include "files/file_names.hpp"
#include "files/store.hpp"

namespace files {

namespace {

// Against decompression bombs: a few bytes may claim a huge picture.
constexpr MagickLib::magick_int64_t kMaxSide = 16384;
constexpr MagickLib::magick_int64_t kMaxPixels = 40'000'000;
// What all thumbnails together may take of the library's pixel cache in
// memory, in memory-mapped files and on disk; past them a decode fails.
constexpr MagickLib::magick_int64_t kCacheMemory = 256ll << 20;
constexpr MagickLib::magick_int64_t kCacheMap = 256ll << 20;
constexpr MagickLib::magick_int64_t kCacheDisk = 1ll << 30;

void InitMagick() {
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        MagickLib::SetMagickResourceLimit(MagickLib::WidthResource, kMaxSide);
        MagickLib::SetMagickResourceLimit(MagickLib::HeightResource, kMaxSide);
        MagickLib::SetMagickResourceLimit(MagickLib::PixelsResource, kMaxPixels);
        MagickLib::SetMagickResourceLimit(MagickLib::MemoryResource, kCacheMemory);
        MagickLib::SetMagickResourceLimit(MagickLib::MapResource, kCacheMap);
        MagickLib::SetMagickResourceLimit(MagickLib::DiskResource, kCacheDisk);
    });
}

// Thumbnails made at once; the others wait their turn.
core::SlotGate& ThumbnailWork() {
    static core::SlotGate gate(std::max(1u, std::thread::hardware_concurrency()));
    return gate;
}

// The decoded picture's pixels are refused past this, from its head alone.
void CheckDecodeSize(const Magick::Blob& in, const std::string& coder) {
    Magick::Image head;
    head.fileName(coder);
    head.subImage(0);
    head.subRange(1);
    head.ping(in);
    if (DecodeBytes({head.columns(), head.rows()}) > kMaxDecodeBytes) throw core::Error("picture too large to decode");
}

// The coder an extension names; empty for the others.
std::string FormatOf(std::string_view ext) {
    if (ext == ".gif") return "GIF";
    if (ext == ".jpg" || ext == ".jpeg") return "JPEG";
    if (ext == ".png") return "PNG";
    return {};
}

}  // namespace

std::string MakeThumbnail(std::string_view bytes, std::string_view ext, PixelSize box) {
    std::string format = FormatOf(ext);
    if (format.empty()) throw core::Error("Unsupport file type" + std::string(ext));
    InitMagick();
    core::SlotGate::Pass turn = ThumbnailWork().Enter();
    Magick::Image picture;
    try {
        Magick::Blob in(bytes.data(), bytes.size());
        // The prefix fixes the coder: bytes of another format fail instead of being sniffed.
        std::string coder = LowerAscii(format) + ":";
        CheckDecodeSize(in, coder);
        picture.fileName(coder);
        picture.subImage(0);
        picture.subRange(1);
        picture.read(in);
    } catch (const std::exception&) {
        throw core::Error("Generate thumbnail fail...");
    }
    try {
        PixelSize size = FitThumbnail({picture.columns(), picture.rows()}, box);
        if (size.width != picture.columns() || size.height != picture.rows()) {
            picture.filterType(Magick::LanczosFilter);
            Magick::Geometry exact(static_cast<unsigned>(size.width), static_cast<unsigned>(size.height));
            exact.aspect(true);
            picture.resize(exact);
        }
        picture.magick(format);
        if (format == "JPEG") picture.quality(75);
        Magick::Blob out;
        picture.write(&out);
        return std::string(static_cast<const char*>(out.data()), out.length());
    } catch (const std::exception& err) {
        // An empty thumbnail is worse than the copy that the caller makes instead.
        throw core::Error(std::string("Generate thumbnail fail... ") + err.what());
    }
}

std::string thumbnailify(std::string_view bytes, const std::string& name, const std::string& subdir) {
    std::string base = LowerAscii(name);
    std::string ext = LowerAscii(Extension(name));
    std::string root = SaveRoot(setting::AppSetting.ThumbnailSavePath);
    auto dir = Contained(root, subdir);
    if (!dir) throw core::Error("thumbnail directory outside its root: " + subdir);
    for (const std::string& d : {root, *dir}) {
        if (auto err = PathCheck(d)) core::ConsoleLine("thumbnailify PathCheck err " + *err);
    }
    std::string thumb = MakeThumbnail(
        bytes, ext,
        {static_cast<std::uint64_t>(std::max<long long>(setting::AppSetting.ThumbnailMaxWidth, 0)),
         static_cast<std::uint64_t>(std::max<long long>(setting::AppSetting.ThumbnailMaxHeight, 0))});
    std::string dirSlash = *dir;
    if (dirSlash.back() != '/') dirSlash += '/';
    WriteReplacing(dirSlash, base, thumb);
    return dirSlash + base;
}

}  // namespace files
