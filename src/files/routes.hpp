#pragma once

namespace http {
class RouterGroup;
}

namespace files {

// The file store's routes, each with where it runs.

// The static mounts of the uploaded files, on the root.
void BindMounts(http::RouterGroup& root);
// The uploads, removals and downloads of the data group.
void BindData(http::RouterGroup& data);

}  // namespace files
