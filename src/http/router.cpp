/*
 * Keeps a tree of path segments for each method and turns a request into the handler chain that
 * answers it. Binding goes through a RouterGroup, which joins its prefix, copies its middlewares
 * in front of the handler and passes the result to AddRoute. At request time Prepare finds the
 * route, runs its leading guards, sets the chain on the context and returns where it should run;
 * Run then starts that chain. AdmitHead and BodyLimit repeat the same lookup from the request's
 * head, before the body is read. The trees are changed only while routes are bound, and lookups
 * read them without a lock, so binding has to be over before requests are served.
 */
#include "http/router.hpp"

#include <cstdio>

#include "core/error.hpp"
#include "core/metrics.hpp"
#include "http/multipart.hpp"

namespace http {

// One position in a path. It can hold two routes at once: the one that ends here (hasRoute, chain)
// and a catch-all for whatever follows (the catchAll fields). Matches and slots_ keep the
// addresses of these chains, so a node must stay where it was allocated.
struct Router::Node {
    std::map<std::string, std::unique_ptr<Node>, std::less<>> statics;
    // One parameter child for each node, so routes of a method that share this position must also
    // share the parameter's name.
    std::unique_ptr<Node> param;
    std::string paramName;
    bool hasCatchAll = false;
    std::string catchAllName;
    HandlersChain catchAll;
    Placement catchAllPlace = Placement::kCoroutine;
    std::size_t catchAllGuards = 0;
    std::uint64_t catchAllBodyLimit = 0;
    bool hasRoute = false;
    HandlersChain chain;
    Placement place = Placement::kCoroutine;
    std::size_t guards = 0;  // leading guards of the chain
    std::uint64_t bodyLimit = 0;
};

// The result of a lookup. The chain points into the tree rather than being copied, while the
// parameters are copies that outlive the path they were cut from.
struct Router::Match {
    const HandlersChain* chain = nullptr;
    Placement place = Placement::kCoroutine;
    std::size_t guards = 0;
    std::uint64_t bodyLimit = 0;
    std::vector<std::pair<std::string, std::string>> params;
};

namespace {

// A guard as its group marks it in the chain.
struct Guard {
    Handler check;
    void operator()(Context& c) const { check(c); }
};

// Recognises a guard by the type stored inside the Handler, so a guard has to be wrapped in Guard
// to count. Counting stops at the first handler of another type: guard, guard, logger, guard,
// handler gives 2, and the last guard runs only as an ordinary part of the chain.
std::size_t LeadingGuards(const HandlersChain& chain) {
    std::size_t n = 0;
    while (n < chain.size() && chain[n].target<Guard>() != nullptr) ++n;
    return n;
}

// "/a/b/" -> {"a", "b", ""}; "/" -> {""}.
void Segments(std::string_view path, std::vector<std::string_view>& out) {
    out.clear();
    // An empty list tells the callers that the path is unusable, since a path with a leading "/"
    // yields at least one segment.
    if (path.empty() || path[0] != '/') return;
    std::size_t start = 1;
    for (;;) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) {
            out.push_back(path.substr(start));
            return;
        }
        out.push_back(path.substr(start, end - start));
        start = end + 1;
    }
}

std::vector<std::string_view> Segments(std::string_view path) {
    std::vector<std::string_view> out;
    Segments(path, out);
    return out;
}

// Tries the fixed segment first, then the parameter, then the catch-all, and backs out of a branch
// that fails deeper down. With "/a/b" and "/:x/c" bound, "/a/c" enters "a", finds no "c" there,
// and then matches the parameter with x = "a".
bool MatchNode(const Router::Node& node, const std::vector<std::string_view>& segs, std::size_t i,
               Router::Match& out) {
    auto& params = out.params;
    if (i == segs.size()) {
        if (!node.hasRoute) return false;
        out.chain = &node.chain;
        out.place = node.place;
        out.guards = node.guards;
        out.bodyLimit = node.bodyLimit;
        return true;
    }
    std::string_view seg = segs[i];
    if (auto it = node.statics.find(seg); it != node.statics.end()) {
        if (MatchNode(*it->second, segs, i + 1, out)) return true;
    }
    // An empty segment is never a parameter's value: "/users/" does not match "/users/:id".
    if (node.param && !seg.empty()) {
        params.emplace_back(node.paramName, std::string(seg));
        if (MatchNode(*node.param, segs, i + 1, out)) return true;
        // The failed branch must take its parameter back, or the catch-all below would report it
        // too.
        params.pop_back();
    }
    if (node.hasCatchAll) {
        std::string rest;
        for (std::size_t k = i; k < segs.size(); ++k) {
            rest += '/';
            rest += segs[k];
        }
        params.emplace_back(node.catchAllName, std::move(rest));
        out.chain = &node.catchAll;
        out.place = node.catchAllPlace;
        out.guards = node.catchAllGuards;
        out.bodyLimit = node.catchAllBodyLimit;
        return true;
    }
    return false;
}

