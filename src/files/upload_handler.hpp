#pragma once

namespace http {
class Context;
}

namespace files {

// POST "/upload/:id/:name": one document.
void UploadFile(http::Context& c);
// POST "/uploaderimage": one image of the browser application.
void UploaderImage(http::Context& c);
// POST "/uploaderTmrImage": one image of a wagon terminal.
void UploaderTmrImage(http::Context& c);
// POST "/uploads": any number of files into the working directory.
void UploadFiles(http::Context& c);

}  // namespace files
