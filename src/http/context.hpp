#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "http/body_spool.hpp"
#include "http/http_error.hpp"
#include "http/reply.hpp"

namespace http {

class Context;
class MultipartForm;
class UploadedFile;
using Handler = std::function<void(Context&)>;
using HandlersChain = std::vector<Handler>;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// The request as the server read it.
struct Request {
    std::string method;
    std::string target;  // as received: path and query
    HeaderList headers;
    BodySpool body;
    std::string remoteAddr;  // the peer's IP address
    bool tls = false;
};

// The first value of a header (name in any case); nullptr when absent.
const std::string* FindHeader(const HeaderList& headers, std::string_view name);

// Splits a request target into its percent-decoded path and its raw query;
// false when the target is not an origin path or holds a bad escape.
bool ParseTarget(std::string_view target, std::string& path, std::string& rawQuery);

// What handlers and middlewares see of one request: the request, the path
// parameters, the values that middlewares store, and the reply. No network type.
class Context {
public:
    // Throws HttpError(400) when the target cannot be read.
    explicit Context(Request request);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // --- request
    const std::string& Method() const { return request_.method; }
    const std::string& Target() const { return request_.target; }
    const std::string& Path() const { return path_; }
    const std::string& RawQuery() const { return rawQuery_; }
    const HeaderList& Headers() const { return request_.headers; }
    // First value of a header (name in any case); empty when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
    // Path parameter of ":name" or "*name"; empty when absent.
    std::string Param(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& Params() const { return params_; }
    void SetParams(std::vector<std::pair<std::string, std::string>> params) { params_ = std::move(params); }
    // The whole body as text.
    std::string Body() const { return request_.body.Text(); }
    const BodySpool& BodyStream() const { return request_.body; }
    // The forwarding headers of a proxy first (X-Forwarded-For, X-Real-Ip), else the peer.
    std::string ClientIP() const;
    const std::string& RemoteAddr() const { return request_.remoteAddr; }
    bool IsTls() const { return request_.tls; }

    // --- form fields
    // First value of a query-string field; empty when absent.
    std::string Query(std::string_view name) const;
    std::optional<std::string> GetQuery(std::string_view name) const;
    // First value of a body field (urlencoded or multipart); empty when absent.
    // A malformed body throws HttpError(400).
    std::string PostForm(std::string_view name);
    std::optional<std::string> GetPostForm(std::string_view name);
    // A field from the query string first, then from the body; a value set
    // with SetFormValue takes the place of both.
    std::string FormValue(std::string_view name);
    void SetFormValue(const std::string& name, std::string value);
    // Uploaded files of a multipart body; nullptr or empty when the field has none.
    // A body that is not multipart/form-data, or a malformed one, throws HttpError(400).
    const UploadedFile* FormFile(std::string_view name);
    const std::vector<UploadedFile>& FormFiles(std::string_view name);
    const MultipartForm& Multipart();

    // --- values that middlewares store (the key logger prints them)
    void Set(const std::string& key, std::string value);
    std::optional<std::string> Get(const std::string& key) const;
    // The stored values in their default text form: "map[k1:v1 k2:v2]".
    std::string ValuesText() const;
    // The same appended to `out`, for lines made in a reused buffer.
    void AppendValuesText(std::string& out) const;
    const std::map<std::string, std::string>& Values() const { return values_; }

    // Set by the groups that run without the token check (decision on open statements).
    void MarkOpenGroup() { openGroup_ = true; }
    bool InOpenGroup() const { return openGroup_; }

    // --- the chain
    void Next();
    void Abort();
    bool IsAborted() const;
    void SetChain(const HandlersChain* global, const HandlersChain* route);
    // The route's chain as the router set it (what the request is counted under).
    const HandlersChain* RouteChain() const { return route_; }
    // Runs `guard`, the next of the route's leading guards, ahead of the
    // chain (before the request's coroutine starts): its Next() only notes
    // that the request goes on. What it stores and answers stays with the
    // request, and when the chain reaches it, its outcome is replayed there
    // (a refusal aborts, a fault is thrown again). False when it refused.
    bool RunAhead(const Handler& guard);
    // A route made for this request alone (the redirect).
    void SetOwnRoute(HandlersChain chain) { ownRoute_ = std::move(chain); }
    const HandlersChain& OwnRoute() const { return ownRoute_; }

    // --- the reply
    Reply& reply() { return reply_; }
    const Reply& reply() const { return reply_; }
    bool Written() const { return reply_.written; }
    void SetHeader(std::string_view name, std::string_view value) { reply_.SetHeader(name, value); }
    void Status(int status) { reply_.status = status; }
    // text/plain; charset=utf-8
    void String(int status, std::string_view text);
    void Data(int status, std::string_view contentType, std::string bytes);
    // The same with the `size` bytes of an open file from its start (the
    // descriptor is the reply's now), sent a piece at a time.
    void DataFile(int status, std::string_view contentType, int fd, std::uint64_t size);
    // Bytes sent as a download: Content-Disposition "attachment; filename=<name>",
    // Content-Transfer-Encoding "binary" (the workbook downloads).
    void Attachment(std::string bytes, std::string_view filename, std::string_view contentType);
    // The same from an open file, as DataFile.
    void AttachmentFile(int fd, std::uint64_t size, std::string_view filename, std::string_view contentType);
    // The file as the body with the content type of its extension; 404 when it is
    // missing or not a regular file. The caller has checked that the path may be served.
    void File(const std::string& path);
    // The same for a file already opened (the descriptor is the reply's now);
    // `name` gives the content type.
    void OpenedFile(int fd, std::string_view name);
    void FileAttachment(const std::string& path, std::string_view filename);
    void Redirect(int status, const std::string& location);
    // 404 with the router's default text.
    void NotFound();

private:
    void AttachmentHeaders(std::string_view filename);
    Request request_;
    std::string path_;
    std::string rawQuery_;
    std::vector<std::pair<std::string, std::string>> params_;
    std::map<std::string, std::string> values_;
    bool openGroup_ = false;

    struct Forms;
    Forms& ReadForms(bool needMultipart);
    mutable std::unique_ptr<std::map<std::string, std::vector<std::string>>> query_;
    std::unique_ptr<Forms> forms_;

    const HandlersChain* global_ = nullptr;
    const HandlersChain* route_ = nullptr;
    HandlersChain ownRoute_;
    std::size_t index_ = static_cast<std::size_t>(-1);
    // The route's leading guards already run ahead, and how the last one ended.
    std::size_t ahead_ = 0;
    bool aheadRefused_ = false;
    std::exception_ptr aheadFault_;
    bool runningAhead_ = false;

    Reply reply_;
};

inline constexpr std::string_view kNotFoundText = "404 page not found";
inline constexpr std::string_view kPlainText = "text/plain; charset=utf-8";

}  // namespace http
