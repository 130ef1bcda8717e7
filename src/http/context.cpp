/*
 * Carries one request through its handlers and gathers their reply. The constructor splits the
 * target; the query and the body are parsed only when a field is first asked for, and the results
 * are kept. SetChain points the context at the global and the route's handlers, and Next steps
 * index_ through them as one sequence until it passes the end, where Abort puts it at once.
 * RunAhead may run leading route guards earlier and leaves the outcome for Next to replay. Answers
 * go into reply_ as bytes or an open file, a later one replacing an earlier one.
 */
#include "http/context.hpp"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "http/mime_types.hpp"
#include "http/multipart.hpp"
#include "http/percent_decode.hpp"

namespace http {

namespace {

// Half the range: the increments made while nested Next calls unwind after an abort stay above it
// and cannot wrap to the start value -1, which IsAborted has to exclude.
constexpr std::size_t kAborted = std::numeric_limits<std::size_t>::max() / 2;

std::string Trim(std::string_view s) {
    auto b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    auto e = s.find_last_not_of(" \t");
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace

bool ParseTarget(std::string_view target, std::string& path, std::string& rawQuery) {
    if (target == "*") {
        path.assign(1, '*');
        rawQuery.clear();
        return true;
    }
    // Absolute form (through a proxy): drop the scheme and the authority.
    for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (target.size() >= scheme.size() && strncasecmp(target.data(), scheme.data(), scheme.size()) == 0) {
            auto slash = target.find('/', scheme.size());
            target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
            break;
        }
    }
    if (target.empty() || target[0] != '/') return false;
    auto q = target.find('?');
    std::string_view rawPath = target.substr(0, q);
    rawQuery = q == std::string_view::npos ? std::string() : std::string(target.substr(q + 1));
    auto decoded = PercentDecode(rawPath, false);
    if (!decoded) return false;
    path = std::move(*decoded);
    return true;
}

// SetFormValue can create this before the body is parsed, so `read`, not the pointer, tells
// whether parsing was tried.
struct Context::Forms {
    bool read = false;
    bool multipart = false;
    std::string error;  // a malformed body, answered 400 on every read
    std::map<std::string, std::vector<std::string>> body;
    std::map<std::string, std::string> overrides;
    MultipartForm form;
};

Context::Context(Request request) : request_(std::move(request)) {
    if (!ParseTarget(request_.target, path_, rawQuery_)) throw HttpError(400, "400 Bad Request");
}

// Defined here because deleting forms_ needs the complete Forms type.
Context::~Context() = default;

std::optional<std::string> Context::GetQuery(std::string_view name) const {
    if (!query_) query_ = std::make_unique<std::map<std::string, std::vector<std::string>>>(ParseUrlEncoded(rawQuery_, false));
    auto it = query_->find(std::string(name));
    if (it == query_->end() || it->second.empty()) return std::nullopt;
    return it->second.front();
}

std::string Context::Query(std::string_view name) const { return GetQuery(name).value_or(""); }

// The body is parsed once, and a parse error is kept so that each later call throws the same 400.
// Another content type leaves the fields empty without an error, unless the caller needs
// multipart. The reference stays valid as long as the context, since forms_ is never replaced.
Context::Forms& Context::ReadForms(bool needMultipart) {
    if (!forms_) forms_ = std::make_unique<Forms>();
    Forms& f = *forms_;
    if (!f.read) {
        f.read = true;
        std::string type = Header("Content-Type");
        std::string lower = type;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        try {
            if (IsMultipartForm(type)) {
                f.multipart = true;
                MultipartReader reader(MultipartBoundary(type));
                request_.body.ForEachChunk([&](std::string_view chunk) { reader.Feed(chunk); });
                f.form = reader.Finish();
                f.body = f.form.Values;
            } else if (lower.rfind("application/x-www-form-urlencoded", 0) == 0) {
                if (request_.body.Size() > kFormExtraValueBytes) throw HttpError(400, "http: POST too large");
                f.body = ParseUrlEncoded(request_.body.Text(), true);
            }
        } catch (const HttpError& e) {
            f.error = e.what();
        }
    }
    if (!f.error.empty()) throw HttpError(400, f.error);
    if (needMultipart && !f.multipart) throw HttpError(400, "request Content-Type isn't multipart/form-data");
    return f;
}

std::optional<std::string> Context::GetPostForm(std::string_view name) {
    Forms& f = ReadForms(false);
    auto it = f.body.find(std::string(name));
    if (it == f.body.end() || it->second.empty()) return std::nullopt;
    return it->second.front();
}

std::string Context::PostForm(std::string_view name) { return GetPostForm(name).value_or(""); }

std::string Context::FormValue(std::string_view name) {
    if (forms_) {
        auto it = forms_->overrides.find(std::string(name));
        if (it != forms_->overrides.end()) return it->second;
    }
    // A query field that is present but empty still wins over the body. The body is parsed only
    // past this point, so a malformed one goes unnoticed when the query has the field.
    if (auto q = GetQuery(name)) return *q;
    return PostForm(name);
}

void Context::SetFormValue(const std::string& name, std::string value) {
    if (!forms_) forms_ = std::make_unique<Forms>();
    forms_->overrides[name] = std::move(value);
}

const std::vector<UploadedFile>& Context::FormFiles(std::string_view name) {
    static const std::vector<UploadedFile> none;
    Forms& f = ReadForms(true);
    auto it = f.form.Files.find(std::string(name));
    return it == f.form.Files.end() ? none : it->second;
}

const UploadedFile* Context::FormFile(std::string_view name) {
    const auto& files = FormFiles(name);
    return files.empty() ? nullptr : &files.front();
}

const MultipartForm& Context::Multipart() { return ReadForms(true).form; }


const std::string* FindHeader(const HeaderList& headers, std::string_view name) {
    for (const auto& h : headers) {
        // The sizes must match first, or a header that merely begins with the name would be taken.
        if (h.first.size() == name.size() && strncasecmp(h.first.data(), name.data(), name.size()) == 0) return &h.second;
    }
    return nullptr;
}

std::string Context::Header(std::string_view name) const {
    const std::string* value = FindHeader(request_.headers, name);
    return value ? *value : std::string();
}

bool Context::HasHeader(std::string_view name) const { return FindHeader(request_.headers, name) != nullptr; }

std::string Context::Param(std::string_view name) const {
    for (const auto& p : params_) {
        if (p.first == name) return p.second;
    }
    return {};
}

std::string Context::ClientIP() const {
    std::string forwarded = Header("X-Forwarded-For");
    if (!forwarded.empty()) {
        // Only the first list entry counts: " a , b" gives "a". If it is blank, as in ", b", the
        // search moves on to X-Real-Ip, not to "b".
        std::string first = Trim(std::string_view(forwarded).substr(0, forwarded.find(',')));
        if (!first.empty()) return first;
    }
    std::string real = Trim(Header("X-Real-Ip"));
    if (!real.empty()) return real;
    return request_.remoteAddr;
}

void Context::Set(const std::string& key, std::string value) { values_[key] = std::move(value); }

std::optional<std::string> Context::Get(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

std::string Context::ValuesText() const {
    std::string out;
    AppendValuesText(out);
    return out;
}

void Context::AppendValuesText(std::string& out) const {
    out += "map[";
    bool first = true;
    for (const auto& [k, v] : values_) {
        if (!first) out += ' ';
        first = false;
        out += k;
        out += ':';
        out += v;
    }
    out += ']';
}

// Only the pointers are kept, so both chains must outlive their use here; null counts as an empty
// chain. Guards already run ahead stay counted in ahead_.
void Context::SetChain(const HandlersChain* global, const HandlersChain* route) {
    global_ = global;
    route_ = route;
    index_ = static_cast<std::size_t>(-1);
}

// A handler may call this to run the rest of the chain and then continue its own work. One that
// returns without calling it does not stop the chain, because the loop goes on; only Abort or an
// exception does.
void Context::Next() {
    if (runningAhead_) return;  // a guard run ahead lets the request on
    ++index_;
    for (;;) {
        std::size_t globals = global_ ? global_->size() : 0;
        std::size_t total = globals + (route_ ? route_->size() : 0);
        if (index_ >= total) return;
        // With 2 globals and ahead_ at 1, index 2 is skipped, as that guard has already run. The
        // first test keeps the unsigned subtraction from wrapping.
        if (index_ >= globals && index_ - globals < ahead_) {
            // This guard has had its say ahead of the chain.
            if (index_ - globals + 1 == ahead_ && aheadRefused_) {
                if (aheadFault_) std::rethrow_exception(aheadFault_);
                Abort();
                return;
            }
            ++index_;
            continue;
        }
        const Handler& h = index_ < globals ? (*global_)[index_] : (*route_)[index_ - globals];
        h(*this);
        // After a nested Next the index is already at or past the end, so this step cannot run a
        // handler twice.
        ++index_;
    }
}

// Call it in route order and stop at the first false: aheadRefused_ describes the latest guard,
// and Next replays it at that guard's place. The index is reset before the guard so that an abort
// shows, and after it so that the chain still starts with the globals.
bool Context::RunAhead(const Handler& guard) {
    ++ahead_;
    index_ = static_cast<std::size_t>(-1);
    runningAhead_ = true;
    try {
        guard(*this);
    } catch (...) {
        aheadFault_ = std::current_exception();
    }
    runningAhead_ = false;
    aheadRefused_ = aheadFault_ || IsAborted();
    index_ = static_cast<std::size_t>(-1);
    return !aheadRefused_;
}

void Context::Abort() { index_ = kAborted; }

bool Context::IsAborted() const { return index_ >= kAborted && index_ != static_cast<std::size_t>(-1); }

void Context::String(int status, std::string_view text) { Data(status, kPlainText, std::string(text)); }

void Context::Data(int status, std::string_view contentType, std::string bytes) {
    reply_.status = status;
    reply_.contentType = std::string(contentType);
    reply_.body = std::move(bytes);
    // Drops a file set by an earlier answer, so that the reply has one body.
    reply_.file.reset();
    reply_.written = true;
}

void Context::DataFile(int status, std::string_view contentType, int fd, std::uint64_t size) {
    reply_.status = status;
    reply_.contentType = std::string(contentType);
    reply_.body.clear();
    reply_.file = std::make_shared<ReplyFile>(fd, size);
    reply_.written = true;
}

void Context::AttachmentHeaders(std::string_view filename) {
    std::string disposition = "attachment; filename=";
    disposition += filename;
    reply_.SetHeader("Content-Disposition", disposition);
    reply_.SetHeader("Content-Transfer-Encoding", "binary");
}

void Context::Attachment(std::string bytes, std::string_view filename, std::string_view contentType) {
    AttachmentHeaders(filename);
    Data(200, contentType, std::move(bytes));
}

void Context::AttachmentFile(int fd, std::uint64_t size, std::string_view filename, std::string_view contentType) {
    AttachmentHeaders(filename);
    DataFile(200, contentType, fd, size);
}

void Context::File(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        NotFound();
        return;
    }
    OpenedFile(fd, path);
}

void Context::OpenedFile(int fd, std::string_view name) {
    struct stat st {};
    // Checked on the open descriptor, so the file tested is the one sent. Opening a directory for
    // reading succeeds, and it is refused here.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        NotFound();
        return;
    }
    reply_.status = 200;
    reply_.contentType = std::string(ContentTypeByExtension(name));
    reply_.body.clear();
    reply_.file = std::make_shared<ReplyFile>(fd, static_cast<std::uint64_t>(st.st_size), st.st_mtime);
    reply_.written = true;
}

void Context::FileAttachment(const std::string& path, std::string_view filename) {
    File(path);
    // A failed File ends in NotFound, which clears the file, so the 404 gets no download header.
    if (reply_.file) {
        std::string disposition = "attachment; filename=\"";
        for (char c : filename) {
            // Either character could break the quoted form: a"b.txt is sent as ab.txt.
            if (c != '"' && c != '\\') disposition += c;
        }
        disposition += '"';
        reply_.SetHeader("Content-Disposition", disposition);
    }
}

void Context::Redirect(int status, const std::string& location) {
    reply_.SetHeader("Location", location);
    Data(status, "", std::string());
}

void Context::NotFound() { Data(404, "text/plain", std::string(kNotFoundText)); }

}  // namespace http
