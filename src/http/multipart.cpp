/*
 * Parses form bodies: multipart ones chunk by chunk, URL-encoded ones from one string.
 * MultipartReader appends each chunk to buffer_, and Process moves through its states, using up
 * what is certain and keeping the rest for the next Feed. A part's bytes become a form value or an
 * UploadedFile, which stays in memory while the budget shared by all parts allows and otherwise
 * goes to a temporary file. Finish comes last and hands over the MultipartForm, which then has the
 * temporary files and unlinks them when it is destroyed or assigned to.
 */
#include "http/multipart.hpp"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/error.hpp"
#include "core/metrics.hpp"
#include "http/http_error.hpp"
#include "http/percent_decode.hpp"

namespace http {

namespace {

constexpr std::size_t kMaxPaddingBytes = 1024;

[[noreturn]] void Bad(const std::string& what) { throw HttpError(400, "multipart: " + what); }
// A form past the caps of its parts: refused like a malformed one, and counted.
[[noreturn]] void OverBudget(const std::string& what) {
    metrics::CountRefusal(metrics::Budget::Forms);
    Bad(what);
}

std::string Lower(std::string_view s) {
    std::string out(s);
    // The cast matters: std::tolower is undefined for a negative char, which a byte over 127 can
    // be.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view TrimView(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// "type; a=b; c="d"" -> type (lower case) and the parameters (names in lower case).
bool ParseParams(std::string_view text, std::string& type, std::map<std::string, std::string>& params) {
    std::size_t semi = text.find(';');
    type = Lower(TrimView(text.substr(0, semi)));
    if (type.empty()) return false;
    std::size_t i = semi == std::string_view::npos ? text.size() : semi + 1;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == ';')) ++i;
        if (i >= text.size()) break;
        std::size_t eq = text.find('=', i);
        // One parameter without "=" fails the whole header, not just itself.
        if (eq == std::string_view::npos) return false;
        std::string key = Lower(TrimView(text.substr(i, eq - i)));
        i = eq + 1;
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::string value;
        if (i < text.size() && text[i] == '"') {
            ++i;
            bool closed = false;
            while (i < text.size()) {
                char c = text[i++];
                // A backslash escapes only a quote and itself: browsers send a
                // Windows path as it is, so any other backslash is the name's own.
                if (c == '\\' && i < text.size() && (text[i] == '"' || text[i] == '\\')) {
                    value += text[i++];
                } else if (c == '"') {
                    closed = true;
                    break;
                } else {
                    value += c;
                }
            }
            if (!closed) return false;
        } else {
            std::size_t end = text.find(';', i);
            if (end == std::string_view::npos) end = text.size();
            value = std::string(TrimView(text.substr(i, end - i)));
            i = end;
        }
        if (key.empty()) return false;
        // emplace keeps the first value of a repeated name: "a=1; a=2" leaves 1.
        params.emplace(key, value);
    }
    return true;
}

// The last component of a client's file name, as browsers and the form readers take it.
std::string BaseName(std::string name) {
    while (name.size() > 1 && name.back() == '/') name.pop_back();
    // Trailing slashes are gone by now, so "a/b/" gives "b". A lone "/" stays as it is, and an
    // empty name becomes ".".
    auto slash = name.rfind('/');
    if (slash != std::string::npos && name.size() > 1) name = name.substr(slash + 1);
    return name.empty() ? "." : name;
}

void WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        // write may take fewer bytes than asked, so the loop goes on with what is left; a call
        // broken off by a signal is repeated.
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw core::Error(std::string("write temporary file: ") + std::strerror(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

std::string UploadedFile::Bytes() const {
    if (tempPath_.empty()) return memory_;
    std::ifstream in(tempPath_, std::ios::binary);
    if (!in) throw core::Error("open " + tempPath_ + ": " + std::strerror(errno));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void UploadedFile::SaveTo(const std::string& path) const {
    if (tempPath_.empty()) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out) throw core::Error("open " + path + ": " + std::strerror(errno));
        out.write(memory_.data(), static_cast<std::streamsize>(memory_.size()));
        if (!out) throw core::Error("write " + path + ": " + std::strerror(errno));
        return;
    }
    std::error_code ec;
    // Copied rather than moved: the temporary file stays for its form to unlink, and the upload
    // can be saved or read again.
    std::filesystem::copy_file(tempPath_, path, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) throw core::Error("copy to " + path + ": " + ec.message());
}

void UploadedFile::WriteTo(int fd) const {
    if (tempPath_.empty()) return WriteAll(fd, memory_);
    int in = ::open(tempPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw core::Error("open " + tempPath_ + ": " + std::strerror(errno));
    std::string buf(1 << 16, '\0');
    for (;;) {
        ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept before close, which may set errno itself.
            int err = errno;
            ::close(in);
            throw core::Error("read " + tempPath_ + ": " + std::strerror(err));
        }
        if (n == 0) break;
        // A failed write must still close the input. The caller's fd is left open on every path.
        try {
            WriteAll(fd, std::string_view(buf.data(), static_cast<std::size_t>(n)));
        } catch (...) {
            ::close(in);
            throw;
        }
    }
    ::close(in);
}

MultipartForm::~MultipartForm() { RemoveFiles(); }

MultipartForm& MultipartForm::operator=(MultipartForm&& other) noexcept {
    if (this != &other) {
        // This form's own files go first: once Files is overwritten, their paths are lost and
        // nothing would unlink them.
        RemoveFiles();
        Values = std::move(other.Values);
        Files = std::move(other.Files);
        // A moved-from map may still hold entries. Left there, they would make the other form's
        // destructor unlink files that now belong to this one.
        other.Files.clear();
    }
    return *this;
}

// Clearing Files makes a second call harmless, such as the destructor's after an explicit one. A
// failed unlink is ignored.
void MultipartForm::RemoveFiles() noexcept {
    for (const auto& [name, files] : Files) {
        for (const auto& f : files) {
            if (!f.TempPath().empty()) ::unlink(f.TempPath().c_str());
        }
    }
    Files.clear();
}

bool IsMultipartForm(std::string_view contentType) {
    constexpr std::string_view kType = "multipart/form-data";
    // Only the start is compared, so that parameters may follow. A longer type such as
    // "multipart/form-datax" passes here too, but MultipartBoundary compares the whole type and
    // refuses it.
    return contentType.size() >= kType.size() && strncasecmp(contentType.data(), kType.data(), kType.size()) == 0;
}

std::string MultipartBoundary(std::string_view contentType) {
    std::string type;
    std::map<std::string, std::string> params;
    if (!ParseParams(contentType, type, params) || type != "multipart/form-data") {
        throw HttpError(400, "request Content-Type isn't multipart/form-data");
    }
    auto it = params.find("boundary");
    if (it == params.end() || it->second.empty()) throw HttpError(400, "no multipart boundary param in Content-Type");
    return it->second;
}

// The delimiter begins with a line end, yet a body may open directly with its first boundary. The
// line end put into buffer_ beforehand lets that one match like the others: for boundary "x", a
// body starting "--x" matches "\r\n--x" at 0.
MultipartReader::MultipartReader(const std::string& boundary, std::uint64_t memoryBytes)
    : delimiter_("\r\n--" + boundary), memoryLeft_(memoryBytes), buffer_("\r\n") {}

// Cleans up after a part cut short by an error or an early end. Files of finished parts are in
// form_, and file_ no longer names them.
MultipartReader::~MultipartReader() {
    if (fd_ >= 0) ::close(fd_);
    if (!file_.tempPath_.empty()) ::unlink(file_.tempPath_.c_str());
}

void MultipartReader::Feed(std::string_view chunk) {
    if (state_ == State::Done) return;  // the epilogue is ignored
    buffer_.append(chunk);
    Process(false);
}

MultipartForm MultipartReader::Finish() {
    Process(true);
    // Only the closing delimiter leads to Done, so a truncated body is refused even if its parts
    // so far were whole. The form is moved out, so this is called once.
    if (state_ != State::Done) Bad("unexpected end of body");
    return std::move(form_);
}

void MultipartReader::Process(bool final) {
    for (;;) {
        switch (state_) {
            case State::Preamble: {
                auto pos = buffer_.find(delimiter_);
                if (pos == std::string::npos) {
                    // A delimiter may be split between two chunks, so its length less one stays in
                    // the buffer. With a delimiter of 5 bytes and 12 in the buffer, 8 go and 4
                    // stay.
                    if (buffer_.size() >= delimiter_.size()) buffer_.erase(0, buffer_.size() - delimiter_.size() + 1);
                    return;
                }
                buffer_.erase(0, pos + delimiter_.size());
                state_ = State::AfterDelimiter;
                break;
            }
            case State::AfterDelimiter: {
                // Two bytes are needed to tell the closing "--" from the end of an ordinary
                // boundary line.
                if (buffer_.size() < 2) {
                    if (final) Bad("unexpected end of body");
                    return;
                }
                if (buffer_.compare(0, 2, "--") == 0) {
                    state_ = State::Done;
                    buffer_.clear();
                    return;
                }
                auto crlf = buffer_.find("\r\n");
                if (crlf == std::string::npos) {
                    // Blanks may follow a boundary; the cap stops a line that never ends from
                    // filling the buffer.
                    if (buffer_.size() > kMaxPaddingBytes) Bad("bad boundary line");
                    if (final) Bad("unexpected end of body");
                    return;
                }
                for (std::size_t i = 0; i < crlf; ++i) {
                    if (buffer_[i] != ' ' && buffer_[i] != '\t') Bad("bad boundary line");
                }
                buffer_.erase(0, crlf + 2);
                state_ = State::Headers;
                break;
            }
            case State::Headers: {
                std::size_t end;
                std::size_t skip;
                // A part without headers has its blank line right here. The search below wants two
                // line ends in a row and would run on into the part's body.
                if (buffer_.compare(0, 2, "\r\n") == 0) {
                    end = 0;
                    skip = 2;
                } else {
                    end = buffer_.find("\r\n\r\n");
                    skip = 4;
                }
                if (end == std::string::npos) {
                    // Checked here while the end of the headers has not come, and again below for
                    // a block that arrived whole in one chunk.
                    if (buffer_.size() > kMaxPartHeaderBytes) OverBudget("part header too large");
                    if (final) Bad("unexpected end of body");
                    return;
                }
                if (end > kMaxPartHeaderBytes) OverBudget("part header too large");
                // Counted before parsing, so a part over the caps costs no further work. StartPart
                // reads a view into buffer_, so the erase must come after it.
                CountPart(end);
                StartPart(std::string_view(buffer_).substr(0, end));
                buffer_.erase(0, end + skip);
                state_ = State::Body;
                break;
            }
            case State::Body: {
                auto pos = buffer_.find(delimiter_);
                if (pos == std::string::npos) {
                    if (buffer_.size() >= delimiter_.size()) {
                        // Bytes that cannot begin a delimiter are passed on now. With the
                        // delimiter "\r\n--x" and "hello\r\n--" in the buffer, safe is 9 - 5 + 1 =
                        // 5: "hello" goes out and the last 4 bytes wait.
                        std::size_t safe = buffer_.size() - delimiter_.size() + 1;
                        PartData(std::string_view(buffer_).substr(0, safe));
                        buffer_.erase(0, safe);
                    }
                    if (final) Bad("unexpected end of body");
                    return;
                }
                // The line end before the boundary is part of the delimiter, so it does not end up
                // in the part's data.
                PartData(std::string_view(buffer_).substr(0, pos));
                buffer_.erase(0, pos + delimiter_.size());
                EndPart();
                state_ = State::AfterDelimiter;
                break;
            }
            case State::Done:
                return;
        }
    }
}

void MultipartReader::CountPart(std::size_t headerBytes) {
    // Parts that are later skipped count too; both totals run over the whole form.
    if (++parts_ > kMaxFormParts) OverBudget("too many parts");
    headerBytes_ += headerBytes;
    if (headerBytes_ > kMaxFormHeaderBytes) OverBudget("part headers too large");
}

void MultipartReader::StartPart(std::string_view block) {
    inPart_ = true;
    isFile_ = false;
    // A part is dropped unless its headers give a form-data disposition with a name that is not
    // empty.
    skip_ = true;
    name_.clear();
    value_.clear();
    file_ = UploadedFile{};
    std::size_t pos = 0;
    while (pos < block.size()) {
        std::size_t end = block.find("\r\n", pos);
        // The block stops before the blank line, so its last line has no line end; pos then passes
        // the size and the loop ends.
        if (end == std::string_view::npos) end = block.size();
        std::string_view line = block.substr(pos, end - pos);
        pos = end + 2;
        auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) Bad("malformed part header");
        std::string key(TrimView(line.substr(0, colon)));
        std::string value(TrimView(line.substr(colon + 1)));
        file_.Headers.emplace_back(key, value);
        if (strcasecmp(key.c_str(), "Content-Type") == 0) file_.ContentType = value;
        if (strcasecmp(key.c_str(), "Content-Disposition") == 0) {
            std::string type;
            std::map<std::string, std::string> params;
            if (!ParseParams(value, type, params)) Bad("malformed Content-Disposition");
            if (type != "form-data") continue;
            auto n = params.find("name");
            if (n == params.end() || n->second.empty()) continue;
            name_ = n->second;
            skip_ = false;
            auto f = params.find("filename");
            // The parameter's presence makes the part a file, even when it is empty. For
            // "docs/a.txt", Filename is "a.txt" and ClientName keeps the text as sent.
            if (f != params.end()) {
                isFile_ = true;
                file_.Filename = BaseName(f->second);
                file_.ClientName = f->second;
            }
        }
    }
    file_.Field = name_;
}

