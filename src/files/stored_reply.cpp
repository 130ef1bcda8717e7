/*
 * Sets a stored file's type and headers from its name alone; only types marked as attachments get
 * a Content-Disposition.
 */
#include "files/stored_reply.hpp"

#include <filesystem>
#include <string>

#include "files/file_names.hpp"
#include "http/context.hpp"

namespace files {

void ServeAsStored(http::Context& c, std::string_view name) {
    ServedType type = ServedTypeOf(name);
    c.reply().contentType = type.contentType;
    c.SetHeader("X-Content-Type-Options", "nosniff");
    if (!type.attachment) return;
    std::string file = std::filesystem::path(name).filename().string();
    std::string disposition = "attachment; filename=\"";
    for (char ch : file) {
        // The dropped characters could end the quoted string or break the header line: a"b.svg
        // goes out as ab.svg.
        if (ch != '"' && ch != '\\' && static_cast<unsigned char>(ch) >= 0x20) disposition += ch;
    }
    disposition += '"';
    c.SetHeader("Content-Disposition", disposition);
}

}  // namespace files
