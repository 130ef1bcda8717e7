#include "core/instance_id.hpp"

#include <unistd.h>

#include <cstdio>
#include <random>

namespace core {

const std::string& InstanceId() {
    static const std::string id = [] {
        char host[256] = {};
        if (gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
        std::random_device random;
        char tail[16];
        std::snprintf(tail, sizeof tail, "%08x", random());
        std::string text(host);
        // The column holds 128 bytes; the pid and the random part must fit.
        if (text.size() > 96) text.resize(96);
        return text + ":" + std::to_string(getpid()) + ":" + tail;
    }();
    return id;
}

}  // namespace core
