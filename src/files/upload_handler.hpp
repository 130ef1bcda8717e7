#pragma once

#include <cstdint>

namespace http {
class Context;
}

namespace files {

// The body limit of a single-file upload route: the size setting of its file
// and room for the form around it, so that an oversized body is refused as it
// arrives; a file a little over the setting still gets the route's own reply.
std::uint64_t UploadBodyLimit(bool image);

// POST "/upload/:id/:name": one document.
void UploadFile(http::Context& c);
// POST "/uploaderimage": one image of the browser application.
void UploaderImage(http::Context& c);
// POST "/uploaderTmrImage": one image of a wagon terminal.
void UploaderTmrImage(http::Context& c);

}  // namespace files