bool Unreserved(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
        case '-': case '.': case '_': case '~': case '/': case '$': case '&': case '+': case ',':
        case ':': case ';': case '=': case '@': case '!': case '*': case '(': case ')': case '\'':
            return true;
        default:
            return false;
    }
}

// Bytes outside the list become "%" and two hex digits: a blank (0x20) turns into "%20". "?", "#"
// and "%" are escaped as well, as they would change how the location is read. The unsigned type
// keeps the table index within 0 to 15 for bytes from 0x80 up.
std::string EscapePath(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if (Unreserved(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Drops one slash where both sides bring one, but never adds a missing one: "/api/" and "/users"
// give "/api/users", while "/api" and "users" give "/apiusers".
std::string JoinPath(std::string_view prefix, std::string_view path) {
    std::string out(prefix);
    if (!out.empty() && out.back() == '/' && !path.empty() && path.front() == '/') out.pop_back();
    out += path;
    if (out.empty()) out.assign(1, '/');
    return out;
}

}  // namespace

RouterGroup::RouterGroup(Router& router, std::string prefix, HandlersChain middlewares)
    : router_(&router), prefix_(std::move(prefix)), middlewares_(std::move(middlewares)) {}

// The new group takes copies of the middlewares and the body limit, so later changes to the parent
// do not reach it.
RouterGroup RouterGroup::Group(std::string_view prefix, HandlersChain middlewares) const {
    HandlersChain chain = middlewares_;
    for (auto& m : middlewares) chain.push_back(std::move(m));
    RouterGroup group(*router_, JoinPath(prefix_, prefix), std::move(chain));
    group.bodyLimit_ = bodyLimit_;
    return group;
}

RouterGroup& RouterGroup::LimitBodies(std::uint64_t bytes) {
    bodyLimit_ = bytes;
    return *this;
}

RouterGroup& RouterGroup::Use(Handler middleware) {
    middlewares_.push_back(std::move(middleware));
    return *this;
}

RouterGroup& RouterGroup::UseGuard(Handler guard) {
    middlewares_.push_back(Guard{std::move(guard)});
    return *this;
}

void RouterGroup::Handle(std::string_view method, std::string_view path, Handler handler) {
    Bind(method, path, std::move(handler), Placement::kCoroutine);
}

void RouterGroup::HandleOnIoThread(std::string_view method, std::string_view path, Handler handler) {
    Bind(method, path, std::move(handler), Placement::kIoThread);
}

void RouterGroup::HandleBlocking(std::string_view method, std::string_view path, Handler handler, Placement pool) {
    // The two placements that stay on the io thread would let the handler block it, so they are
    // replaced by the general pool.
    if (pool == Placement::kIoThread || pool == Placement::kCoroutine) pool = Placement::kBlockingPool;
    Bind(method, path, std::move(handler), pool);
}

void RouterGroup::Bind(std::string_view method, std::string_view path, Handler handler, Placement place) {
    // The chain is fixed at this moment: a Use after this call affects only routes bound later.
    HandlersChain chain = middlewares_;
    chain.push_back(std::move(handler));
    router_->AddRoute(method, JoinPath(prefix_, path), std::move(chain), place, bodyLimit_);
}

Router::Router() : root_(*this, "", {}) {}
// Defined here because Node is incomplete in the header, where the unique_ptr could not destroy
// it.
Router::~Router() = default;

void Router::Use(Handler middleware) { global_.push_back(std::move(middleware)); }

void Router::SetMode(const std::string& mode) {
    if (mode.empty() || mode == "debug") {
        mode_ = Mode::Debug;
    } else if (mode == "release") {
        mode_ = Mode::Release;
    } else if (mode == "test") {
        mode_ = Mode::Test;
    } else {
        throw core::StartupError("router mode unknown: " + mode + " (available mode: debug release test)");
    }
}

void Router::AddRoute(std::string_view method, const std::string& path, HandlersChain chain, Placement place,
                      std::uint64_t bodyLimit) {
    auto segs = Segments(path);
    if (segs.empty()) throw core::Error("route path must begin with '/': " + path);
    auto& root = trees_[std::string(method)];
    if (!root) root = std::make_unique<Node>();
    Node* node = root.get();
    for (std::size_t i = 0; i < segs.size(); ++i) {
        std::string_view seg = segs[i];
        if (!seg.empty() && seg[0] == '*') {
            if (i + 1 != segs.size()) throw core::Error("catch-all only at the end of a path: " + path);
            if (node->hasCatchAll) throw core::Error("route bound twice: " + std::string(method) + " " + path);
            node->hasCatchAll = true;
            node->catchAllName = std::string(seg.substr(1));
            // Counted before the chain is moved away, as the count reads it.
            node->catchAllGuards = LeadingGuards(chain);
            node->catchAll = std::move(chain);
            node->catchAllPlace = place;
            node->catchAllBodyLimit = bodyLimit;
            // Keyed by the chain's final address inside the node, the same pointer a match hands
            // to the context.
            slots_[&node->catchAll] = metrics::RouteSlot(method, path);
            chain.clear();
            // Tells the code after the loop that the route is already stored.
            node = nullptr;
            break;
        }
        if (!seg.empty() && seg[0] == ':') {
            std::string name(seg.substr(1));
            if (!node->param) {
                node->param = std::make_unique<Node>();
                node->paramName = name;
            } else if (node->paramName != name) {
                throw core::Error("conflicting parameter names in " + path);
            }
            node = node->param.get();
            continue;
        }
        auto& child = node->statics[std::string(seg)];
        if (!child) child = std::make_unique<Node>();
        node = child.get();
    }
    if (node) {
        if (node->hasRoute) throw core::Error("route bound twice: " + std::string(method) + " " + path);
        node->hasRoute = true;
        node->guards = LeadingGuards(chain);
        node->chain = std::move(chain);
        node->place = place;
        node->bodyLimit = bodyLimit;
        slots_[&node->chain] = metrics::RouteSlot(method, path);
    }
    if (mode_ == Mode::Debug) {
        std::string line = "[DEBUG] ";
        line += method;
        // Pads the method to seven columns so that the paths line up: "GET" gets four blanks.
        line.append(method.size() < 7 ? 7 - method.size() : 1, ' ');
        line += path;
        line += " --> (" + std::to_string(node ? node->chain.size() : 0) + " handlers)\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
}

bool Router::Find(std::string_view method, const std::string& path, Match& out) const {
    auto it = trees_.find(method);
    if (it == trees_.end()) return false;
    // Matching runs on many threads at once; each splits into a list of its own.
    thread_local std::vector<std::string_view> segs;
    Segments(path, segs);
    if (segs.empty()) return false;
    out.params.clear();
    return MatchNode(*it->second, segs, 0, out);
}

Placement Router::Prepare(Context& c) const {
    // Static because the context is given its address, which has to last beyond this call.
    static const HandlersChain notFound{[](Context& ctx) {
        if (!ctx.Written()) ctx.NotFound();
    }};
    Match m;
    if (Find(c.Method(), c.Path(), m)) {
        // Set before the guards run, so that they can read the path's parameters.
        c.SetParams(std::move(m.params));
        bool accepted = true;
        for (std::size_t i = 0; i < m.guards && accepted; ++i) accepted = c.RunAhead((*m.chain)[i].target<Guard>()->check);
        // Set after a refusal too, since Run needs the chain to answer it.
        c.SetChain(&global_, m.chain);
        return accepted ? m.place : Placement::kIoThread;
    }
    const std::string& path = c.Path();
    std::string other;
    if (path.size() > 1 && path.back() == '/') {
        other = path.substr(0, path.size() - 1);
    } else if (!path.empty() && path[0] == '/') {
        other = path + "/";
    }
    Match tsr;
    if (!other.empty() && Find(c.Method(), other, tsr)) {
        // 307 makes the client repeat the same method and body; 301 is kept for GET, which has
        // nothing to lose.
        int code = c.Method() == "GET" ? 301 : 307;
        std::string location = EscapePath(other);
        if (!c.RawQuery().empty()) {
            location += '?';
            location += c.RawQuery();
        }
        c.SetOwnRoute({[code, location](Context& ctx) {
            if (!ctx.Written()) ctx.Redirect(code, location);
        }});
        c.SetChain(&global_, &c.OwnRoute());
        return Placement::kIoThread;
    }
    c.SetChain(&global_, &notFound);
    return Placement::kIoThread;
}

bool Router::AdmitHead(Context& c) const {
    Match m;
    // An unmatched path is let on here, and Prepare later gives it the redirect or the 404.
    if (!Find(c.Method(), c.Path(), m) || m.guards == 0) return true;
    c.SetParams(std::move(m.params));
    for (std::size_t i = 0; i < m.guards; ++i) {
        if (!c.RunAhead((*m.chain)[i].target<Guard>()->check)) {
            c.SetChain(&global_, m.chain);
            return false;
        }
    }
    // No chain is set on this way out, so Prepare must still be called before Run.
    return true;
}

std::uint64_t Router::BodyLimit(const Request& request) const {
    std::string path;
    std::string query;
    Match m;
    if (!ParseTarget(request.target, path, query) || !Find(request.method, path, m)) return kOpenBodyBytes;
    // A limit set on the group wins over the defaults, guarded or not, and may be lower or higher
    // than they are.
    if (m.bodyLimit != 0) return m.bodyLimit;
    if (m.guards == 0) return kOpenBodyBytes;
    const std::string* type = FindHeader(request.headers, "Content-Type");
    return type && IsMultipartForm(*type) ? kFormBodyBytes : kGuardedBodyBytes;
}

void Router::Run(Context& c) const { c.Next(); }

std::size_t Router::MetricsSlot(const Context& c) const {
    // Chains that AddRoute never stored, such as the 404 and redirect ones, are counted under the
    // method's unmatched slot.
    auto it = slots_.find(c.RouteChain());
    return it == slots_.end() ? metrics::UnmatchedSlot(c.Method()) : it->second;
}

void Router::Serve(Context& c) const {
    Prepare(c);
    Run(c);
}

}  // namespace http