void MultipartReader::PartData(std::string_view data) {
    if (skip_ || data.empty()) return;
    if (!isFile_) {
        // Not reset between parts: the cap is on all plain values together.
        valueBytes_ += data.size();
        if (valueBytes_ > kFormValueBytes) OverBudget("message too large");
        // Values draw on the files' budget but are kept even when it is used up. The min stops the
        // unsigned count from wrapping: 10 left and 25 bytes give 0.
        memoryLeft_ -= std::min<std::uint64_t>(memoryLeft_, data.size());
        value_.append(data);
        return;
    }
    file_.Size += data.size();
    // Once a file has spilled, all its later data goes to disk, even if the budget has room again;
    // otherwise its bytes would be out of order.
    if (fd_ < 0 && file_.tempPath_.empty()) {
        // With 40 bytes left and 60 of this file in memory, a chunk of 50 does not fit: Spill
        // writes the 60 and returns them to the budget, then the 50 follow below.
        if (data.size() <= memoryLeft_) {
            memoryLeft_ -= data.size();
            file_.memory_.append(data);
            return;
        }
        Spill();
    }
    WriteAll(fd_, data);
}

void MultipartReader::Spill() {
    std::error_code ec;
    std::string dir = std::filesystem::temp_directory_path(ec).string();
    if (ec || dir.empty()) dir = "/tmp";
    std::string path = dir + "/tmr-upload-XXXXXX";
    // mkostemp writes the chosen name over the X's in place, so path is the real name only after
    // the call.
    int fd = ::mkostemp(path.data(), O_CLOEXEC);
    if (fd < 0) throw core::Error(std::string("create temporary file: ") + std::strerror(errno));
    // Both are set before the write below, so that the destructor closes and unlinks the file if
    // the write throws.
    fd_ = fd;
    file_.tempPath_ = path;
    // What this file held in memory goes back to the budget.
    memoryLeft_ += file_.memory_.size();
    WriteAll(fd_, file_.memory_);
    // The swap frees the allocation, which clear() may keep.
    std::string().swap(file_.memory_);
}

