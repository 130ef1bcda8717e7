#include "files/routes.hpp"

#include "core/setting.hpp"
#include "files/remove_handler.hpp"
#include "files/serve_handler.hpp"
#include "files/stored_reply.hpp"
#include "files/upload_handler.hpp"
#include "files/uploads_handler.hpp"
#include "http/router.hpp"
#include "http/static_files.hpp"

namespace files {

// On the io thread: a file is opened and sent as it is read.
void BindMounts(http::RouterGroup& root) {
    // Uploads go out as the file store sends them: never a page or script of our origin.
    http::Static(root, "/file", setting::CurrentPath + "/uploads/file", ServeAsStored);
    http::Static(root, "/uploads", setting::CurrentPath + "/uploads", ServeAsStored);
}

void BindData(http::RouterGroup& data) {
    // The form is read from its spool and each file written whole: on the
    // blocking pool, so that a large upload never holds an io thread.
    auto documentForms = data.Group("");
    documentForms.LimitBodies(UploadBodyLimit(false));
    documentForms.HandleBlocking("POST", "/upload/:id/:name", UploadFile, http::Placement::kBlockingPool);
    data.HandleBlocking("POST", "/uploads", UploadFiles, http::Placement::kBlockingPool);
    auto imageForms = data.Group("");
    imageForms.LimitBodies(UploadBodyLimit(true));
    // Each picture is made a thumbnail: on the images' pool.
    imageForms.HandleBlocking("POST", "/uploaderimage", UploaderImage, http::Placement::kImages);
    imageForms.HandleBlocking("POST", "/uploaderTmrImage", UploaderTmrImage, http::Placement::kImages);
    // On the request's coroutine: a row, then a file removed, or opened and sent as it is read.
    data.POST("/removeimage", RemovePicByName);
    data.POST("/getoriginimage/:filename", GetOriginImage);
    data.POST("/removefile/:id", RemoveFileByName);
    data.GET("/getthumbnailimage/:filename", GetThumbnailImage);
    data.GET("/getfileraw/:filename", GetFileRaw);
    data.GET("/downloadfile/:filename", DownloadFile);
}

}  // namespace files
