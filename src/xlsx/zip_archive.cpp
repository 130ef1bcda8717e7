/*
 * Opens a zip archive held in memory through libzip and streams single entries out of it, with
 * caps on how much may inflate. The constructor opens the object's own bytes read-only, and Stream
 * looks an entry up, inflates it and passes each chunk to the caller. The running total belongs to
 * the object, so the total cap spans all calls of Stream on one archive.
 */
#include "xlsx/zip_archive.hpp"

#include <zip.h>

#include <memory>

namespace xlsx {

namespace {

std::string ZipErrorText(zip_error_t* err) {
    const char* s = zip_error_strerror(err);
    return s ? s : "unknown zip error";
}

struct FileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

ZipArchive::ZipArchive(std::string bytes, Limits limits) : bytes_(std::move(bytes)), limits_(limits) {
    zip_error_t err;
    zip_error_init(&err);
    // The 0 tells libzip not to free the buffer: it reads straight from bytes_, which must stay
    // unchanged while zip_ is open.
    zip_source_t* src = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, &err);
    if (!src) {
        std::string text = ZipErrorText(&err);
        zip_error_fini(&err);
        throw Error("not an xlsx workbook: " + text);
    }
    zip_ = zip_open_from_source(src, ZIP_RDONLY, &err);
    if (!zip_) {
        // A failed open leaves the source with the caller; after a successful one the archive owns
        // it.
        zip_source_free(src);
        std::string text = ZipErrorText(&err);
        zip_error_fini(&err);
        throw Error("not an xlsx workbook: " + text);
    }
    zip_error_fini(&err);
}

ZipArchive::~ZipArchive() {
    if (zip_) zip_discard(zip_);
}

bool ZipArchive::Stream(std::string_view name, const std::function<void(std::string_view)>& sink) {
    std::string key(name);
    zip_int64_t index = zip_name_locate(zip_, key.c_str(), ZIP_FL_NOCASE);
    if (index < 0) return false;

    std::string where = "xlsx entry " + key;
    zip_stat_t st;
    zip_stat_init(&st);
    // The subtraction cannot wrap, because total_ is only raised after the check below has kept it
    // within maxTotalBytes.
    if (zip_stat_index(zip_, static_cast<zip_uint64_t>(index), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        (st.size > limits_.maxEntryBytes || st.size > limits_.maxTotalBytes - total_)) {
        throw Error(where + " is too large");
    }

    std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(zip_, static_cast<zip_uint64_t>(index), 0));
    if (!file) throw Error(where + ": " + zip_strerror(zip_));

    // Inflate in chunks and count what really comes out: the sizes in the
    // archive's directory are only claims. The total counts every entry read,
    // also one read while another is still open.
    std::size_t entry = 0;
    std::string buf(64 * 1024, '\0');
    for (;;) {
        zip_int64_t n = zip_fread(file.get(), buf.data(), buf.size());
        if (n < 0) throw Error(where + ": " + zip_file_strerror(file.get()));
        if (n == 0) break;
        std::size_t got = static_cast<std::size_t>(n);
        if (entry + got > limits_.maxEntryBytes || total_ + got > limits_.maxTotalBytes) {
            throw Error(where + " is too large");
        }
        entry += got;
        total_ += got;
        // The view points into buf, which the next read overwrites, so a sink must copy what it
        // wants to keep.
        sink(std::string_view(buf.data(), got));
    }
    return true;
}

}  // namespace xlsx
