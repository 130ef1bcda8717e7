#pragma once

namespace http {
class Context;
}

namespace files {

// POST "/removeimage": runs a named statement, then removes an image and its thumbnail.
void RemovePicByName(http::Context& c);
// POST "/removefile/:id": removes the document of an eq_doc row, then the row.
void RemoveFileByName(http::Context& c);

}  // namespace files
