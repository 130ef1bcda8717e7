#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

// One uploaded file of a multipart form: in memory while the form's memory
// budget lasts, otherwise in a temporary file that the form removes.
class UploadedFile {
public:
    std::string Field;        // the form field's name
    std::string Filename;     // the client's file name, last path component
    std::string ClientName;   // the client's file name exactly as sent
    std::string ContentType;  // the part's Content-Type, as sent
    std::vector<std::pair<std::string, std::string>> Headers;
    std::uint64_t Size = 0;

    // The file's bytes (read from the temporary file when it spilled).
    std::string Bytes() const;
    // Copies the file to `path` (created or truncated); throws core::Error.
    void SaveTo(const std::string& path) const;
    // Writes the file to the open descriptor piece by piece, never whole in
    // memory; throws core::Error.
    void WriteTo(int fd) const;
    // The temporary file that holds it, empty while it is in memory.
    const std::string& TempPath() const { return tempPath_; }

private:
    friend class MultipartReader;
    std::string memory_;
    std::string tempPath_;
};

// The fields and files of a multipart/form-data body. Temporary files go
// with the form.
class MultipartForm {
public:
    MultipartForm() = default;
    ~MultipartForm();
    MultipartForm(MultipartForm&&) noexcept = default;
    MultipartForm& operator=(MultipartForm&&) noexcept;
    MultipartForm(const MultipartForm&) = delete;
    MultipartForm& operator=(const MultipartForm&) = delete;

    std::map<std::string, std::vector<std::string>> Values;
    std::map<std::string, std::vector<UploadedFile>> Files;

private:
    void RemoveFiles() noexcept;
};

// Memory that one form may hold before its files go to temporary files.
inline constexpr std::uint64_t kFormMemoryBytes = 1ull << 20;
// Field values beyond the memory budget that are still accepted (they never spill).
inline constexpr std::uint64_t kFormExtraValueBytes = 10ull << 20;
// The field values one form may hold in all.
inline constexpr std::uint64_t kFormValueBytes = (32ull << 20) + kFormExtraValueBytes;

// What one form may hold besides its contents: parts, the header bytes of
// one part and of all parts together. Past them the form is refused (400),
// so that a body of millions of empty parts costs nothing to refuse.
inline constexpr std::size_t kMaxFormParts = 1000;
inline constexpr std::size_t kMaxPartHeaderBytes = 16 * 1024;
inline constexpr std::size_t kMaxFormHeaderBytes = 1024 * 1024;

// Whether a Content-Type announces a multipart form (the type alone, any case).
bool IsMultipartForm(std::string_view contentType);

// The boundary parameter of a multipart/form-data Content-Type; throws
// HttpError(400) when the type is not multipart/form-data or has no boundary.
std::string MultipartBoundary(std::string_view contentType);

// A streaming reader of our own: fed the body chunk by chunk, it keeps at
// most `memoryBytes` of file data in memory and writes the rest to temporary
// files. Malformed input throws HttpError(400) ("multipart: ..."), and what
// was read so far is dropped with its temporary files.
class MultipartReader {
public:
    MultipartReader(const std::string& boundary, std::uint64_t memoryBytes = kFormMemoryBytes);
    ~MultipartReader();

    void Feed(std::string_view chunk);
    // Ends the input; throws when the closing boundary was never seen.
    MultipartForm Finish();

private:
    enum class State { Preamble, AfterDelimiter, Headers, Body, Done };

    void Process(bool final);
    void CountPart(std::size_t headerBytes);
    void StartPart(std::string_view headerBlock);
    void PartData(std::string_view data);
    void EndPart();
    void Spill();

    std::string delimiter_;  // "\r\n--" + boundary
    std::uint64_t memoryLeft_;
    std::uint64_t valueBytes_ = 0;
    std::size_t parts_ = 0;
    std::size_t headerBytes_ = 0;
    State state_ = State::Preamble;
    std::string buffer_;
    MultipartForm form_;

    // The part being read.
    bool inPart_ = false;
    bool isFile_ = false;
    bool skip_ = false;
    std::string name_;
    std::string value_;
    UploadedFile file_;
    int fd_ = -1;
};

// Parses an application/x-www-form-urlencoded text (a query string or a body)
// into name -> values; pairs with a bad escape are dropped when `strict` is
// false, and throw HttpError(400) when it is true.
std::map<std::string, std::vector<std::string>> ParseUrlEncoded(std::string_view text, bool strict);

}  // namespace http
