#pragma once

#include <string>

namespace http {
class Context;
}

namespace files {

// GET "/getfileraw/:filename": a file directly under the document save path.
void GetFileRaw(http::Context& c);
// GET "/downloadfile/:filename": the document of an eq_doc row.
void DownloadFile(http::Context& c);
// POST "/getoriginimage/:filename": the image of an eq_pic row.
void GetOriginImage(http::Context& c);
// GET "/getthumbnailimage/:filename": the thumbnail of an eq_pic row.
void GetThumbnailImage(http::Context& c);

}  // namespace files
