#pragma once

namespace http {
class Context;
}

namespace files {

// POST "/uploads": any number of files into the working directory.
void UploadFiles(http::Context& c);

}  // namespace files