void MultipartReader::EndPart() {
    inPart_ = false;
    if (skip_) return;
    if (!isFile_) {
        // A repeated name keeps all its values in order, and a part without data adds an empty
        // one.
        form_.Values[name_].push_back(std::move(value_));
        return;
    }
    if (fd_ >= 0) {
        ::close(fd_);
        // Otherwise the next file would seem to be open already, and the destructor would close
        // the descriptor again.
        fd_ = -1;
    }
    form_.Files[name_].push_back(std::move(file_));
    // A fresh file_ surely has no path, so the destructor cannot unlink a file that form_ now
    // holds.
    file_ = UploadedFile{};
}

std::map<std::string, std::vector<std::string>> ParseUrlEncoded(std::string_view text, bool strict) {
    std::map<std::string, std::vector<std::string>> out;
    std::size_t start = 0;
    // Each pass moves start beyond the separator or the end, so empty text gives one empty pair
    // and an empty map.
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view pair = text.substr(start, end - start);
        start = end + 1;
        if (pair.empty()) continue;
        // Strict parsing refuses the whole text for one bad pair; otherwise only that pair is left
        // out.
        if (pair.find(';') != std::string_view::npos) {
            if (strict) throw HttpError(400, "invalid semicolon separator in query");
            continue;
        }
        auto eq = pair.find('=');
        // Without "=", eq is npos and the whole pair is the key: "a=1&b&a=2" gives a the values 1
        // and 2, and b one empty value.
        auto key = PercentDecode(pair.substr(0, eq), true);
        auto value = eq == std::string_view::npos ? std::optional<std::string>("") : PercentDecode(pair.substr(eq + 1), true);
        if (!key || !value) {
            if (strict) throw HttpError(400, "invalid URL escape in form body");
            continue;
        }
        out[*key].push_back(std::move(*value));
    }
    return out;
}

}  // namespace http
